#pragma once

#include "cms/envelope.h"
#include "cms/smime/ber_stream.h"

/// EnvelopedData (RFC 5652 section 6) and, with AES-GCM, AuthEnvelopedData (RFC 5083).
namespace vellumark {

class CmsEventListener;

class CmsEnvelopeEncryptor : public StreamStage {
 public:
  /// Does all the work for the recipients. `prefix` is encrypted ahead of the upstream's bytes.
  Status Open(std::string_view prefix, const ObjectArray<Certificate>& recipients,
              const EnvelopeOptions& options);

 private:
  Status Fill() override;
  Status StartAuthentication();
  Status Encrypt(bool last, ByteString& out);
  void LogRecipients(const ObjectArray<Certificate>& recipients) const;

  EnvelopeSealer sealer_;
  ByteString plaintext_;
};

/// Reads binary, base64 or armoured input. Authenticated content is held back until its tag has
/// been checked; other content streams.
class CmsEnvelopeDecryptor : public CmsInputStage {
 public:
  CmsEnvelopeDecryptor() { set_dump_context(".decrypt"); }

  /// "AESCBC256" and the like, else the OID. Only RC2 needs the size of its key.
  static ByteString EncryptionAlgorithmName(std::string_view oid, int key_bits);

  /// The certificates whose private keys may decrypt.
  ObjectArray<Certificate> recipient_certificates;
  /// If set, it may pick the RecipientInfo, for the key of the last of the certificates above.
  Certificate key_certificate;
  CmsEventListener* listener = nullptr;
  bool require_oaep = false;
  /// Tells the listener of the recipients and decrypts nothing.
  bool recipients_only = false;
  bool use_algorithm_oids = false;

  std::string_view content_encryption_algorithm() const { return header_.algorithm.oid; }
  int content_key_bits() const { return opener_.key_bits; }
  bool oaep_used() const { return oaep_used_; }
  /// A random key stood in for the content key: what was delivered is noise, though no read failed.
  bool key_decryption_failed() const { return opener_.key_decryption_failed; }

 private:
  Status Fill() override;
  Status ReadHeader();
  Status UnwrapContentKey();
  Status OpenFor(size_t index, const Certificate& match, const Certificate& key_holder);
  Status DecryptPiece();
  Status DecryptAuthenticated();
  Status Conclude(Status decryption, const ByteString& plaintext);

  BerStreamStage ber_;
  EnvelopeHeader header_;
  EnvelopeOpener opener_;
  ByteString ciphertext_;
  bool started_ = false;
  bool auth_enveloped_ = false;
  bool oaep_used_ = false;
};

}  // namespace vellumark
