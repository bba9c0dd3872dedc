#include "validation/ocsp/ocsp_cert_id.h"

#include "asn1/der/der_buffer.h"
#include "asn1/der/der_fields.h"
#include "x509/oid_names.h"
#include "x509/signing.h"

namespace vellumark {

Status OcspCertId::Build(std::string_view hash_name, const X509Certificate& issuer,
                         const X509Certificate& subject, OcspCertId& out) {
  out.hash_oid = X509Codec::HashOidFromName(hash_name);
  out.serial_encoded = subject.tbs.serial_encoded;
  VM_TRY(CertKeyUtil::Digest(issuer.tbs.subject_encoded, hash_name, out.issuer_name_hash));
  return HashPublicKey(hash_name, issuer, out.issuer_key_hash);
}

Status OcspCertId::HashPublicKey(std::string_view hash_name, const X509Certificate& certificate,
                                 ByteString& digest) {
  DerFields fields;
  ByteString bits;
  VM_TRY(fields.Open(certificate.tbs.public_key_encoded));
  if (fields.size() != 2) return error::kDerMalformed;
  VM_TRY(fields.Skip());
  VM_TRY(fields.ReadBitString(bits));
  return CertKeyUtil::Digest(bits, hash_name, digest);
}

Status OcspCertId::Read(DerFields& fields) {
  DerFields id, algorithm;
  VM_TRY(fields.Enter(id));
  VM_TRY(id.Enter(algorithm));
  VM_TRY(algorithm.ReadOid(hash_oid));
  VM_TRY(id.ReadContent(issuer_name_hash));
  VM_TRY(id.ReadContent(issuer_key_hash));
  return id.ReadEncoded(serial_encoded);
}

Status OcspCertId::Write(DerBuffer& out) const {
  out.BeginConstructed(der_tag::kSequence);
  VM_TRY(X509Codec::EncodeAlgorithmIdentifier({.oid = hash_oid}, out, /*write_parameters=*/true));
  out.AppendPrimitive(issuer_name_hash, der_tag::kOctetString);
  out.AppendPrimitive(issuer_key_hash, der_tag::kOctetString);
  out.Append(serial_encoded);
  out.EndConstructed();
  return Status::Ok();
}

bool OcspCertId::Identifies(const X509Certificate& subject, const X509Certificate& issuer) const {
  OcspCertId expected;
  return serial_encoded == subject.tbs.serial_encoded &&
         Build(X509Codec::DigestNameFromSignatureOid(hash_oid), issuer, subject, expected).ok() &&
         expected == *this;
}

}  // namespace vellumark
