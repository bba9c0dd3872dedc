#include "x509/algorithm_identifier.h"

#include "asn1/der/der_buffer.h"
#include "asn1/der/der_fields.h"
#include "asn1/der/oids.h"

namespace vellumark::X509Codec {
namespace {

Status ReadAlgorithmOid(DerFields& fields, StringBase& oid) {
  DerFields algorithm;
  VM_TRY(fields.Enter(algorithm));
  return algorithm.ReadOid(oid);
}

Status ReadMaskGenAlgorithm(DerFields& fields, PssParams& out) {
  DerFields algorithm;
  VM_TRY(fields.Enter(algorithm));
  VM_TRY(algorithm.ReadOid(out.mask_gen_algorithm));
  return ReadAlgorithmOid(algorithm, out.mask_gen_hash);
}

}  // namespace

Status ParseAlgorithmIdentifier(std::string_view der, AlgorithmIdentifier& out) {
  out = {};
  DerFields fields;
  VM_TRY(fields.Open(der));
  VM_TRY(fields.ReadOid(out.oid));
  if (!fields.empty()) VM_TRY(fields.ReadEncoded(out.parameters));
  if (out.oid != oid::kRsaPss) return Status::Ok();
  return ParsePssParams(out.parameters, out.pss_params.emplace());
}

Status ReadAlgorithmIdentifier(DerFields& fields, AlgorithmIdentifier& out) {
  std::string_view der;
  VM_TRY(fields.ReadEncoded(der));
  return ParseAlgorithmIdentifier(der, out);
}

Status ParsePssParams(std::string_view der, PssParams& out) {
  DerFields fields;
  VM_TRY(fields.Open(der));
  while (!fields.empty()) {
    const uint8_t tag = fields.NextTag();
    if (tag < der_tag::Context(0) || tag > der_tag::Context(3)) {
      VM_TRY(fields.Skip());
      continue;
    }
    DerFields field;
    VM_TRY(fields.Enter(field));
    if (tag == der_tag::Context(0)) VM_TRY(ReadAlgorithmOid(field, out.hash_algorithm));
    if (tag == der_tag::Context(1)) VM_TRY(ReadMaskGenAlgorithm(field, out));
    if (tag == der_tag::Context(2)) VM_TRY(field.ReadInt(out.salt_length));
    if (tag == der_tag::Context(3)) VM_TRY(field.ReadInt(out.trailer_field));
  }
  return Status::Ok();
}

Status EncodeAlgorithmIdentifier(const AlgorithmIdentifier& algorithm, DerBuffer& out,
                                 bool write_parameters) {
  out.BeginConstructed(der_tag::kSequence);
  VM_TRY(out.AppendOid(algorithm.oid));
  if (write_parameters) {
    out.Append(algorithm.parameters);
    if (algorithm.parameters.empty()) out.AppendEmpty(der_tag::kNull);
  }
  out.EndConstructed();
  return Status::Ok();
}

Status EncodeSignatureAlgorithm(const AlgorithmIdentifier& algorithm, DerBuffer& out) {
  return EncodeAlgorithmIdentifier(algorithm, out,
                                   !algorithm.parameters.empty() || algorithm.IsRsa());
}

}  // namespace vellumark::X509Codec

bool vellumark::AlgorithmIdentifier::IsRsa() const {
  constexpr std::string_view kPkcs1Arc = "1.2.840.113549.1.1.";
  constexpr std::string_view kOiwSha1WithRsa = "1.3.14.3.2.29";
  return oid.StartsWith(kPkcs1Arc) || oid == kOiwSha1WithRsa;
}
