#pragma once

#include <string_view>

#include "certs/certificate.h"
#include "cms/envelope.h"
#include "cms/errors.h"
#include "cms/revocation_info_archive.h"
#include "cms/signed_data_builder.h"
#include "cms/timestamp_source.h"
#include "cms/timestamp_token.h"

namespace vellumark {

/// What a CmsEngine tells its user while it reads. A failure ends the reading.
class CmsEventListener {
 public:
  virtual Status FireError(Status code, std::string_view text) = 0;
  /// `algorithm` names the content cipher.
  virtual Status FireRecipientInfo(const CertificateId& recipient, std::string_view algorithm) = 0;
  /// `certificate` is PEM, or empty when none was found. Only S/MIME messages raise this.
  virtual Status FireSignerInfo(const CertificateId& /*signer*/, std::string_view /*certificate*/) {
    return Status::Ok();
  }

 protected:
  ~CmsEventListener() = default;
};

Status AnnounceRecipient(const RecipientInfoRecord& recipient, std::string_view algorithm,
                         CmsEventListener& listener);

/// An explicit signature policy (ETSI EN 319 122-1, 5.2.9).
struct SignaturePolicy {
  std::string_view oid;
  std::string_view hash_name;
  std::string_view hash;
  std::string_view uri = {};
  std::string_view user_notice = {};
};

/// What is signed or verified: the content itself, or its digest.
enum class CmsInput { kContent, kDigest };

/// One CMS message (RFC 5652), parsed or built. Where a message has several signers, the operations
/// mean the first.
class CmsEngine : public OwnedObject {
 public:
  using OwnedObject::OwnedObject;

  /// Both are borrowed, and outlast a Reset.
  void SetEventListener(CmsEventListener* listener) { listener_ = listener; }
  void SetSigner(DataSigner* signer) { signer_ = signer; }
  void Reset();

  // Reading and writing

  /// Ignores what follows the first element, such as the zeros that fill a PDF signature.
  Status Parse(std::string_view data);
  Status Encode(ByteString& out) const;
  /// The element that Parse read.
  const ByteString& GetEncoded() const { return encoded_; }

  int GetSignerCount() const { return static_cast<int>(message_.signer_infos.size()); }
  CryptoAlgorithmId GetSignerHashAlgorithmId() const;
  std::string_view GetSignatureValue() const;
  /// Puts a value made elsewhere into the SignerInfo.
  Status SetSignatureValue(std::string_view value);
  /// Null when the message does not carry it.
  Status GetSignerCertificate(const Certificate*& out);

  /// Those to embed, or to look for a signer among. After Verify, those of the message.
  ObjectArray<Certificate>& GetCertificates() { return certificates_; }
  void AddCertificate(const Certificate& certificate);
  void AddCertificates(const ObjectArray<Certificate>& certificates);
  /// Appends the certificates of the SignedData.
  Status GetSignedDataCertificates(ObjectArray<Certificate>& out) const {
    return AppendCertificates(message_, out);
  }
  /// The same, and those inside its time-stamps and revocation values.
  Status CollectAllCertificates(ObjectArray<Certificate>& out) const;

  // Signing. The attributes are added first.

  Status AddSigningCertificate(int version, const Certificate& certificate,
                               std::string_view hash_name);
  Status AddSignaturePolicy(const SignaturePolicy& policy);
  void AddSignedAttribute(std::string_view oid, std::string_view value);
  /// The adbe-revocationInfoArchival attribute.
  void AddArchivalAttribute(const RevocationInfoArchive& archive);
  /// CRLs go into the SignedData, and OCSP responses into the revocation-values attribute.
  void SetRevocationFromArchive(const RevocationInfoArchive& archive) {
    revocation_.Merge(archive);
  }
  /// Content is encapsulated; a digest gives a detached signature.
  Status Sign(std::string_view data, CmsInput input, const Certificate& signer,
              std::string_view hash_name, bool use_pss, ByteString& out);

  // Verifying

  /// Checks `signature`, not the message that was parsed. A time-stamp token takes empty content.
  Status Verify(std::string_view data, std::string_view signature, CmsInput input,
                bool require_pss = false);
  /// Whether a signing-certificate attribute (RFC 5035) names this certificate.
  Status CheckSigningCertificate(const Certificate& certificate, bool& matched) const;

  // Revocation data. These add to the archive.

  Status ReadSignedDataRevocationInfo(RevocationInfoArchive& archive) const;
  Status ReadArchival(RevocationInfoArchive& archive) const;
  /// One RevocationInfoArchival value (ISO 32000-1 section 12.8.3.3.2).
  Status ParseArchival(std::string_view der, RevocationInfoArchive& archive) const;
  Status ReadRevocationValues(RevocationInfoArchive& archive) const;

  // Time-stamps

  StringArray GetSignatureTimestampTokens() const;
  /// Whether the token stamps the signature value.
  Status CheckTimestampImprint(const TimestampToken& token, bool& matches) const;
  Status AddSignatureTimestamp(TimestampSource& source);

  // Enveloped data

  bool IsEnvelopedData() const;
  void AddRecipient(const Certificate& certificate) { recipients_.push_back(certificate); }
  int GetRecipientCount() const { return static_cast<int>(recipients_.size()); }
  /// Tells the listener of each recipient, and decrypts nothing.
  Status ReadRecipients(std::string_view data);
  Status Decrypt(const Certificate& certificate, std::string_view data, ByteString& out);
  Status Encrypt(std::string_view content, const EnvelopeOptions& options, ByteString& out);

 private:
  const CAsnSignerInfo* GetSignerInfo() const {
    return message_.signer_infos.empty() ? nullptr : &message_.signer_infos.front();
  }
  Status VerifySigner(std::string_view data, CmsInput input, const CAsnSignedData& message,
                      bool require_pss);
  Status Refuse(std::string_view text) const {
    return SetError(error::kCmsVerificationFailed, text);
  }
  Status AddRevocationValues();

  CmsEventListener* listener_ = nullptr;
  DataSigner* signer_ = nullptr;
  ObjectArray<Certificate> recipients_;
  ObjectArray<Certificate> certificates_;
  CAsnAttributes signed_attributes_;
  /// What Sign is to embed.
  RevocationInfoArchive revocation_;
  ByteString encoded_;
  ByteString content_type_;
  CAsnSignedData message_;
  Certificate signer_certificate_;
};

}  // namespace vellumark
