/*
 * Builds the CertID that names a certificate by its serial number and by digests of its issuer's
 * name and key. Identifies recognises a given CertID by rebuilding it through Build in the same
 * hash.
 */
#include "validation/ocsp/ocsp_cert_id.h"

#include "asn1/der/der_node.h"
#include "x509/oid_names.h"
#include "x509/signing.h"

namespace vellumark::OcspCertId {

Status Build(std::string_view hash_name, const X509Certificate& issuer,
             const X509Certificate& subject, CAsnCertID& out) {
  out.hash_algorithm.algorithm = X509Codec::HashOidFromName(hash_name);
  out.hash_algorithm.parameters = CAsnAlgorithmIdentifier::kNullParameters;
  out.serial_number = DerContent(subject.tbs.serial_encoded);
  VM_TRY(X509Codec::Digest(issuer.tbs.subject_encoded, hash_name, out.issuer_name_hash));
  return HashPublicKey(hash_name, issuer, out.issuer_key_hash);
}

Status HashPublicKey(std::string_view hash_name, const X509Certificate& certificate,
                     ByteString& digest) {
  // The field holds the whole SubjectPublicKeyInfo, so it is parsed first: a digest of it all
  // would take in the key's algorithm as well.
  CAsnSubjectPublicKeyInfo info;
  VM_TRY(info.FromDer(certificate.tbs.public_key_encoded));
  return X509Codec::Digest(info.subject_public_key, hash_name, digest);
}

bool Identifies(const CAsnCertID& id, const X509Certificate& subject,
                const X509Certificate& issuer) {
  const ByteString& hash_oid = id.hash_algorithm.algorithm;
  CAsnCertID expected;
  // The serial number comes first, so an answer about another certificate costs no digest. An OID
  // that leads to a digest name without being that digest's own fails the comparison after Build.
  return id.serial_number == DerContent(subject.tbs.serial_encoded) &&
         Build(X509Codec::DigestNameFromSignatureOid(hash_oid), issuer, subject, expected).ok() &&
         hash_oid == expected.hash_algorithm.algorithm &&
         id.issuer_name_hash == expected.issuer_name_hash &&
         id.issuer_key_hash == expected.issuer_key_hash;
}

}  // namespace vellumark::OcspCertId
