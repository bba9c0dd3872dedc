#include "x509/certificate_creation.h"

#include "asn1/der/der_buffer.h"
#include "x509/distinguished_name.h"
#include "x509/errors.h"
#include "x509/oid_names.h"
#include "x509/signing.h"
#include "x509/time_text.h"

namespace vellumark::X509Codec {
namespace {

/// Appends the algorithm and the signature to the element in `der`, and wraps the three.
Status SignAndWrap(const AsymmetricKey& key, const AlgorithmIdentifier& algorithm,
                   bool write_parameters, DerBuffer& der) {
  ByteString signature;
  VM_TRY(SignData(der.view(), DigestNameFromSignatureOid(algorithm.oid), key, signature));
  VM_TRY(EncodeAlgorithmIdentifier(algorithm, der, write_parameters));
  der.AppendBitString(signature);
  der.Wrap(der_tag::kSequence);
  return Status::Ok();
}

std::string_view DefaultKeyAlgorithm(const CertificateTemplate& content) {
  if (content.issuer.empty() || !content.issuer_key) return "RSA";
  switch (content.issuer_key->kind) {
    case AsymmetricKey::Kind::kDsa:
      return "DSA";
    case AsymmetricKey::Kind::kEc:
      return "ECDSA_P256";
    case AsymmetricKey::Kind::kEdwards:
      return "Ed25519";
    default:
      return "RSA";
  }
}

}  // namespace

Status CreateCertificate(const AsymmetricKey& subject_key, const CertificateTemplate& content,
                         X509Certificate& out) {
  constexpr int kVersion3 = 2;
  const bool self_signed = content.issuer.empty();
  const AsymmetricKey* signer = self_signed ? &subject_key : content.issuer_key;
  if (!signer) return error::kNoSigningKey;

  TbsCertificate tbs;
  tbs.signature.oid = SignatureOidForKey(*signer, content.hash_name);
  if (tbs.signature.oid.empty()) return error::kFailed;
  tbs.version = kVersion3;
  // A serial number is never absent: no digits stand for zero.
  tbs.serial_hex = Concat(content.serial_hex.size() % 2 ? "0" : "00", content.serial_hex);
  tbs.issuer_text = self_signed ? content.subject : content.issuer;
  tbs.not_before = DateTimeText::FormatDaysFromNow(content.not_before_days, kTimeTextPattern);
  tbs.not_after = DateTimeText::FormatDaysFromNow(content.not_after_days, kTimeTextPattern);
  tbs.subject_text = content.subject;
  VM_TRY(subject_key.ExtractPublicKey(tbs.public_key_info.key));
  tbs.extensions = content.extensions;

  DerBuffer der;
  VM_TRY(EncodeTbsCertificate(tbs, der));
  VM_TRY(SignAndWrap(*signer, tbs.signature, tbs.signature.IsRsa(), der));
  return ParseCertificate(der.view(), out);
}

Status CreateCertificatePfx(const CertificateTemplate& content, std::string_view key_algorithm,
                            int key_bits, std::string_view password,
                            const Pkcs12Algorithms& algorithms, ByteString& out) {
  if (key_algorithm.empty()) key_algorithm = DefaultKeyAlgorithm(content);
  AsymmetricKey key;
  X509Certificate certificate;
  VM_TRY(X509Codec::GenerateKey(key_algorithm, key_bits, key));
  VM_TRY(CreateCertificate(key, content, certificate));
  return WritePkcs12(certificate, password, key, algorithms, out);
}

Status WriteCertificationRequest(const AsymmetricKey& key, std::string_view subject,
                                 std::string_view hash_name,
                                 const ObjectArray<AsymmetricKey::Attribute>& attributes,
                                 ByteString& out, std::string_view subject_der) {
  out.Clear();
  DerBuffer der;
  der.AppendInt32(0);
  der.Append(subject_der);
  if (subject_der.empty()) VM_TRY(DnTextToDer(subject, der));
  VM_TRY(EncodePublicKeyInfo(key, der));
  der.BeginConstructed(der_tag::Context(0));
  for (const AsymmetricKey::Attribute& attribute : attributes) {
    der.BeginConstructed(der_tag::kSequence);
    VM_TRY(der.AppendOid(attribute.name));
    der.AppendPrimitive(attribute.value, der_tag::kSet);
    der.EndConstructed();
  }
  der.EndConstructed();
  der.Wrap(der_tag::kSequence);
  VM_TRY(SignAndWrap(key, {.oid = SignatureOidForKey(key, hash_name)}, /*write_parameters=*/false,
                     der));
  out = der.view();
  return Status::Ok();
}

}  // namespace vellumark::X509Codec
