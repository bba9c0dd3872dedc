#pragma once

#include "crypto/hash/digest.h"
#include "security/recipient_group.h"
#include "security/security_handler.h"

namespace vellumark {

/// The handler of documents that are encrypted for certificates (ISO 32000-1, 7.6.4), and of
/// signatures with the SubFilter adbe.x509.rsa_sha1 (12.8.3.2). The handler of CMS signatures
/// builds on its digest.
class PublicKeySecurityHandler : public PdfSecurityHandler {
 public:
  static constexpr std::string_view kFilterName = "Orlenwick.Vellumark.Encrypt";
  static constexpr std::string_view kRsaSha1SubFilter = "adbe.x509.rsa_sha1";

  explicit PublicKeySecurityHandler(ConfigurableObject* owner,
                                    HandlerKind kind = HandlerKind::kPublicKey)
      : PdfSecurityHandler(owner, kind) {}

  static bool IsPublicKeySubFilter(std::string_view sub_filter);
  void Reset() override;
  std::string_view GetFilterName() const override { return kFilterName; }
  virtual void SetEngineCallbacks(EngineCallbacks* callbacks) { callbacks_ = callbacks; }

  // Opening

  Status LoadEncryptDictionary(PdfDictionary& encrypt) override;
  Status LoadCryptFilters(PdfDictionary& filters, std::string_view stream_filter,
                          std::string_view string_filter) override;
  /// Announces each recipient to the engine, whose host may answer with a certificate.
  Status ReadAllRecipients();
  /// kNoDecryptionCertificate when the certificate opens no group.
  Status ComputeFileKey(ByteString& key) override;
  /// Null until a group is opened.
  const RecipientGroup* GetOpenedGroup() const;

  // Encrypting

  void AddRecipientGroup(ObjectArray<Certificate> certificates, PdfPermissions permissions,
                         std::string_view cipher_name);
  KeyTransport& key_transport() { return key_transport_; }
  Status PasswordsChanged(std::string_view user, std::string_view owner, bool& changed) override;
  Status PrepareEncryption() override;
  Status WriteEncryptDictionary(PdfDictionary& encrypt) override;

  // Signatures

  /// Those to build the signer's chain from, or those that a loaded signature carries.
  ObjectArray<Certificate>& certificates() { return certificates_; }
  /// As HashNames::GetHashAlgorithmName; empty when a loaded signature names no known digest.
  const ByteString& hash_name() const { return hash_name_; }
  void set_hash_name(std::string_view name) { hash_name_ = name; }
  /// Of a loaded signature; null when it has none.
  virtual const Certificate* GetSignerCertificate();
  virtual std::string_view GetSignatureValue() const { return signature_contents_; }

  Status GetSignerInfo(std::optional<SignerInfo>& out) override;
  Status WriteSignatureDictionary(PdfDictionary& signature) override;
  Status GetSignatureSize(int& size) override;
  Status BeginDigest() override;
  Status UpdateDigest(std::string_view data) override;
  Status FinishDigest(ByteString& digest) override;
  Status SignDigest(std::string_view digest, ByteString& signature) override;
  Status LoadSignatureDictionary(PdfDictionary& signature, ReferenceKind kind) override;
  Status VerifySignature(std::string_view digest, bool& valid) override;

 protected:
  EngineCallbacks* callbacks() const { return callbacks_; }
  const ByteString& sub_filter() const { return sub_filter_; }
  Status RefuseSubFilter() const;
  Status RequireSigningCertificate() const;
  /// The digest of the byte ranges.
  virtual std::string_view RangeDigestName() const {
    return hash_name_.empty() ? "SHA1" : hash_name_.view();
  }

 private:
  Status WriteCryptFilterParams(PdfDictionary& filter, FilterUse use, ByteString& name) override;
  Status ReadRecipientsArray(const PdfDictionary& holder);
  void WriteRecipients(PdfDictionary& holder) const;
  Status OpenWithCertificate();
  void DeriveFileKey(std::string_view seed);
  Status ReadSignatureEntries(const PdfDictionary& signature);

  EngineCallbacks* callbacks_ = nullptr;
  ByteString sub_filter_;

  int key_bits_ = 0;
  ObjectArray<RecipientGroup> groups_;
  /// All Recipients strings, which take part in the key.
  ByteString recipients_data_;
  KeyTransport key_transport_;
  ByteString file_key_;

  ObjectArray<Certificate> certificates_;
  ByteString signature_contents_;
  ByteString hash_name_ = "SHA1";
  Digest digest_;
};

}  // namespace vellumark
