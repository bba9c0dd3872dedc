#pragma once

#include "asn1/pkix/attribute_certificate.h"
#include "asn1/pkix/crl.h"
#include "asn1/pkix/time_stamp.h"

namespace vellumark {

// RFC 5652 sections 5 and 10.2. Version numbers are written as they are set.

/// The format of an OCSPResponse among the revocation information (RFC 5940).
inline constexpr std::string_view kOcspRevocationInfoFormat = "1.3.6.1.5.5.7.16.2";

struct CAsnIssuerAndSerialNumber : CAsnObject<CAsnIssuerAndSerialNumber> {
  CAsnName issuer;
  ByteString serial_number;

  bool IsEmpty() const { return issuer.IsEmpty(); }
  void Define(AsnFields& f);
};

// The certificates and CRLs of a SignedData are kept whole as received, and are read only as far
// as they can be: one that cannot be read is carried along all the same, so that it cannot cost
// the message. Readers of certificates differ in what they let pass, and a CRL may be large, so
// each is judged where it is used.

struct CAsnCertificateChoices : CAsnObject<CAsnCertificateChoices> {
  static constexpr uint8_t kTag = kAnyTag;

  /// At most one is set, and none for an element that cannot be read.
  Boxed<CAsnCertificate> certificate;
  Boxed<CAsnExtendedCertificate> extended_certificate;
  /// May be incomplete.
  Boxed<CAsnAttributeCertificateV1> v1_attr_cert;
  Boxed<CAsnAttributeCertificate> v2_attr_cert;
  Boxed<CAsnOtherCertificateFormat> other;
  ByteString encoded;
  static constexpr auto kReceived = &CAsnCertificateChoices::encoded;

  void Define(AsnFields& f);
};

struct CAsnOtherRevocationInfoFormat : CAsnObject<CAsnOtherRevocationInfoFormat> {
  ByteString other_rev_info_format;
  ByteString other_rev_info;

  void Define(AsnFields& f);
};

struct CAsnRevocationInfoChoice : CAsnObject<CAsnRevocationInfoChoice> {
  static constexpr uint8_t kTag = kAnyTag;

  /// Set for the [1] alternative, when it can be read.
  Boxed<CAsnOtherRevocationInfoFormat> other;
  /// The whole element; for the other alternative a CertificateList, which is not read here.
  ByteString encoded;
  static constexpr auto kReceived = &CAsnRevocationInfoChoice::encoded;

  bool IsCrl() const { return encoded.view().starts_with(der_tag::kSequence); }
  void Define(AsnFields& f);
};

struct CAsnSignerIdentifier : CAsnObject<CAsnSignerIdentifier> {
  static constexpr uint8_t kTag = kAnyTag;

  Boxed<CAsnIssuerAndSerialNumber> issuer_and_serial_number;
  ByteString subject_key_identifier;
  /// A name is built again from its parts only where this is empty, so that the signer is named
  /// with the exact bytes of the certificate.
  ByteString encoded;
  static constexpr auto kReceived = &CAsnSignerIdentifier::encoded;

  bool IsEmpty() const { return !issuer_and_serial_number && subject_key_identifier.empty(); }
  void Define(AsnFields& f);
};

struct CAsnSignerInfo : CAsnObject<CAsnSignerInfo> {
  int version = 0;
  CAsnSignerIdentifier sid;
  CAsnAlgorithmIdentifier digest_algorithm;
  Boxed<CAsnAttributes> signed_attrs;
  CAsnAlgorithmIdentifier signature_algorithm;
  ByteString signature;
  Boxed<CAsnAttributes> unsigned_attrs;
  /// The [0] element as received. The signature covers it with a SET's tag for the first octet. It
  /// is built again as long as `signed_attrs` is unchanged.
  ByteString signed_attrs_encoding;

  bool IsEmpty() const { return sid.IsEmpty(); }
  void Define(AsnFields& f);

  /// The first attribute of that type, or null.
  const CAsnAttribute* FindSignedAttribute(std::string_view oid) const;
  const CAsnAttribute* FindUnsignedAttribute(std::string_view oid) const;
};

struct CAsnEncapsulatedContentInfo : CAsnObject<CAsnEncapsulatedContentInfo> {
  ByteString e_content_type;
  /// The signed octets, segments joined; empty when the content is detached.
  ByteString e_content;
  /// Tells an attached content of no octets from a detached one.
  bool attached_empty = false;
  /// The content of a time-stamp token, parsed. It is built only while `e_content` is empty.
  Boxed<CAsnTSTInfo> tst_info;

  bool IsEmpty() const { return e_content_type.empty(); }
  void Define(AsnFields& f);
};

struct CAsnSignedData : CAsnObject<CAsnSignedData> {
  int version = 0;
  ObjectArray<CAsnAlgorithmIdentifier> digest_algorithms;
  CAsnEncapsulatedContentInfo encap_content_info;
  ObjectArray<CAsnCertificateChoices> certificates;
  ObjectArray<CAsnRevocationInfoChoice> crls;
  ObjectArray<CAsnSignerInfo> signer_infos;

  bool IsEmpty() const { return encap_content_info.IsEmpty(); }
  void Define(AsnFields& f);

  /// These add nothing when the bytes cannot be parsed or built.
  Status AddCertificate(std::string_view der, ConfigurableObject* owner = nullptr);
  Status AddCrl(std::string_view der, ConfigurableObject* owner = nullptr);
  Status AddCrl(const CAsnCertificateList& crl, ConfigurableObject* owner = nullptr);
  /// A whole OCSPResponse, which is not looked at.
  void AddOcspResponse(std::string_view der);
};

}  // namespace vellumark
