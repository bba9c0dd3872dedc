/*
 * Converts AlgorithmIdentifier structures between DER and plain records, with the parameters of
 * RSASSA-PSS and PBES2 taken apart further. Reading moves DerFields cursors forward, so the reads
 * must follow the order of the encoding. Writing builds the inner elements first and wraps them
 * when they are complete. Other parameters are carried as encoded bytes and not interpreted.
 */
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
  // The parameter of the mask function is itself an AlgorithmIdentifier, whose OID names the hash.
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
  // The new record starts with the defaults of PssParams, which stand for whatever the encoding
  // omits.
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
    // Fields are told apart by tag, not by position. An encoding with only [2] holding 32 sets
    // `salt_length` to 32 and leaves the hash and mask settings as they were.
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

Status ReadPbes2Params(DerFields& fields, Pbes2Params& out) {
  DerFields parameters, function, derivation, encryption;
  VM_TRY(fields.Enter(parameters));
  VM_TRY(parameters.Enter(function));
  VM_TRY(function.ReadOid(out.kdf_oid));
  // Success here does not mean a complete record: callers must look at `kdf_oid` before they use
  // the rest.
  if (out.kdf_oid != oid::kPbkdf2) return Status::Ok();
  VM_TRY(function.Enter(derivation));
  VM_TRY(derivation.ReadContent(out.salt));
  VM_TRY(derivation.ReadInt(out.iterations));
  // The optional key length stands between the iteration count and the PRF. It is stepped over,
  // not stored, so that the PRF is next.
  const bool has_key_length = derivation.NextTag() == der_tag::kInteger;
  if (has_key_length) VM_TRY(derivation.Skip());
  if (!derivation.empty()) VM_TRY(ReadAlgorithmOid(derivation, out.prf_oid));
  VM_TRY(parameters.Enter(encryption));
  VM_TRY(encryption.ReadOid(out.cipher_oid));
  return encryption.ReadContent(out.iv);
}

Status EncodePbes2Algorithm(const Pbes2Params& params, DerBuffer& out) {
  DerBuffer derivation;
  derivation.AppendPrimitive(params.salt, der_tag::kOctetString);
  derivation.AppendInt32(params.iterations);
  if (!params.prf_oid.empty()) {
    // An empty PRF is left out of the encoding, which stands for the default.
    VM_TRY(EncodeAlgorithmIdentifier({params.prf_oid}, derivation, /*write_parameters=*/true));
  }
  derivation.Wrap(der_tag::kSequence);

  DerBuffer pbes2;
  const ByteString iv = DerElement(der_tag::kOctetString, params.iv);
  VM_TRY(EncodeAlgorithmIdentifier({oid::kPbkdf2, derivation.view()}, pbes2, true));
  VM_TRY(EncodeAlgorithmIdentifier({params.cipher_oid, iv}, pbes2, true));
  pbes2.Wrap(der_tag::kSequence);
  return EncodeAlgorithmIdentifier({oid::kPbes2, pbes2.view()}, out, true);
}

Status EncodeAlgorithmIdentifier(const AlgorithmIdentifier& algorithm, DerBuffer& out,
                                 bool write_parameters) {
  out.BeginConstructed(der_tag::kSequence);
  VM_TRY(out.AppendOid(algorithm.oid));
  if (write_parameters) {
    out.Append(algorithm.parameters);
    // Gives 05 00.
    if (algorithm.parameters.empty()) out.AppendEmpty(der_tag::kNull);
  }
  out.EndConstructed();
  return Status::Ok();
}

Status EncodeSignatureAlgorithm(const AlgorithmIdentifier& algorithm, DerBuffer& out) {
  // An ECDSA identifier without parameters is written as the OID alone, an RSA one with NULL after
  // it.
  return EncodeAlgorithmIdentifier(algorithm, out,
                                   !algorithm.parameters.empty() || algorithm.IsRsa());
}

}  // namespace vellumark::X509Codec

bool vellumark::AlgorithmIdentifier::IsRsa() const {
  // The final dot matters: without it, "1.2.840.113549.1.12.1.3" would match as well.
  constexpr std::string_view kPkcs1Arc = "1.2.840.113549.1.1.";
  constexpr std::string_view kOiwSha1WithRsa = "1.3.14.3.2.29";
  return oid.StartsWith(kPkcs1Arc) || oid == kOiwSha1WithRsa;
}
