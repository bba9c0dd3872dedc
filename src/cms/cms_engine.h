#pragma once

#include <string_view>

#include "asn1/cms/content_info.h"
#include "certs/certificate.h"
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
  /// `algorithm` is the OID of the content cipher.
  virtual Status FireRecipientInfo(const CertificateId& recipient, std::string_view algorithm) = 0;

 protected:
  ~CmsEventListener() = default;
};

/// An explicit signature policy (ETSI EN 319 122-1, 5.2.9).
struct SignaturePolicy {
  std::string_view oid;
  std::string_view hash_name;
  std::string_view hash;
  std::string_view uri = {};
  std::string_view user_notice = {};
};

/// How a content key is wrapped for the recipients.
struct KeyTransport {
  bool use_oaep = false;
  ByteString oaep_hash = {};
  ByteString oaep_mgf_hash = {};
  /// The label, in hexadecimal.
  ByteString oaep_params = {};
};

/// What is signed or verified: the content itself, or its digest.
enum class CmsInput { kContent, kDigest };

/// One CMS message (RFC 5652), parsed or built. Where a message has several signers, the operations
/// mean the first.
class CmsEngine : public OwnedObject {
 public:
  explicit CmsEngine(ConfigurableObject* owner = nullptr);

  /// Both are borrowed, and outlast a Reset.
  void SetEventListener(CmsEventListener* listener) { listener_ = listener; }
  void SetSigner(DataSigner* signer) { signer_ = signer; }
  void Reset();

  // Reading and writing

  /// Ignores what follows the first element, such as the zeros that fill a PDF signature.
  Status Parse(std::string_view data);
  Status Encode(ByteString& out);
  /// The element that Parse read.
  const ByteString& GetEncoded() const { return encoded_; }

  int GetSignerCount() const;
  /// As PdfHelpers::GetHashAlgorithmId; -1 when unknown.
  int GetSignerHashAlgorithmId() const;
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
  Status GetSignedDataCertificates(ObjectArray<Certificate>& out) const;
  /// The same, and those inside its time-stamps and revocation values.
  Status CollectAllCertificates(ObjectArray<Certificate>& out) const;

  // Signing. The attributes are added first.

  Status AddSigningCertificate(int version, const Certificate& certificate, std::string_view hash_name);
  Status AddSignaturePolicy(const SignaturePolicy& policy);
  void AddSignedAttribute(std::string_view oid, std::string_view value);
  /// The adbe-revocationInfoArchival attribute.
  void AddArchivalAttribute(const RevocationInfoArchive& archive);
  /// CRLs go into the SignedData, and OCSP responses into the revocation-values attribute.
  Status SetRevocationFromArchive(const RevocationInfoArchive& archive);
  /// Content is encapsulated; a digest gives a detached signature.
  Status Sign(std::string_view data, CmsInput input, const Certificate& signer,
              std::string_view hash_name, bool use_pss, ByteString& out);

  // Verifying

  /// Checks `signature`, not the message that was parsed. A time-stamp token takes empty content.
  Status Verify(std::string_view data, std::string_view signature, CmsInput input, bool require_pss = false);
  /// Whether a signing-certificate attribute (RFC 5035) names this certificate.
  Status CheckSigningCertificate(const Certificate& certificate, bool& matched) const;

  // Revocation data. These add to the archive.

  Status ReadSignedDataRevocationInfo(RevocationInfoArchive& archive) const;
  Status ReadArchival(RevocationInfoArchive& archive) const;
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
  Status Encrypt(std::string_view content, std::string_view algorithm, const KeyTransport& transport,
                 ByteString& out);

 private:
  const CAsnSignerInfo* GetSignerInfo() const;
  CAsnSignerInfo* GetSignerInfo();
  Status VerifySigner(std::string_view data, CmsInput input, const CAsnSignedData& signed_data,
                      const CAsnSignerInfo& signer, bool require_pss);
  Status AddRevocationValues();
  Status ParseArchival(std::string_view der, RevocationInfoArchive& archive) const;

  CmsEventListener* listener_ = nullptr;
  DataSigner* signer_ = nullptr;
  ObjectArray<Certificate> recipients_;
  ObjectArray<Certificate> certificates_;
  ObjectArray<SignedAttribute> signed_attributes_;
  /// What Sign is to embed.
  RevocationInfoArchive revocation_;
  ByteString encoded_;
  CAsnContentInfo content_info_;
  Certificate signer_certificate_;
};

namespace PdfHelpers {

/// The first BER element of `data`.
Status ExtractAsnElement(std::string_view data, ByteString& out);

/// An EnvelopedData as DER, with its encrypted content in the primitive or the constructed form.
Status RewriteEnvelope(std::string_view ber, bool primitive_content, ConfigurableObject* owner, ByteString& out);

}  // namespace PdfHelpers
}  // namespace vellumark
