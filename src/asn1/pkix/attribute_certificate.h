/*
 * Holds the data of extended certificates, both versions of attribute certificates and
 * certificates of other formats. The signed types nest an info structure beside its signature
 * algorithm and signature, and have a member for their received encoding. Absent optional parts
 * show as null boxes or empty strings and arrays, which the Define methods test when building.
 */
#pragma once

#include "asn1/pkix/attributes.h"
#include "asn1/pkix/certificate.h"
#include "asn1/pkix/general_name.h"

namespace vellumark {

// The other kinds of certificate that a CMS message may carry.

struct CAsnExtendedCertificateInfo : CAsnObject<CAsnExtendedCertificateInfo> {
  int version = 0;
  CAsnCertificate certificate;
  CAsnAttributes attributes;

  void Define(AsnFields& f);
};

/// PKCS#6.
struct CAsnExtendedCertificate : CAsnObject<CAsnExtendedCertificate> {
  CAsnExtendedCertificateInfo extended_certificate_info;
  CAsnAlgorithmIdentifier signature_algorithm;
  ByteString signature;
  ByteString encoded;
  // Names the member for the whole received encoding; Define itself does not touch it.
  static constexpr auto kReceived = &CAsnExtendedCertificate::encoded;

  void Define(AsnFields& f);
};

// Points to a certificate by its issuer and serial number. IsEmpty goes by the issuer alone, so a
// serial set without one still counts as empty.
struct CAsnIssuerSerial : CAsnObject<CAsnIssuerSerial> {
  CAsnGeneralNames issuer;
  ByteString serial;
  ByteString issuer_uid;

  bool IsEmpty() const { return issuer.empty(); }
  void Define(AsnFields& f);

  /// As a directoryName.
  void AddIssuerName(const CAsnName& name) { issuer.emplace_back().directory_name = name; }
};

// Both ends are kept as text and encoded as GeneralizedTime, unlike CAsnValidity, whose Define
// uses the general Time.
struct CAsnAttCertValidityPeriod : CAsnObject<CAsnAttCertValidityPeriod> {
  ShortString not_before_time;
  ShortString not_after_time;

  void Define(AsnFields& f);
};

struct CAsnAttributeCertificateInfoV1 : CAsnObject<CAsnAttributeCertificateInfoV1> {
  // Optional in the input, but written when building even if it is 0.
  int version = 0;
  /// The subject is one of these two.
  Boxed<CAsnIssuerSerial> base_certificate_id;
  Boxed<CAsnGeneralNames> subject_name;
  CAsnGeneralNames issuer;
  CAsnAlgorithmIdentifier signature;
  ByteString serial_number;
  CAsnAttCertValidityPeriod att_cert_validity_period;
  CAsnAttributes attributes;
  ByteString issuer_unique_id;
  // Null until read, which is how Define tells a first extensions block from a repeated one.
  Boxed<CAsnExtensions> extensions;

  void Define(AsnFields& f);
};

/// RFC 5652 section 12.2.
struct CAsnAttributeCertificateV1 : CAsnObject<CAsnAttributeCertificateV1> {
  CAsnAttributeCertificateInfoV1 ac_info;
  CAsnAlgorithmIdentifier signature_algorithm;
  ByteString signature;
  ByteString encoded;
  static constexpr auto kReceived = &CAsnAttributeCertificateV1::encoded;

  void Define(AsnFields& f);
};

struct CAsnObjectDigestInfo : CAsnObject<CAsnObjectDigestInfo> {
  int digested_object_type = 0;
  ByteString other_object_type_id;
  CAsnAlgorithmIdentifier digest_algorithm;
  ByteString object_digest;

  void Define(AsnFields& f);
};

// The three parts are optional and told apart by the tags [0], [1] and [2]; Define does not insist
// on one being there.
struct CAsnHolder : CAsnObject<CAsnHolder> {
  Boxed<CAsnIssuerSerial> base_certificate_id;
  Boxed<CAsnGeneralNames> entity_name;
  Boxed<CAsnObjectDigestInfo> object_digest_info;

  void Define(AsnFields& f);
};

struct CAsnV2Form : CAsnObject<CAsnV2Form> {
  Boxed<CAsnGeneralNames> issuer_name;
  Boxed<CAsnIssuerSerial> base_certificate_id;
  Boxed<CAsnObjectDigestInfo> object_digest_info;

  void Define(AsnFields& f);
};

struct CAsnAttCertIssuer : CAsnObject<CAsnAttCertIssuer> {
  // A CHOICE has no tag of its own, so the next tag picks the form: [0] means v2_form.
  static constexpr uint8_t kTag = kAnyTag;

  Boxed<CAsnGeneralNames> v1_form;
  Boxed<CAsnV2Form> v2_form;

  void Define(AsnFields& f);
};

struct CAsnAttributeCertificateInfo : CAsnObject<CAsnAttributeCertificateInfo> {
  /// 1 for version 2.
  int version = 1;
  CAsnHolder holder;
  CAsnAttCertIssuer issuer;
  CAsnAlgorithmIdentifier signature;
  ByteString serial_number;
  CAsnAttCertValidityPeriod attr_cert_validity_period;
  CAsnAttributes attributes;
  ByteString issuer_unique_id;
  CAsnExtensions extensions;

  void Define(AsnFields& f);
};

/// RFC 5755 section 4.1.
struct CAsnAttributeCertificate : CAsnObject<CAsnAttributeCertificate> {
  CAsnAttributeCertificateInfo acinfo;
  CAsnAlgorithmIdentifier signature_algorithm;
  ByteString signature_value;
  ByteString encoded;
  static constexpr auto kReceived = &CAsnAttributeCertificate::encoded;

  void Define(AsnFields& f);
};

/// RFC 5652 section 10.2.2.
struct CAsnOtherCertificateFormat : CAsnObject<CAsnOtherCertificateFormat> {
  ByteString other_cert_format;
  // Kept as one encoded element, whatever its type.
  ByteString other_cert;

  void Define(AsnFields& f);
};

}  // namespace vellumark
