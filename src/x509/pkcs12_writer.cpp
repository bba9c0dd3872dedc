/*
 * Writes a PFX from the inside out: a buffer holds the inner element and is wrapped step by step
 * in its outer ones. The private key and the certificate are encrypted separately, each with its
 * own salt, and become two ContentInfos that are joined into one safe. The MAC is taken over that
 * safe, and the version, the safe and the MAC make up the file. Both bags carry the same
 * localKeyID, by which a reader can pair them.
 */
#include "x509/pkcs12_writer.h"

#include "asn1/der/der_buffer.h"
#include "asn1/der/oids.h"
#include "x509/distinguished_name.h"
#include "x509/pkcs12_crypto.h"

namespace vellumark::X509Codec {
namespace {

constexpr int kPfxVersion = 3;
// For encryption; the MAC uses a single iteration.
constexpr int kIterations = 2000;
constexpr size_t kSaltSize = 8;
constexpr size_t kMacSaltSize = 20;
constexpr size_t kFriendlyNameDigits = 18;
// The length is given because the text holds zero bytes, at which a plain literal would end.
constexpr std::string_view kLocalKeyId("\1\0\0\0", 4);

/// Turns the element in `der` into SEQUENCE { type, [0] { element }, tail }: the shape of a
/// ContentInfo, a SafeBag and a CertBag.
Status WrapWithType(std::string_view type, DerBuffer& der, std::string_view tail = {}) {
  DerBuffer wrapped;
  VM_TRY(wrapped.AppendOid(type));
  // `der` already holds an encoded element, so framing it as plain content under [0] gives
  // explicit tagging.
  wrapped.AppendPrimitive(der.view(), der_tag::Context(0));
  wrapped.Append(tail);
  wrapped.Wrap(der_tag::kSequence);
  // Replaced last, since `der` is read above; a failure leaves it as it was.
  der = std::move(wrapped);
  return Status::Ok();
}

Status WrapAsOctets(std::string_view type, DerBuffer& der) {
  der.Wrap(der_tag::kOctetString);
  return WrapWithType(type, der);
}

Status WriteAttribute(std::string_view type, std::string_view value, uint8_t tag, DerBuffer& out) {
  out.BeginConstructed(der_tag::kSequence);
  VM_TRY(out.AppendOid(type));
  out.BeginConstructed(der_tag::kSet);
  out.AppendPrimitive(value, tag);
  out.EndConstructed();
  out.EndConstructed();
  return Status::Ok();
}

// RFC 7292 appendix C, RFC 8018 appendices A.2 and A.4.
Status WriteEncryptionAlgorithm(const Pkcs12Cipher& cipher, DerBuffer& out) {
  // Any other OID is written as PBES2. That holds because Encrypt, which runs first, has refused
  // the unknown ones.
  if (!Pkcs12Cipher::IsPkcs12Scheme(cipher.oid)) {
    return EncodePbes2Algorithm({.salt = cipher.salt,
                                 .iterations = cipher.iterations,
                                 .prf_oid = oid::kHmacSha256,
                                 .cipher_oid = cipher.oid,
                                 .iv = cipher.iv},
                                out);
  }
  DerBuffer parameters;
  parameters.AppendPrimitive(cipher.salt, der_tag::kOctetString);
  parameters.AppendInt32(cipher.iterations);
  parameters.Wrap(der_tag::kSequence);
  return EncodeAlgorithmIdentifier({cipher.oid, parameters.view()}, out, true);
}

/// Appends the AlgorithmIdentifier and, under `tag`, the ciphertext.
Status WriteEncrypted(std::string_view plaintext, std::string_view algorithm,
                      std::string_view password, uint8_t tag, DerBuffer& out) {
  ByteString salt, ciphertext;
  VM_TRY(X509Codec::RandomBytes(kSaltSize, salt));
  // The cipher borrows `salt`, which must outlive it.
  Pkcs12Cipher cipher = {.oid = algorithm,
                         .password = password,
                         .bmp_password = Pkcs12KeyDerivation::PasswordToBmp(password),
                         .salt = salt,
                         .iterations = kIterations};
  VM_TRY(cipher.Encrypt(plaintext, ciphertext));
  // Must follow Encrypt, which sets the IV that goes into the PBES2 parameters.
  VM_TRY(WriteEncryptionAlgorithm(cipher, out));
  out.AppendPrimitive(ciphertext, tag);
  return Status::Ok();
}

Status MakeKeyContent(const AsymmetricKey& key, std::string_view algorithm,
                      std::string_view password, DerBuffer& der) {
  DerBuffer key_info, attributes;
  VM_TRY(EncodePrivateKeyInfo(key, key_info));
  VM_TRY(WriteEncrypted(key_info.view(), algorithm, password, der_tag::kOctetString, der));
  // Wraps all that the buffer holds, so `der` must come in empty.
  der.Wrap(der_tag::kSequence);

  ByteString name;
  VM_TRY(X509Codec::RandomBytes(kFriendlyNameDigits, name));
  // Makes a random name of decimal digits: a byte of 199 gives 199 % 10 = 9, so '9'.
  for (uint8_t& digit : name.mutable_bytes()) digit = static_cast<uint8_t>('0' + digit % 10);
  VM_TRY(WriteAttribute(oid::kLocalKeyId, kLocalKeyId, der_tag::kOctetString, attributes));
  VM_TRY(WriteAttribute(oid::kFriendlyName, Latin1ToBmp(name), der_tag::kBmpString, attributes));
  attributes.Wrap(der_tag::kSet);

  VM_TRY(WrapWithType(oid::kShroudedKeyBag, der, attributes.view()));
  // The list of bags, here with one bag. It goes into plain data, as the key inside is already
  // encrypted.
  der.Wrap(der_tag::kSequence);
  return WrapAsOctets(oid::kData, der);
}

Status MakeCertificateContent(const X509Certificate& certificate, std::string_view key_id,
                              std::string_view algorithm, std::string_view password,
                              DerBuffer& der) {
  DerBuffer bags, attributes;
  // Without a key the ID is empty, and the attribute is still written.
  VM_TRY(WriteAttribute(oid::kLocalKeyId, key_id, der_tag::kOctetString, attributes));
  attributes.Wrap(der_tag::kSet);
  VM_TRY(EncodeCertificate(certificate, bags));
  VM_TRY(WrapAsOctets(oid::kX509CertificateBag, bags));
  VM_TRY(WrapWithType(oid::kCertBag, bags, attributes.view()));
  bags.Wrap(der_tag::kSequence);

  // The version of EncryptedData, followed by the SEQUENCE of type, algorithm and ciphertext.
  der.AppendInt32(0);
  der.BeginConstructed(der_tag::kSequence);
  VM_TRY(der.AppendOid(oid::kData));
  // The tag is primitive because [0] is implicit here: it replaces the OCTET STRING tag and holds
  // the ciphertext itself.
  VM_TRY(WriteEncrypted(bags.view(), algorithm, password, der_tag::ContextPrimitive(0), der));
  der.EndConstructed();
  der.Wrap(der_tag::kSequence);
  return WrapWithType(oid::kEncryptedData, der);
}

/// The count of one iteration is the default, and so left out.
Status MakeMacData(std::string_view safe, std::string_view password, DerBuffer& der) {
  ByteString salt, mac;
  VM_TRY(X509Codec::RandomBytes(kMacSaltSize, salt));
  // The digest name must agree with the OID written below, from which a reader takes the digest.
  VM_TRY(Pkcs12Mac(safe, {"SHA1", Pkcs12KeyDerivation::PasswordToBmp(password), salt}, 1, mac));
  VM_TRY(EncodeAlgorithmIdentifier({oid::kSha1}, der, /*write_parameters=*/false));
  der.AppendPrimitive(mac, der_tag::kOctetString);
  // Closes the algorithm and the MAC into a DigestInfo. The salt has to come after this, as it
  // stands beside that element and not in it.
  der.Wrap(der_tag::kSequence);
  der.AppendPrimitive(salt, der_tag::kOctetString);
  der.Wrap(der_tag::kSequence);
  return Status::Ok();
}

}  // namespace

Status WritePkcs12(const X509Certificate& certificate, std::string_view password,
                   const AsymmetricKey& key, const Pkcs12Algorithms& algorithms, ByteString& out) {
  const bool has_key = key.kind != AsymmetricKey::Kind::kNone;
  DerBuffer safe, certificates, mac_data, pfx;
  if (has_key) VM_TRY(MakeKeyContent(key, algorithms.key, password, safe));
  VM_TRY(MakeCertificateContent(certificate, has_key ? kLocalKeyId : "", algorithms.certificate,
                                password, certificates));
  safe.Append(certificates.view());
  safe.Wrap(der_tag::kSequence);
  // Taken before the safe is wrapped as octets: a reader computes the MAC over the content,
  // without the headers added next.
  VM_TRY(MakeMacData(safe.view(), password, mac_data));
  VM_TRY(WrapAsOctets(oid::kData, safe));

  pfx.AppendInt32(kPfxVersion);
  pfx.Append(safe.view());
  pfx.Append(mac_data.view());
  pfx.Wrap(der_tag::kSequence);
  out = pfx.view();
  return Status::Ok();
}

}  // namespace vellumark::X509Codec
