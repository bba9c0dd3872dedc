#pragma once

#include <optional>

#include "document/document.h"
#include "security/public_key_handler.h"
#include "signatures/security_store.h"
#include "validation/certificate_validator.h"
#include "validation/timestamp_client.h"

namespace vellumark {

enum class SignatureKind { kLegacy = 1, kAdvanced = 2, kDocumentTimestamp = 3 };

/// What VerifySignature found.
enum class VerificationStatus { kValid, kMismatch, kSignerNotFound, kFailure, kNotVerified };

/// Which certificates a signature carries beside the signer's.
enum class SigningChainMode { kSignerOnly = 0, kChain = 1, kChainAndKnown = 2 };

/// Where a handler gets a validator with the engine's settings and nothing else in it.
class ValidatorSource {
 public:
  virtual CertValidator& PrepareChainValidator() = 0;

 protected:
  ~ValidatorSource() = default;
};

/// How a signature is made, or its validation data gathered.
struct SignatureOptions {
  SignatureKind kind = SignatureKind::kAdvanced;
  /// A legacy signature that is not detached signs the SHA-1 digest of the ranges as its content.
  bool detached = true;
  bool use_pss = false;
  /// An advanced signature with the SubFilter PBAD.PAdES.
  bool brazilian_sub_filter = false;
  /// Which developer extensions the catalog declares: 1 ESIC, 2 ADBE, 3 ADBE unless present, 4
  /// both.
  int extension_mode = 0;

  SigningChainMode signing_chain_mode = SigningChainMode::kChain;
  /// Whether the signer's chain is validated, and the data that this took is kept.
  bool collect_signer_data = true;
  bool chain_errors_are_warnings = false;
  /// An advanced signature too carries adbe-revocationInfoArchival, as a legacy one always does.
  bool embed_revocation_info = true;
  bool compress_dss = true;
  bool ignore_timestamp_failure = false;

  ByteString policy_id;
  ByteString policy_hash_algorithm;
  ByteString policy_hash;
  /// The name of a ProfilePolicy, which counts when there is no explicit policy.
  ByteString custom_profile;
  /// Lines of an OID, "=" and hexadecimal DER.
  ByteString custom_signed_attributes;
};

/// A signature time-stamp as it was loaded. Nothing signs it, so it may be anything.
struct LoadedTimestamp {
  TimestampToken token;
  /// Why it did not parse.
  ByteString error_text = {};
};

/// Makes and checks the signatures that are CMS (ISO 32000-2, 12.8.3.3 and 12.8.3.4), and document
/// time-stamps (12.8.5). One handler serves one signature.
class PdfSignatureHandler final : public PublicKeySecurityHandler,
                                  private CmsEventListener,
                                  private DataSigner {
 public:
  static constexpr std::string_view kFilterName = "Orlenwick.Vellumark";

  PdfSignatureHandler(ConfigurableObject* owner, ValidatorSource& validators);

  static bool IsSupportedSubFilter(std::string_view sub_filter);
  std::string_view GetFilterName() const override { return kFilterName; }
  void SetEngineCallbacks(EngineCallbacks* callbacks) override;

  SignatureOptions& options() { return options_; }
  const SignatureOptions& options() const { return options_; }
  void SetTimestampClient(std::optional<HttpTimestampClient> client) {
    timestamp_client_ = std::move(client);
  }
  /// Revocation data that the caller wants embedded.
  RevocationInfoArchive& known_archive() { return known_archive_; }

  // Signing: signature_creation.cpp

  Status GetSignerInfo(std::optional<SignerInfo>& out) override;
  Status WriteSignatureDictionary(PdfDictionary& signature) override;
  Status GetSignatureSize(int& size) override;
  Status ComputeObjectDigest(const SignatureReference& reference, ByteString& digest) override;
  Status SignDigest(std::string_view digest, ByteString& signature) override;
  Status DetectDeferredMode() override;
  Status CompleteDeferredSignature(std::string_view remote_value, ByteString& signature) override;

  // A loaded signature: signature_handler.cpp

  Status LoadSignatureDictionary(PdfDictionary& signature, ReferenceKind kind) override;
  /// A mismatch is no failure: it raises an error event and leaves `valid` false.
  Status VerifySignature(std::string_view digest, bool& valid) override;
  VerificationStatus verification_status() const { return verification_status_; }
  const Certificate* GetSignerCertificate() override;
  std::string_view GetSignatureValue() const override { return cms_.GetEncoded(); }

  const CmsEngine& cms() const { return cms_; }
  const ObjectArray<LoadedTimestamp>& signature_timestamps() const { return signature_timestamps_; }
  const TimestampToken& document_timestamp() const { return document_timestamp_; }
  /// The validation data inside the signature.
  const RevocationInfoArchive& embedded_archive() const { return embedded_archive_; }
  const VriEntry& vri() const { return vri_; }

  // Long-term validation: validation_data.cpp

  /// Adds to the document security store what the chains of the signer and its time-stamps need.
  Status UpdateValidationData(bool& added) override;
  Status AddTimestamp(ByteString& signature) override;

 private:
  PdfDocument& pdf() const { return static_cast<PdfDocument&>(*document()); }
  std::string_view RangeDigestName() const override;
  CmsInput cms_input() const;
  Status FireError(Status code, std::string_view text) override;
  Status FireRecipientInfo(const CertificateId& recipient, std::string_view algorithm) override;
  Status SignData(const Certificate& certificate, std::string_view data, std::string_view hash_name,
                  bool use_pss, ByteString& signature) override;

  Status LoadKind();
  Status LoadCmsContents();
  Status CheckSigningCertificate(bool& matches);
  VerificationStatus VerifyDocumentTimestamp(std::string_view digest);
  VerificationStatus VerifyCms(std::string_view digest);

  Status WriteExtensions();
  Status GatherSignerData();
  ObjectArray<Certificate> CertificatesToEmbed();
  Status AddCadesAttributes(CmsEngine& cms);
  Status BuildCmsSignature(std::string_view digest, ByteString& signature);
  Status AddSignatureTimestamp(CmsEngine& cms);

  Status LoadDss(RevocationInfoArchive& archive);
  Status CollectSignerValidationData(const Certificate* signer, const RevocationInfoArchive& dss);
  Status ValidateSignerChain(const Certificate& certificate, const RevocationInfoArchive& dss);

  ValidatorSource& validators_;
  SignatureOptions options_;
  std::optional<HttpTimestampClient> timestamp_client_;
  RevocationInfoArchive known_archive_;
  /// The chains of the signer and its time-stamps, and what showed them valid.
  RevocationInfoArchive signer_archive_;

  /// Only a signature that was read without a fault can be valid.
  bool loaded_ = false;
  /// Contents holds nothing but zeros.
  bool is_placeholder_ = false;
  CmsEngine cms_;
  ObjectArray<LoadedTimestamp> signature_timestamps_;
  TimestampToken document_timestamp_;
  RevocationInfoArchive embedded_archive_;
  VriEntry vri_;
  VerificationStatus verification_status_ = VerificationStatus::kNotVerified;
};

/// Offers the CRLs and the successful OCSP responses.
void AddArchiveToValidator(const RevocationInfoArchive& archive, CertValidator& validator);

}  // namespace vellumark
