#pragma once

#include "asn1/der/der_buffer.h"
#include "certs/certificate.h"
#include "cms/errors.h"
#include "crypto/provider/crypto_provider.h"
#include "x509/content_info.h"

/// The keys and the cipher of an EnvelopedData (RFC 5652 section 6) or an AuthEnvelopedData
/// (RFC 5083). Key transport is by RSA only.
namespace vellumark {

/// The bytes of the tag of an AuthEnvelopedData that this library writes.
inline constexpr int kEnvelopeTagSize = 16;

/// A content-encryption algorithm.
struct ContentCipher {
  /// By a name such as "AESCBC256", in any case, or by OID; null when unknown.
  static const ContentCipher* Find(std::string_view name_or_oid);

  bool is_aead() const { return id == CryptoAlgorithmId::kAesGcm; }

  std::string_view name;
  std::string_view oid;
  CryptoAlgorithmId id;
  size_t key_size;
  size_t iv_size;
  /// RFC 2268 section 6: how the parameters of RC2 tell its key size.
  int rc2_version = 0;
};

/// How a content key is wrapped for the recipients.
struct KeyTransport {
  bool use_oaep = false;
  /// Empty for SHA-1, and for the same digest as the first.
  ByteString oaep_hash = {};
  ByteString oaep_mgf_hash = {};
  /// The label, in hexadecimal.
  ByteString oaep_params = {};
};

struct EnvelopeOptions {
  ByteString algorithm = "3DES";
  KeyTransport transport = {};
  /// Names the recipients by their key identifiers, in place of issuer and serial number.
  bool by_key_identifier = false;
  /// Writes the encrypted content of a whole message as one primitive element.
  bool primitive_content = false;
};

/// The bytes of the subjectKeyIdentifier, or without one the SHA-1 digest of the public key.
ByteString KeyIdentifierOf(const Certificate& certificate);

/// A fresh content key, wrapped for each recipient, and the cipher that encrypts under it.
struct EnvelopeSealer {
  Status Open(const ObjectArray<Certificate>& recipients, const EnvelopeOptions& options,
              ConfigurableObject* owner);

  const ContentCipher* algorithm = nullptr;
  ByteString iv;
  /// The version and the recipientInfos.
  DerBuffer head;
  /// The content type and the algorithm, with which the EncryptedContentInfo starts.
  DerBuffer content_head;
  CryptoProvider provider;
};

/// What an envelope says before its encrypted content.
struct EnvelopeHeader {
  /// The SET of RecipientInfos, and the AlgorithmIdentifier of the cipher.
  Status Parse(std::string_view recipient_infos, std::string_view algorithm_der);
  /// As ContentCipher::name, else the OID.
  std::string_view AlgorithmName() const;

  ObjectArray<RecipientInfoRecord> recipients;
  AlgorithmIdentifier algorithm;
};

/// Recovers the content key with one of the caller's certificates, and sets up the cipher.
struct EnvelopeOpener {
  static bool Names(const RecipientInfoRecord& recipient, const Certificate& certificate);
  /// Null when no recipient has this certificate.
  static const RecipientInfoRecord* FindRecipient(const EnvelopeHeader& header,
                                                  const Certificate& certificate);

  Status Open(const EnvelopeHeader& header, const RecipientInfoRecord& recipient,
              const Certificate& certificate, ConfigurableObject* owner);

  bool require_oaep = false;

  /// A PKCS#1 v1.5 block that does not decrypt gives a random key, so that nobody can learn from
  /// the answer what was wrong with it (RFC 3218 section 2.3.2). Report it only when all work is
  /// done.
  bool key_decryption_failed = false;
  int key_bits = 0;
  const ContentCipher* algorithm = nullptr;
  ByteString iv;
  /// The bytes of an AES-GCM tag, as the parameters give them.
  int tag_size = kEnvelopeTagSize;
  CryptoProvider provider;
};

}  // namespace vellumark
