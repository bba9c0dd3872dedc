#pragma once

#include <optional>
#include <string_view>

#include "x509/certificate.h"

/// CMS SignedData (RFC 5652 section 5) as plain records.
namespace vellumark {

/// One Attribute. A value of contentType is a dotted OID, of messageDigest the digest, of
/// signingTime a time text, and of any other type its complete DER.
struct AttributeRecord {
  ByteString oid = {};
  StringList values = {};
};

/// One SignerInfo. The reader fills, and the writer takes, each field in the same form.
struct SignerInfoRecord {
  /// 1 names the signer by issuer and serial number, 3 by key identifier.
  int version = 0;
  /// Distinguished-name text, and the complete Name, which the writer prefers.
  ByteString issuer;
  ByteString issuer_der;
  /// The magnitude as bytes, and the complete INTEGER, which the writer prefers.
  ByteString serial_number;
  ByteString serial_der;
  /// Bytes.
  ByteString subject_key_identifier;
  AlgorithmIdentifier digest_algorithm;
  ObjectArray<AttributeRecord> signed_attributes;
  /// The complete element, which the writer prefers. It is read with its tag A0; the signature
  /// covers it with the tag 31. The writer takes either.
  ByteString signed_attributes_der;
  AlgorithmIdentifier signature_algorithm;
  ByteString signature;
  /// Read, never written.
  ObjectArray<AttributeRecord> unsigned_attributes;
};

/// PKCS#6 ExtendedCertificateInfo. The value of an attribute is its complete SET.
struct ExtendedCertificateInfoRecord {
  int version = 0;
  X509Certificate certificate;
  ObjectArray<X509Extension> attributes;
};

/// PKCS#6 ExtendedCertificate.
struct ExtendedCertificateRecord {
  ExtendedCertificateInfoRecord info;
  AlgorithmIdentifier signature_algorithm;
  ByteString signature;
};

/// One element of CertificateChoices. Other alternatives than these two leave the record empty.
struct CertificateChoiceRecord {
  bool has_certificate() const { return !certificate.signature.empty(); }

  X509Certificate certificate = {};
  std::optional<ExtendedCertificateRecord> extended_certificate = {};
};

struct SignedDataRecord {
  int version = 0;
  ObjectArray<AlgorithmIdentifier> digest_algorithms;
  ByteString content_type;
  /// Empty when detached.
  ByteString content;
  ObjectArray<CertificateChoiceRecord> certificates;
  /// The complete DER of each.
  StringArray crls;
  ObjectArray<SignerInfoRecord> signers;
};

namespace X509Codec {

/// Appends to the values of `out`.
Status ParseAttribute(std::string_view der, AttributeRecord& out);
Status EncodeAttribute(const AttributeRecord& attribute, DerBuffer& out);

Status ParseSignerInfo(std::string_view der, SignerInfoRecord& out);
/// Writes attributes in the order given. kDerIncomplete unless the version is 1, or 3 with a key
/// identifier.
Status EncodeSignerInfo(const SignerInfoRecord& signer, DerBuffer& out);

Status ParseCertificateChoice(std::string_view der, CertificateChoiceRecord& out);
/// Writes nothing for an empty record.
Status EncodeCertificateChoice(const CertificateChoiceRecord& choice, DerBuffer& out);

/// The SignedData alone, without a ContentInfo around it.
Status ParseSignedData(std::string_view der, SignedDataRecord& out);
Status EncodeSignedData(const SignedDataRecord& signed_data, DerBuffer& out);

}  // namespace X509Codec
}  // namespace vellumark
