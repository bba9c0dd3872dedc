#pragma once

#include <optional>
#include <string_view>

#include "asn1/der/oids.h"
#include "x509/signed_data.h"

namespace vellumark {

/// One KeyTransRecipientInfo (RFC 5652 section 6.2.1).
struct RecipientInfoRecord {
  int version = 0;
  /// For version 0: the magnitude as bytes, and the issuer's Name as the envelope writes it, which
  /// the certificate's is compared with, and as text, for messages.
  ByteString serial_number;
  ByteString issuer_der;
  ByteString issuer;
  /// For version 2.
  ByteString subject_key_identifier;
  AlgorithmIdentifier key_encryption_algorithm;
  ByteString encrypted_key;
  /// The RSAES-OAEP parameters, with the defaults of RFC 4055.
  AlgorithmIdentifier oaep_hash = {.oid = oid::kSha1};
  AlgorithmIdentifier oaep_mask_hash = {.oid = oid::kSha1};
  ByteString oaep_label;
};

struct EnvelopedDataRecord {
  int version = 0;
  ObjectArray<RecipientInfoRecord> recipients;
  /// Dotted OIDs.
  ByteString content_type;
  ByteString content_encryption_algorithm;
  /// The content octets of the parameters: the IV of a CBC cipher.
  ByteString content_encryption_parameters;
  ByteString encrypted_content;
};

/// A PKCS#7 ContentInfo, with the record of its content when that is signed or enveloped data.
struct Pkcs7ContentInfo {
  /// Fills the other members from `encoded`. Any content type is accepted.
  Status Parse();
  /// Empties all but `encoded`.
  void Reset();

  /// Reads an EnvelopedData without originatorInfo and unprotectedAttrs.
  static Status ParseEnvelopedData(std::string_view der, EnvelopedDataRecord& out);
  static Status ParseRecipientInfo(std::string_view der, RecipientInfoRecord& out);
  /// Parses `info` and opens it as its first recipient. Knows only PKCS#1 v1.5 and 3DES.
  static Status DecryptEnvelopedContent(const RsaKey& key, Pkcs7ContentInfo& info, ByteString& out);

  /// DER, or base64 text of it.
  ByteString encoded;
  ByteString content_type;
  /// The element inside the [0] field.
  ByteString content;
  std::optional<EnvelopedDataRecord> enveloped_data;
  std::optional<SignedDataRecord> signed_data;
};

namespace X509Codec {

/// Whether the text is base64 digits in groups of four, with any white space.
bool LooksLikeBase64(std::string_view text);

}  // namespace X509Codec
}  // namespace vellumark
