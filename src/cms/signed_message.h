#pragma once

#include "asn1/der/der_buffer.h"
#include "asn1/pkix/attributes.h"
#include "certs/certificate.h"
#include "cms/digest_names.h"
#include "cms/errors.h"

/// SignedData (RFC 5652 section 5) with its parts kept as they were encoded, so that nothing that
/// somebody signed changes between reading and writing. Unlike CAsnSignedData it does not look into
/// the certificates and CRLs, so that one that cannot be read does not make the message unreadable.
namespace vellumark {

/// The first value of the first attribute of this type, or nothing.
std::string_view FindAttributeValue(const CAsnAttributes& attributes, std::string_view oid);
/// Writes them in the order of their encodings, as DER asks of a SET OF.
Status EncodeAttributes(CAsnAttributes attributes, uint8_t tag, ByteString& out);

/// How a SignerInfo or a RecipientInfo names a certificate.
struct CmsIdentifier {
  /// An IssuerAndSerialNumber, or a key identifier under [0].
  Status Parse(std::string_view der);
  static ByteString EncodeIssuerAndSerial(const X509Certificate& certificate);

  /// By issuer and serial number.
  bool Names(const X509Certificate& certificate) const;
  /// The first such certificate, or null.
  const Certificate* FindIn(const ObjectArray<Certificate>& certificates) const;

  /// Distinguished-name text.
  ByteString issuer;
  /// Both in lower-case hexadecimal.
  ByteString serial_number;
  ByteString subject_key_identifier;
};

struct CmsSigner {
  /// What the signature covers, if there are signed attributes: they, under the tag of a SET.
  ByteString SignedBytes() const;

  int version = 1;
  CmsIdentifier identifier;
  ByteString identifier_der;
  AlgorithmIdentifier digest_algorithm;
  CAsnAttributes signed_attributes;
  /// With the tag [0]; empty when absent.
  ByteString signed_attributes_der;
  AlgorithmIdentifier signature_algorithm;
  ByteString signature;
  CAsnAttributes unsigned_attributes;
};

struct SignedMessage {
  /// The SignedData alone.
  Status Parse(std::string_view der);
  /// With a ContentInfo around it.
  Status Encode(ByteString& out) const;

  /// Appends the plain and the extended certificates.
  Status GetCertificates(ObjectArray<Certificate>& out) const;

  int version = 1;
  ObjectArray<AlgorithmIdentifier> digest_algorithms;
  ByteString content_type;
  /// Absent when detached.
  std::optional<ByteString> content;
  /// Whole elements: CertificateChoices, and RevocationInfoChoice.
  StringArray certificates;
  StringArray crls;
  ObjectArray<CmsSigner> signers;
};

/// The type of a ContentInfo, and the element that it holds.
Status ParseContentInfo(std::string_view der, ByteString& type, std::string_view& content);
Status WrapContentInfo(std::string_view type, DerBuffer& content);

/// Checks the signed attributes against the digest of the content, and the signature. Only an EdDSA
/// signature without attributes needs the content itself. A mismatch is kCmsVerificationFailed.
Status VerifySignerInfo(const CmsSigner& signer, const Certificate& certificate,
                        const CmsDigest& digest, std::string_view content_digest,
                        std::optional<std::string_view> content, ConfigurableObject* owner);

/// kNoSignature for a ContentInfo of another type.
Status ParseSignedMessage(std::string_view der, SignedMessage& out);

}  // namespace vellumark
