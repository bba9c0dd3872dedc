#pragma once

#include <optional>

#include "asn1/algorithm_ids.h"
#include "asn1/cms/signed_data.h"
#include "asn1/der/der_buffer.h"
#include "certs/certificate.h"
#include "cms/errors.h"

/// Helpers over SignedData (RFC 5652 section 5) as CAsnSignedData holds it. Its parts stay as they
/// were encoded, so that nothing that somebody signed changes between reading and writing.
namespace vellumark {

/// The first value of the first attribute of this type, or nothing.
std::string_view FindAttributeValue(const CAsnAttributes& attributes, std::string_view oid);
/// Into the order of their encodings, as DER asks of a SET OF, and built under `tag`.
Status EncodeAttributes(CAsnAttributes& attributes, uint8_t tag, ByteString& out);

/// How a SignerInfo or a RecipientInfo names a certificate.
struct CmsIdentifier {
  /// An IssuerAndSerialNumber, or a key identifier under [0].
  Status Parse(std::string_view der);
  static ByteString EncodeIssuerAndSerial(const X509Certificate& certificate);

  /// By issuer and serial number.
  bool Names(const X509Certificate& certificate) const;
  /// The first such certificate, or null.
  const Certificate* FindIn(const ObjectArray<Certificate>& certificates) const;

  /// Distinguished-name text, for messages, and the Name as the message writes it, which the
  /// certificate's issuer is compared with.
  ByteString issuer;
  ByteString issuer_der;
  /// Both in lower-case hexadecimal.
  ByteString serial_number;
  ByteString subject_key_identifier;
};

/// The signed and unsigned attributes of a signer; empty when it has none.
const CAsnAttributes& SignedAttributes(const CAsnSignerInfo& signer);
const CAsnAttributes& UnsignedAttributes(const CAsnSignerInfo& signer);
/// Keeps the unsigned attributes in the order of their encodings, as a SET OF is written.
Status AddUnsignedAttribute(CAsnSignerInfo& signer, std::string_view oid, std::string_view value);
/// What the signature covers if there are signed attributes: they, under the tag of a SET.
ByteString SignedBytes(const CAsnSignerInfo& signer);
/// The same in DER (RFC 5652 section 5.4): the attributes sorted. Empty when there are none or
/// they cannot be read.
ByteString DerSignedBytes(const CAsnSignerInfo& signer);
/// How the signer is named. Parsing the message has checked that this can be read.
CmsIdentifier IdentifierOf(const CAsnSignerInfo& signer);

/// The encapsulated content; nothing when it is detached.
std::optional<std::string_view> ContentOf(const CAsnSignedData& message);
/// Appends the plain and the extended certificates.
Status AppendCertificates(const CAsnSignedData& message, ObjectArray<Certificate>& out);

/// The type of a ContentInfo, and the element that it holds.
Status ParseContentInfo(std::string_view der, ByteString& type, std::string_view& content);
Status WrapContentInfo(std::string_view type, DerBuffer& content);

/// Checks the signed attributes against the digest of the content, and the signature. Only an EdDSA
/// signature without attributes needs the content itself. A mismatch is kCmsVerificationFailed.
Status VerifySignerInfo(const CAsnSignerInfo& signer, const Certificate& certificate,
                        const AlgorithmIds::DigestIds& digest, std::string_view content_digest,
                        std::optional<std::string_view> content, ConfigurableObject* owner);

/// The SignedData alone.
Status ParseSignedData(std::string_view der, CAsnSignedData& out);
/// kNoSignature for a ContentInfo of another type.
Status ParseSignedMessage(std::string_view der, CAsnSignedData& out);
/// With a ContentInfo around it.
Status EncodeSignedMessage(const CAsnSignedData& message, ByteString& out);

}  // namespace vellumark
