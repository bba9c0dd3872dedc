#pragma once

#include "asn1/pkix/algorithm_identifier.h"
#include "asn1/pkix/name.h"

namespace vellumark {

// RFC 5280 section 4.

struct CAsnExtension : CAsnObject<CAsnExtension> {
  ShortString extn_id;
  bool critical = false;
  /// The content of the OCTET STRING, which is the encoded value.
  ShortString extn_value;

  bool IsEmpty() const { return extn_id.empty(); }
  void Define(AsnFields& f);
};

using CAsnExtensions = ObjectArray<CAsnExtension>;

/// The first extension of that type, or null.
const CAsnExtension* FindExtension(const CAsnExtensions& extensions, std::string_view oid);

struct CAsnBasicConstraints : CAsnObject<CAsnBasicConstraints> {
  bool ca = false;
  /// -1 when absent.
  int path_len_constraint = -1;

  void Define(AsnFields& f);
};

struct CAsnValidity : CAsnObject<CAsnValidity> {
  ShortString not_before;
  ShortString not_after;

  void Define(AsnFields& f);
};

struct CAsnSubjectPublicKeyInfo : CAsnObject<CAsnSubjectPublicKeyInfo> {
  CAsnAlgorithmIdentifier algorithm;
  ByteString subject_public_key;

  bool IsEmpty() const { return subject_public_key.empty(); }
  void Define(AsnFields& f);

  /// The parameters of the algorithm are not compared.
  bool Equals(const CAsnSubjectPublicKeyInfo& other) const;
};

struct CAsnTBSCertificate : CAsnObject<CAsnTBSCertificate> {
  /// 0 for version 1, 2 for version 3.
  int version = 0;
  ByteString serial_number;
  CAsnAlgorithmIdentifier signature;
  CAsnName issuer;
  CAsnValidity validity;
  CAsnName subject;
  CAsnSubjectPublicKeyInfo subject_public_key_info;
  ShortString issuer_unique_id;
  ShortString subject_unique_id;
  CAsnExtensions extensions;
  /// The bytes that the issuer signed.
  ByteString encoded;
  static constexpr auto kReceived = &CAsnTBSCertificate::encoded;

  bool IsEmpty() const { return serial_number.empty(); }
  void Define(AsnFields& f);

  /// The purposes as dotted OIDs; none without the extension.
  Status GetExtendedKeyUsage(StringArray& oids, ConfigurableObject* owner = nullptr) const;
  /// By serial number, validity, key, issuer and subject.
  bool IsSameCertificate(const CAsnTBSCertificate& other) const;
};

struct CAsnCertificate : CAsnObject<CAsnCertificate> {
  CAsnTBSCertificate tbs_certificate;
  CAsnAlgorithmIdentifier signature_algorithm;
  ByteString signature_value;
  ByteString encoded;
  static constexpr auto kReceived = &CAsnCertificate::encoded;

  bool IsEmpty() const { return signature_value.empty(); }
  void Define(AsnFields& f);
};

}  // namespace vellumark
