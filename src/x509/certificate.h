#pragma once

#include <string_view>

#include "core/string_list.h"
#include "x509/extensions.h"
#include "x509/key_codec.h"

namespace vellumark {

/// TBSCertificate (RFC 5280 section 4.1.2): texts for display and comparison beside the complete
/// elements that they came from. The unique identifiers are dropped.
struct TbsCertificate {
  /// 0 for version 1, 2 for version 3.
  int version = 0;
  ByteString serial_encoded;
  /// Lower case, without the sign octet.
  ByteString serial_hex;
  AlgorithmIdentifier signature;
  ByteString issuer_text;
  ByteString issuer_encoded;
  /// In kTimeTextPattern.
  ByteString not_before;
  ByteString not_after;
  ByteString subject_text;
  ByteString subject_encoded;
  ByteString public_key_encoded;
  PublicKeyInfo public_key_info;
  /// The bits of issuerUniqueID and subjectUniqueID, whole octets; empty when absent.
  ByteString issuer_unique_id;
  ByteString subject_unique_id;
  ObjectArray<X509Extension> extensions;
  /// The same, each as it was encoded.
  StringArray raw_extensions;
};

/// A parsed certificate. Getters give "", 0 or an empty list for an extension that is absent or
/// cannot be read.
struct X509Certificate {
  /// Fills the other members from `encoded`, ignoring bytes after the certificate.
  Status Parse();

  const AsymmetricKey& public_key() const { return tbs.public_key_info.key; }

  /// The first extension of this OID, or null.
  const X509Extension* FindExtension(std::string_view oid) const;
  /// The DER inside its OCTET STRING; empty, and no error, when there is no such extension.
  Status GetExtensionValue(std::string_view oid, ByteString& out) const;

  /// The key_usage bits.
  int GetKeyUsage() const;
  ByteString GetKeyUsageText() const;
  /// Dotted OIDs joined by ", ".
  ByteString GetExtendedKeyUsage() const;
  /// As X509Codec::GeneralNamesToText.
  ByteString GetSubjectAltNames(bool with_prefixes) const;
  /// The content octets of the subject's alternative names of one kind. Host checks use these.
  StringArray GetSubjectAltNamesOfKind(GeneralNameKind kind) const;
  /// The URIs, joined by ", ".
  ByteString GetCrlDistributionPoints() const;
  /// The first http:// or https:// location of that access method.
  ByteString GetOcspUrls() const;
  ByteString GetCaIssuersUrls() const;

  /// The "MD5", "SHA1" or "SHA256" digest of `encoded` in lower-case hex; "" for other names.
  ByteString GetThumbprint(std::string_view algorithm) const;
  /// Any of the three, told by its length, in any case.
  bool MatchesThumbprint(std::string_view hex) const;
  /// In local time.
  ByteString GetNotBefore(std::string_view pattern) const;
  ByteString GetNotAfter(std::string_view pattern) const;
  /// The content of the INTEGER in lower-case hex, with any sign octet.
  ByteString GetSerialNumber() const;

  ByteString encoded;
  /// The bytes that the issuer signed.
  ByteString tbs_encoded;
  TbsCertificate tbs;
  AlgorithmIdentifier signature_algorithm;
  ByteString signature;
};

namespace X509Codec {

/// As X509Certificate::Parse, and `encoded` becomes the certificate without what follows it.
Status ParseCertificate(std::string_view der, X509Certificate& out);
/// The subject as ParseCertificate gives it as text, read without the fields that follow it, and
/// `encoded` as ParseCertificate sets it.
Status ReadSubject(std::string_view der, std::string_view& encoded, ByteString& subject_text);
/// Writes `encoded` as it is; only a certificate without it is written from its fields.
Status EncodeCertificate(const X509Certificate& certificate, DerBuffer& out);

Status ParseTbsCertificate(std::string_view der, TbsCertificate& out);
/// The serial number and the issuer come from their encodings if set, else from their texts.
Status EncodeTbsCertificate(const TbsCertificate& tbs, DerBuffer& out);

/// Gives the issuer as its DER Name and as text, and the serial number as its magnitude.
Status ParseIssuerAndSerialNumber(std::string_view der, ByteString& issuer_der,
                                  ByteString& issuer_text, ByteString& serial);

/// The index of the certificate that a host's selector picks, or -1: "Thumbprint=" and hex digits,
/// in any case and with any blanks, or else a subject as FindSubject reads it. An empty selector or
/// "*" takes the first certificate, whatever its subject.
int FindCertificate(const PointerList<const X509Certificate>& certificates,
                    std::string_view selector);

}  // namespace X509Codec

namespace X509Codec {

/// Whether two hexadecimal texts are the same number. An empty text equals only an empty one.
bool SerialNumbersEqual(std::string_view hex_a, std::string_view hex_b);

/// Whether an issuerAndSerialNumber (RFC 5652 section 10.2.4), the issuer's DER Name and the
/// serial number in hexadecimal, names the certificate: the same number, and the same name as
/// NamesMatch compares names, in whatever string types, case and spacing its producer wrote it.
bool IsIssuerAndSerialOf(std::string_view issuer_der, std::string_view serial_hex,
                         const X509Certificate& certificate);

}  // namespace X509Codec
}  // namespace vellumark
