/*
 * Loads an existing signature from its dictionary and verifies it against a document digest.
 * Loading parses Contents into cms_, takes the kind from the sub-filter, and then reads the VRI
 * entry and what the CMS embeds; loaded_ becomes true after the last step succeeds.
 * VerifySignature depends on that flag, chooses its check by kind, and leaves the outcome in
 * verification_status_ as well as in its output.
 */
#include "signatures/signature_handler.h"

#include <algorithm>

#include "core/number_util.h"
#include "crypto/provider/hash_names.h"
#include "signatures/sub_filters.h"

namespace vellumark {
namespace {

// Loading accepts just the names in this table, so a new sub-filter needs a row here. SubFilterFor
// makes the reverse choice when a signature is written.
constexpr struct SubFilter {
  std::string_view name;
  SignatureKind kind;
} kSubFilters[] = {
    {sub_filter_name::kPkcs7Detached, SignatureKind::kLegacy},
    {sub_filter_name::kPkcs7Sha1, SignatureKind::kLegacy},
    {sub_filter_name::kCades, SignatureKind::kAdvanced},
    {sub_filter_name::kBrazilianPades, SignatureKind::kAdvanced},
    {sub_filter_name::kDocumentTimestamp, SignatureKind::kDocumentTimestamp},
};

/// The code under which the Error event reports a signature that does not verify.
constexpr Status kMismatchEvent = error::kNoRemoteSignature;

}  // namespace

PdfSignatureHandler::PdfSignatureHandler(ConfigurableObject* owner, ValidatorSource& validators)
    : PublicKeySecurityHandler(owner, HandlerKind::kSignature),
      validators_(validators),
      known_archive_(owner),
      signer_archive_(owner),
      cms_(owner),
      document_timestamp_(owner),
      embedded_archive_(owner),
      vri_(owner) {
  cms_.SetEventListener(this);
}

bool PdfSignatureHandler::IsSupportedSubFilter(std::string_view sub_filter) {
  return std::ranges::count(kSubFilters, sub_filter, &SubFilter::name) > 0;
}

void PdfSignatureHandler::SetEngineCallbacks(EngineCallbacks* callbacks) {
  PublicKeySecurityHandler::SetEngineCallbacks(callbacks);
  // An archive member added to the handler must join this list to receive the callbacks.
  for (RevocationInfoArchive* archive :
       {&known_archive_, &signer_archive_, &embedded_archive_, &vri_.archive}) {
    archive->SetCallbacks(callbacks);
  }
}

Status PdfSignatureHandler::FireError(Status code, std::string_view text) {
  // Without callbacks an event counts as accepted. Otherwise the callback's status is returned,
  // and the caller decides whether it stops the work.
  return callbacks() ? callbacks()->OnError(code, text) : Status::Ok();
}

Status PdfSignatureHandler::FireRecipientInfo(const CertificateId& recipient,
                                              std::string_view algorithm) {
  return callbacks() ? callbacks()->OnRecipientLookup(recipient, algorithm) : Status::Ok();
}

CmsInput PdfSignatureHandler::cms_input() const {
  // In a legacy signature that is not detached, the range digest is itself the signed content;
  // elsewhere it is the digest the CMS refers to.
  return options_.kind == SignatureKind::kLegacy && !options_.detached ? CmsInput::kContent
                                                                       : CmsInput::kDigest;
}

std::string_view PdfSignatureHandler::RangeDigestName() const {
  // For embedded content the ranges are hashed with SHA1, even if the signer's hash_name() is
  // another.
  return cms_input() == CmsInput::kContent ? "SHA1" : hash_name().view();
}

Status PdfSignatureHandler::LoadKind() {
  const auto* row = std::ranges::find(kSubFilters, sub_filter().view(), &SubFilter::name);
  if (row == std::end(kSubFilters)) return RefuseSubFilter();
  options_.kind = row->kind;
  options_.detached = row->name != sub_filter_name::kPkcs7Sha1;
  if (options_.kind != SignatureKind::kDocumentTimestamp) {
    set_hash_name(HashNames::GetHashAlgorithmName(cms_.GetSignerHashAlgorithmId()));
    return Status::Ok();
  }
  // Contents is parsed once more as a token, since the hash needed is that of its message imprint,
  // which VerifyDocumentTimestamp compares with the document digest.
  VM_TRY(document_timestamp_.Parse(cms_.GetEncoded()));
  // Going from name to identifier and back yields the name in the spelling of HashNames.
  set_hash_name(HashNames::GetHashAlgorithmName(
      HashNames::GetHashAlgorithmId(document_timestamp_.GetHashAlgorithm())));
  return Status::Ok();
}

Status PdfSignatureHandler::LoadCmsContents() {
  VM_TRY(cms_.CollectAllCertificates(certificates()));
  for (const std::string_view der : cms_.GetSignatureTimestampTokens()) {
    signature_timestamps_.push_back({TimestampToken(owner())});
    LoadedTimestamp& timestamp = signature_timestamps_.back();
    // A token that cannot be parsed keeps its place with an error text and does not make the load
    // fail.
    if (!timestamp.token.Parse(der).ok()) timestamp.error_text = LastErrorText();
  }
  VM_TRY(cms_.ReadArchival(embedded_archive_));
  // Legacy signatures contribute the archival attribute alone; the other kinds add the CMS
  // certificates and two further sources of revocation data.
  if (options_.kind == SignatureKind::kLegacy) return Status::Ok();

  for (const Certificate& certificate : certificates())
    embedded_archive_.AddCertificate(certificate);
  VM_TRY(cms_.ReadSignedDataRevocationInfo(embedded_archive_));
  return cms_.ReadRevocationValues(embedded_archive_);
}

Status PdfSignatureHandler::LoadSignatureDictionary(PdfDictionary& signature, ReferenceKind kind) {
  // Cleared first, so that a load which fails midway leaves VerifySignature with nothing to
  // verify.
  loaded_ = false;
  cms_.Reset();
  signature_timestamps_.clear();
  embedded_archive_.Clear();
  VM_TRY(PublicKeySecurityHandler::LoadSignatureDictionary(signature, kind));

  ByteString contents;
  VM_TRY(signature.RequireString("Contents", contents));
  // Contents of nothing but zeros is reserved space. This is noted before parsing, so
  // DetectDeferredMode can rely on it even if the parse fails.
  is_placeholder_ = StripLeadingZeros(contents).empty();
  VM_TRY(cms_.Parse(contents));
  VM_TRY(LoadKind());
  // The key is hashed from the encoded CMS rather than from Contents, whose trailing padding would
  // change it.
  VM_TRY(LoadVriEntry(pdf(), ComputeVriKey(cms_.GetEncoded()), vri_));
  VM_TRY(LoadCmsContents());
  loaded_ = true;
  return Status::Ok();
}

// Returns null after firing the event, so callers must test the result.
const Certificate* PdfSignatureHandler::GetSignerCertificate() {
  const Certificate* signer = nullptr;
  if (cms_.GetSignerCertificate(signer).ok()) return signer;
  FireError(error::kBadPkcs7, "Failed to parse signer certificate from CMS.").Ignore();
  return nullptr;
}

// The token must be soundly signed and its imprint must equal the digest. An unequal imprint gives
// kMismatch without an event.
VerificationStatus PdfSignatureHandler::VerifyDocumentTimestamp(std::string_view digest) {
  if (!document_timestamp_.GetSignatureError().ok()) {
    FireError(kMismatchEvent, document_timestamp_.GetSignatureErrorText()).Ignore();
    return VerificationStatus::kMismatch;
  }
  return document_timestamp_.GetMessageImprint() == digest ? VerificationStatus::kValid
                                                           : VerificationStatus::kMismatch;
}

// A failure returns the status of the callback. If that is an error, VerifySignature stops at
// kNotVerified; if it is Ok, it goes on to kSignerNotFound.
Status PdfSignatureHandler::CheckSigningCertificate(bool& matches) {
  matches = false;
  const Certificate* signer = GetSignerCertificate();
  if (!signer)
    return FireError(error::kNoSigningCertificate, "Cannot find CMS signer certificate.");
  VM_TRY(cms_.CheckSigningCertificate(*signer, matches));
  return matches ? Status::Ok()
                 : FireError(error::kBadRevocationInfo, "Bad signing certificate attribute.");
}

VerificationStatus PdfSignatureHandler::VerifyCms(std::string_view digest) {
  const Status status = cms_.Verify(digest, cms_.GetEncoded(), cms_input());
  if (status.ok()) return VerificationStatus::kValid;

  // The error text is read before anything else can replace it; the signature and digest follow in
  // hexadecimal for whoever handles the event.
  ByteString report = Concat(LastErrorText(), "\nSignature:");
  report.AppendHex(cms_.GetEncoded());
  report.Append("\nHash:");
  report.AppendHex(digest);
  FireError(kMismatchEvent, report).Ignore();
  if (status == error::kNoSignerCertificate) return VerificationStatus::kSignerNotFound;
  return status == error::kCmsVerificationFailed ? VerificationStatus::kMismatch
                                                 : VerificationStatus::kFailure;
}

Status PdfSignatureHandler::VerifySignature(std::string_view digest, bool& valid) {
  valid = false;
  verification_status_ = VerificationStatus::kNotVerified;
  // A signature that was not loaded is no error: valid is false and the status remains
  // kNotVerified.
  if (!loaded_) return Status::Ok();

  // Starts as true because the signing certificate attribute is checked for advanced signatures
  // only.
  bool names_signer = true;
  if (options_.kind == SignatureKind::kAdvanced) VM_TRY(CheckSigningCertificate(names_signer));
  if (!names_signer) {
    verification_status_ = VerificationStatus::kSignerNotFound;
  } else if (options_.kind == SignatureKind::kDocumentTimestamp) {
    verification_status_ = VerifyDocumentTimestamp(digest);
  } else {
    verification_status_ = VerifyCms(digest);
  }
  valid = verification_status_ == VerificationStatus::kValid;
  return Status::Ok();
}

}  // namespace vellumark
