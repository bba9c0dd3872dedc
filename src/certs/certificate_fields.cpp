/*
 * Reads single fields of a certificate and returns them as text, numbers or lists. Most getters go
 * through X509() or GetKey(), which are null when the current entry has no such part, and answer
 * with an empty text or zero in that case, so callers need no check of their own. The dates can
 * also come from a JSON Web Key. Access to extensions rests on ExtensionAt and HasExtension, which
 * do the range and null checks for the getters around them.
 */
#include "asn1/der/der_fields.h"
#include "asn1/der/oids.h"
#include "certs/certificate.h"
#include "keys/ssh_keys.h"
#include "x509/oid_names.h"
#include "x509/time_text.h"

namespace vellumark {
namespace {

ByteString FormatDate(std::string_view time) {
  ByteString text;
  X509Codec::FormatTimeText(kCertificateDatePattern, time, text);
  return text;
}

// Sizes are held in bytes and reported in bits, so an RSA modulus of 256 bytes gives 2048.
int GetKeyBits(const AsymmetricKey& key) {
  switch (key.kind) {
    case AsymmetricKey::Kind::kRsa:
      return static_cast<int>(key.rsa_key.GetModulusLength()) * 8;
    case AsymmetricKey::Kind::kDsa:
      return key.dsa_key.GetSize() * 8;
    case AsymmetricKey::Kind::kEc:
      // 521 bits do not fill whole bytes: they take 66, and multiplying by eight would report 528.
      return key.ec_key.curve_id == CurveId::kSecp521r1 ? 521 : key.ec_key.GetSize() * 8;
    case AsymmetricKey::Kind::kEdwards:
      return key.ed_key.GetSize() * 8;
    case AsymmetricKey::Kind::kNone:
      break;
  }
  return 0;
}

}  // namespace

ByteString Certificate::GetEffectiveDate() const {
  // A JSON Web Key is asked first because it has dates of its own. Both sources use the same
  // pattern, so callers see one format.
  if (const auto* jwk = store_.Current<JsonWebKey>())
    return jwk->GetNotBefore(kCertificateDatePattern);
  return X509() ? FormatDate(X509()->tbs.not_before) : ByteString();
}

ByteString Certificate::GetExpirationDate() const {
  if (const auto* jwk = store_.Current<JsonWebKey>())
    return jwk->GetNotAfter(kCertificateDatePattern);
  return X509() ? FormatDate(X509()->tbs.not_after) : ByteString();
}

// The view points into the loaded certificate, so it must not be kept after the entry changes or
// is destroyed.
std::string_view Certificate::GetIssuer() const {
  return X509() ? X509()->tbs.issuer_text.view() : "";
}

ByteString Certificate::GetSerialNumber() const {
  const ByteString serial = X509() ? X509()->GetSerialNumber() : ByteString();
  // An absent certificate and an empty serial number look the same to the caller: both give "00".
  return serial.empty() ? "00" : serial;
}

std::string_view Certificate::GetVersion() const {
  static constexpr std::array<std::string_view, 3> kNames = {"V1", "V2", "V3"};
  // The encoded version counts from zero, so 2 stands for "V3". A number outside the table comes
  // from the certificate's data and gives an empty text instead of a read past the end.
  return X509() && IsValidIndex(kNames, X509()->tbs.version) ? kNames[X509()->tbs.version] : "";
}

std::string_view Certificate::GetSignatureAlgorithm() const {
  // The one name that hosts know in another spelling than the codec's.
  const std::string_view name = X509Codec::OidToName(GetSignatureAlgorithmOid());
  return name == "dsa-with-sha256" ? "DSA-WITH-SHA256" : name;
}

std::string_view Certificate::GetSignatureAlgorithmOid() const {
  return X509() ? X509()->signature_algorithm.oid.view() : "";
}

std::string_view Certificate::GetPublicKeyAlgorithm() const {
  // Indexed by the numeric value of the key kind, so the order must follow that of the
  // enumeration. A new kind needs a name here, or the index runs past the five entries.
  static constexpr std::string_view kNames[] = {"", "RSA_RSA", "X957_DSA", "IdEcPublicKey",
                                                "EdDSA"};
  return kNames[static_cast<int>(GetKeyKind())];
}

std::string_view Certificate::GetPublicKeyAlgorithmOid() const {
  return X509() ? X509()->tbs.public_key_info.algorithm.oid.view() : "";
}

int Certificate::GetPublicKeyLength() const { return GetKey() ? GetKeyBits(*GetKey()) : 0; }

ByteString Certificate::GetSubjectAltNames(bool with_types) const {
  return X509() ? X509()->GetSubjectAltNames(with_types) : ByteString();
}

// Derived from GetUsageFlags, so an entry without a certificate is described as one with no flag
// set.
ByteString Certificate::GetUsage() const { return X509Codec::KeyUsageToText(GetUsageFlags()); }

int Certificate::GetUsageFlags() const { return X509() ? X509()->GetKeyUsage() : 0; }

ByteString Certificate::GetExtendedKeyUsage() const {
  return X509() ? X509()->GetExtendedKeyUsage() : ByteString();
}

ByteString Certificate::GetCrlDistributionPoints() const {
  return X509() ? X509()->GetCrlDistributionPoints() : ByteString();
}

StringList Certificate::GetCrlDistributionPointList() const {
  // Splits the joined text of the getter above, so the separator here has to stay the same as the
  // one used to join it.
  return StringList::Split(GetCrlDistributionPoints(), ", ",
                           {.skip_empty = true, .trim_blanks = true});
}

ByteString Certificate::GetOcspUrl() const { return X509() ? X509()->GetOcspUrls() : ByteString(); }

ByteString Certificate::GetCaIssuersUrl() const {
  return X509() ? X509()->GetCaIssuersUrls() : ByteString();
}

ByteString Certificate::GetSubjectKeyIdentifier() const {
  ByteString hex;
  // Two DER headers are removed, one by GetExtensionValueByOid and one here. A value of 04 16 04
  // 14 and 20 more bytes first becomes 04 14 and those 20 bytes, then the 20 bytes alone, which
  // give 40 hex digits.
  hex.AppendHex(DerContent(GetExtensionValueByOid(oid::kSubjectKeyIdentifier)));
  return hex;
}

ByteString Certificate::Fingerprint(std::string_view algorithm) const {
  ByteString text;
  // A failure, for instance over the algorithm, is not reported; the text just stays empty.
  if (GetKey()) CertKeyUtil::GetSshFingerprint(*GetKey(), algorithm, text).Ignore();
  return text;
}

// For a certificate this is the hash taken by the certificate itself, for a bare key the SSH
// fingerprint. The two are not comparable, even for the same key.
ByteString Certificate::Thumbprint(std::string_view algorithm) const {
  return X509() ? X509()->GetThumbprint(algorithm) : Fingerprint(algorithm);
}

int Certificate::GetExtensionCount() const {
  return X509() ? static_cast<int>(X509()->tbs.extensions.size()) : 0;
}

const X509Extension* Certificate::ExtensionAt(int index) const {
  // Without a certificate the count is 0, so no index passes the test and X509() is not
  // dereferenced. Negative indexes are rejected as well.
  return index >= 0 && index < GetExtensionCount() ? &X509()->tbs.extensions[index] : nullptr;
}

std::string_view Certificate::GetExtensionOid(int index) const {
  return ExtensionAt(index) ? ExtensionAt(index)->oid.view() : "";
}

bool Certificate::GetExtensionCritical(int index) const {
  return ExtensionAt(index) && ExtensionAt(index)->critical;
}

ByteString Certificate::GetExtensionValue(int index) const {
  return ExtensionAt(index) ? DerContent(ExtensionAt(index)->value) : "";
}

ByteString Certificate::GetExtensionValueByOid(std::string_view oid) const {
  // HasExtension has to come first, as it rules out both a missing certificate and a null result
  // of FindExtension.
  return HasExtension(oid) ? DerContent(X509()->FindExtension(oid)->value) : "";
}

bool Certificate::HasExtension(std::string_view oid) const {
  return X509() && X509()->FindExtension(oid);
}

}  // namespace vellumark
