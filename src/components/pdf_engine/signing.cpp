/*
 * Turns the engine's settings into signatures, time-stamps, updates and removals that are queued
 * on the open document. The public operations run inside WithDocument, which is told to save on
 * success. SignDocument first checks that earlier signatures permit the change, then fills a
 * handler with options, then a SignatureDictionary that refers to this handler, and hands the
 * dictionary to the document last. AddTimestamp reuses that path with two settings swapped for the
 * time of the call, and UpdateSignature may end in AddTimestamp. Some steps write defaults back
 * into settings_, and later steps read them there.
 */
#include "components/pdf_engine/engine_base.h"
#include "components/pdf_engine/pdfa.h"
#include "core/string_util.h"
#include "crypto/provider/hash_names.h"
#include "pdf/date.h"
#include "signatures/signature_policies.h"

namespace vellumark {
namespace {

constexpr std::string_view kBrazilianFilterName = "PBAD_PAdES";
constexpr int kHexTextEncoding = 2;
constexpr int kUpdateAddsSignatureTimestamp = 1;
// The bits of AddOutputIntents and of IncludeRevocationInfo.
constexpr int kIntentPdfa = 1, kIntentPdfx = 2;
// Bit 1 embeds revocation data if the signature ends up as kLegacy. Without it, bit 4 embeds the
// data whatever the kind. SignDocument reads them in that order, so with a value of 5 only bit 1
// decides.
constexpr int kRevocationByKind = 1, kRevocationInArchival = 4;

bool IsSupportedTimestampUrl(std::string_view url) {
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://") ||
         StartsWithNoCase(url, "virtual://");
}

bool IsLongTermProfile(int profile) { return profile == pfBaselineLT || profile == pfBaselineLTA; }

// Shared by new signatures and updates. The signature must have its handler by now, as a filter
// name is passed on to it.
void ApplyWriteOptions(const SigningSettings& s, SignatureDictionary& signature) {
  signature.options = s.signature_options;
  signature.hex_text_strings = s.text_obj_encoding == kHexTextEncoding;
  signature.extra_space = s.extra_space;
  if (!s.filter_name.empty()) signature.handler->SetFilterName(s.filter_name);
}

}  // namespace

Status PdfEngineBase::SetUpTimestampClient(PdfSignatureHandler& handler, std::string_view url) {
  // The old client goes first, so that an empty or unsupported URL leaves the handler with none
  // rather than with the one of an earlier call.
  handler.SetTimestampClient({});
  if (url.empty()) return Status::Ok();
  if (!IsSupportedTimestampUrl(url))
    return SetError(error::kIndexOutOfBounds, "Unsupported timestamp type.");

  const TimestampSettings& s = settings_.timestamp;
  HttpTimestampClient client(this, &downloader_);
  client.settings().url = url;
  const ByteString& hash_name =
      s.hash_algorithm.empty() ? settings_.signing.hash_algorithm : s.hash_algorithm;
  // The time-stamp's own hash setting wins over the one for signing. If both are empty, the client
  // keeps its default.
  if (!hash_name.empty()) client.settings().hash_algorithm = hash_name;
  if (!s.tls_cert_store.empty()) {
    Certificate identity;
    const Status status =
        identity.Load(s.tls_cert_store, s.tls_cert_store_password, s.tls_cert_subject,
                      static_cast<CertStoreTypes>(s.tls_cert_store_type));
    if (!status.ok()) return SetError(status, identity.last_error_text());
    client.SetClientCertificate(identity);
  }
  handler.SetTimestampClient(std::move(client));
  return Status::Ok();
}

// Applies the settings that new signatures and updates have in common. It has to run before the
// hash name is used, since it stores the default in an empty hash_algorithm and refuses an unknown
// one.
Status PdfEngineBase::ApplySignatureSettings(PdfSignatureHandler& handler) {
  SigningSettings& s = settings_.signing;
  if (s.hash_algorithm.empty()) s.hash_algorithm = SigningSettings().hash_algorithm;
  if (HashNames::GetHashAlgorithmId(s.hash_algorithm) == CryptoAlgorithmId::kUnknown)
    return SetError(error::kIndexOutOfBounds, "Unsupported HashAlgorithm.");

  const int policy = settings_.validation.policy;
  SignatureOptions& options = handler.options();
  options.compress_dss = s.compress_dss;
  options.extension_mode = s.extension_identifier_mode;
  options.ignore_timestamp_failure = settings_.timestamp.ignore_failure;
  options.custom_signed_attributes = s.custom_signed_attributes;
  // A first choice, by validation policy or long-term profile. When signing, ApplySignaturePolicy
  // runs later and may replace it; an update keeps it.
  options.collect_signer_data =
      (policy != vpNone && policy != vpFullNoRevocation) || IsLongTermProfile(s.profile);
  options.chain_errors_are_warnings = policy == vpNone;

  const CertificateList& known = settings_.validation.known_certs;
  handler.certificates().insert(handler.certificates().end(), known.begin(), known.end());
  // Revocation data already read from the document is offered to the handler.
  if (s.include_known_revocation_info) handler.known_archive().Merge(records_.revocation);
  document_->settings().assembly_options = s.assembly_options;
  return Status::Ok();
}

// Fits the handler to the baseline or custom profile and gives it a time-stamp client. It can
// change options.kind, so whatever depends on the kind has to be set afterwards.
Status PdfEngineBase::ApplySignaturePolicy(PdfSignatureHandler& handler) {
  SigningSettings& s = settings_.signing;
  SignatureOptions& options = handler.options();
  s.custom_profile.ToUpper();
  options.custom_profile = s.custom_profile;
  const ProfilePolicy* policy = ProfilePolicy::Find(s.custom_profile);

  // A range test, which relies on the baseline profiles being consecutive values from B to LTA.
  const bool is_baseline = s.profile >= pfBaselineB && s.profile <= pfBaselineLTA;
  if (is_baseline) {
    // The profile overrules the validation policy here. With policy vpFull, ApplySignatureSettings
    // has set this to true; baseline B turns it off again, while LT leaves it on.
    options.collect_signer_data = IsLongTermProfile(s.profile);
  } else if (policy && policy->level <= PolicyLevel::kTime) {
    options.collect_signer_data = false;
  }
  // Only kLegacy is raised. A document time-stamp keeps its kind even if a profile is set.
  if (options.kind == SignatureKind::kLegacy && (is_baseline || policy))
    options.kind = SignatureKind::kAdvanced;

  // A profile that needs a time gets the default URL if no server is set. Otherwise an empty
  // server goes on as an empty URL, and SetUpTimestampClient leaves the handler without a client.
  const bool needs_time =
      s.profile == pfBaselineT || (policy && policy->level >= PolicyLevel::kTime);
  const ByteString& server = settings_.timestamp.server;
  return SetUpTimestampClient(
      handler, server.empty() && needs_time ? TimestampClient::kDefaultUrl : server.view());
}

Status PdfEngineBase::FillSignatureDictionary(SignatureDictionary& signature) {
  const SigningSettings& s = settings_.signing;
  signature.signer_name = s.author_name;
  VM_TRY(PdfHelpers::ParsePdfDate(s.claimed_signing_time, signature.signing_time, this));
  // Zero milliseconds mean that no time was claimed, so the present is taken.
  if (signature.signing_time.millis == 0) signature.signing_time = DateTime::Now();
  signature.reason = s.reason;
  signature.contact_info = s.contact_info;
  signature.full_field_name = s.full_signature_name;
  signature.empty_field = s.type == stEmptyField;
  ApplyWriteOptions(s, signature);
  // The signer's name must be set before this call, because ChooseFont looks at its characters to
  // pick a font.
  VM_TRY(PrepareWidget(signature));
  // A negative index means that no existing field was chosen. Otherwise the signature goes into
  // that field.
  return s.field < 0 ? Status::Ok() : document_->ApplySignatureField(s.field, signature);
}

// ISO 32000-2, 12.8.2.2.2: under a certification with P 1 any change but validation data and
// document time-stamps invalidates it, so a signature, a field or a fill would break it unseen.
Status PdfEngineBase::CheckCertificationAllowsChanges() {
  for (int i = 0; i < document_->GetSignatureCount(); ++i) {
    const SignatureDictionary& signature = *document_->GetSignature(i);
    if (signature.applied && signature.HasDocMdpReference() &&
        signature.doc_mdp_permission == LockPermission::kNoChanges) {
      return SetError(error::kCertifiedWithoutChanges,
                      "The document is certified with no changes allowed: a change would break "
                      "the certification.");
    }
  }
  return Status::Ok();
}

namespace {

/// The name by which an error names a signature.
std::string_view SignatureName(const SignatureDictionary& signature) {
  return signature.full_field_name.empty() ? signature.field_name.view()
                                           : signature.full_field_name.view();
}

/// Whether `name` is a field that `listed` names, or lies below one (ISO 32000-1, 12.7.3.2: the
/// full name of a kid begins with its parent's and a point).
bool IsNamedBy(const StringArray& listed, std::string_view name) {
  // With "form" listed, "form" and "form.city" match but "formula" does not, as the character
  // after the prefix must be a point. The size test comes first and keeps that character within
  // the name.
  for (const std::string_view item : listed) {
    if (name == item ||
        (name.size() > item.size() && name.starts_with(item) && name[item.size()] == '.')) {
      return true;
    }
  }
  return false;
}

/// Whether the FieldMDP lock of the signature covers the field (ISO 32000-1, table 233).
bool Locks(const SignatureDictionary& signature, std::string_view name) {
  switch (signature.lock_action) {
    case LockAction::kAll:
      return true;
    case LockAction::kInclude:
      return IsNamedBy(signature.lock_fields, name);
    case LockAction::kExclude:
      // An exclude list names the fields that stay free, so the lock covers all others.
      return !IsNamedBy(signature.lock_fields, name);
    case LockAction::kNone:
      break;
  }
  return false;
}

}  // namespace

// ISO 32000-2, 12.8.2.4 and table 255: the fields that a signature's lock names may not change
// afterwards, and a lock with P 1 allows no change at all; a change would break it unseen.
Status PdfEngineBase::CheckLocksAllowChanges(const StringArray& changed_fields) {
  // Certification comes first, since it rules out a change whatever fields are named.
  VM_TRY(CheckCertificationAllowsChanges());
  for (int i = 0; i < document_->GetSignatureCount(); ++i) {
    const SignatureDictionary& signature = *document_->GetSignature(i);
    if (!signature.applied || signature.lock_action == LockAction::kNone) continue;
    // A lock of this sort refuses even an empty list of changed fields. Without it, an empty list
    // passes, as when a signature gets a new field.
    if (signature.field_lock_only && signature.lock_permission == LockPermission::kNoChanges) {
      return SetError(error::kCertifiedWithoutChanges,
                      Concat("The signature ", SignatureName(signature),
                             " allows no changes: a change would break it."));
    }
    for (const std::string_view name : changed_fields) {
      if (!Locks(signature, name)) continue;
      return SetError(error::kCertifiedWithoutChanges,
                      Concat("The field ", name, " is locked by the signature ",
                             SignatureName(signature), ": a change would break that signature."));
    }
  }
  return Status::Ok();
}

Status PdfEngineBase::SignDocument() {
  SigningSettings& s = settings_.signing;
  // Document time-stamps skip the checks, being among the changes that a certification with P 1
  // still allows.
  if (s.type != stDTS) {
    // Signing an empty field changes that field.
    StringArray changed;
    const SignatureField* field = nullptr;
    if (s.field >= 0 && document_->GetSignatureField(s.field, field).ok() && field)
      changed.Append(field->full_name.view());
    VM_TRY(CheckLocksAllowChanges(changed));
  }
  const auto remote = static_cast<DeferredMode>(s.remote_signature_method);
  // Three cases do without a certificate: a document time-stamp, an empty field, and a remote
  // signature whose whole CMS comes from outside.
  const bool needs_certificate =
      s.type != stDTS && s.type != stEmptyField && remote != DeferredMode::kWholeCms;
  if (needs_certificate && !s.signing_cert.X509())
    return SetError(error::kNoSigningCertificate, "SigningCert must be specified.");

  // Created only after the checks above, so that a refused request leaves no handler behind.
  PdfSignatureHandler& handler = CreateSignatureHandler();
  VM_TRY(ApplySignatureSettings(handler));
  // Tested before ApplySignaturePolicy, which could otherwise put the default URL in place of the
  // missing server.
  if (s.type == stDTS && settings_.timestamp.server.empty())
    return SetError(error::kIndexOutOfBounds, "No timestamp server specified.");
  handler.set_hash_name(
      HashNames::GetHashAlgorithmName(HashNames::GetHashAlgorithmId(s.hash_algorithm)));
  handler.set_deferred_mode(remote);
  // A copy, so that several signatures of one save can have several signers.
  if (s.signing_cert.X509()) handler.set_certificate(&signers_.emplace_back(s.signing_cert));

  SignatureOptions& options = handler.options();
  options.brazilian_sub_filter = s.filter_name == kBrazilianFilterName;
  // The type decides first, then the filter name. What is left starts as kLegacy, and
  // ApplySignaturePolicy turns it into kAdvanced if a baseline or known custom profile is set.
  options.kind = s.type == stDTS ? SignatureKind::kDocumentTimestamp
                 : s.type == stAdvanced || options.brazilian_sub_filter ? SignatureKind::kAdvanced
                                                                        : SignatureKind::kLegacy;
  options.detached = s.detached;
  options.use_pss = s.use_pss;
  options.signing_chain_mode = static_cast<SigningChainMode>(s.include_signing_chain);
  options.policy_id = s.policy_id;
  options.policy_hash = StringUtil::HexDecode(s.policy_hash);
  options.policy_hash_algorithm = s.policy_hash_algorithm;
  VM_TRY(ApplySignaturePolicy(handler));
  // Must follow ApplySignaturePolicy, which may just have changed the kind. With bit 1 set and a
  // baseline profile, the kind is no longer kLegacy and nothing is embedded by this option.
  options.embed_revocation_info = s.include_revocation_info & kRevocationByKind
                                      ? options.kind == SignatureKind::kLegacy
                                      : (s.include_revocation_info & kRevocationInArchival) != 0;

  SignatureDictionary signature(this);
  signature.document = document_.get();
  // ApplyWriteOptions reaches the handler through the signature, so this precedes
  // FillSignatureDictionary.
  signature.SetHandler(&handler);
  VM_TRY(FillSignatureDictionary(signature));
  // The document's PDF/A setting adds this intent even if its bit is not set. Both bits together,
  // a value of 3, add both intents.
  if (settings_.document.enforce_pdfa || (s.add_output_intents & kIntentPdfa))
    VM_TRY(AddOutputIntent("GTS_PDFA1", *document_));
  if (s.add_output_intents & kIntentPdfx) VM_TRY(AddOutputIntent("GTS_PDFX", *document_));
  // Queued last, after every step that can fail, so that an error leaves no half-filled signature
  // in the document.
  document_->AddSignature(std::move(signature));
  return Status::Ok();
}

// Puts a signature value made elsewhere, given as hex text, into the signature left open for it.
// The policy is applied again to that signature's handler, which gives it a new time-stamp client.
// The cast is unchecked, so a deferred signature must have a PdfSignatureHandler.
Status PdfEngineBase::CompleteRemoteSignature() {
  const SignatureDictionary* signature = document_->FindDeferredSignature();
  if (!signature) return SetError(error::kNoRemoteSignature, "Cannot find remote signature.");
  VM_TRY(ApplySignaturePolicy(static_cast<PdfSignatureHandler&>(*signature->handler)));
  document_->SetRemoteSignatureValue(
      StringUtil::HexDecode(settings_.signing.remote_signature_data));
  return Status::Ok();
}

Status PdfEngineBase::Sign() {
  // The time-stamp, the chains it validates and the validation data it gathers draw on one
  // deadline and one count of requests.
  const DownloadOperation operation(&downloader_);
  return WithDocument(Save::kOnSuccess, [this] {
    modified_ = true;
    // Remote signature data selects the second half of a deferred signature; without it a new
    // signature is begun.
    return settings_.signing.remote_signature_data.empty() ? SignDocument()
                                                           : CompleteRemoteSignature();
  });
}

Status PdfEngineBase::AddTimestamp() {
  const DownloadOperation operation(&downloader_);
  return WithDocument(Save::kOnSuccess, [this] {
    modified_ = true;
    // SignDocument reads both values from the settings, so they are swapped for this one call. The
    // status is held and returned only after both are restored, as an early return on failure
    // would leave the engine set to make invisible time-stamps.
    const int type = std::exchange(settings_.signing.type, stDTS);
    const bool invisible = std::exchange(settings_.widget.invisible, true);
    const Status status = SignDocument();
    settings_.signing.type = type;
    settings_.widget.invisible = invisible;
    return status;
  });
}

Status PdfEngineBase::UpdateSignature() {
  VM_TRY(CheckDocumentSigned());
  const SigningSettings& s = settings_.signing;
  // A negative index picks the last signature: with three in the document, index 2.
  SignatureDictionary* signature = document_->GetSignature(
      s.update_index < 0 ? document_->GetSignatureCount() - 1 : s.update_index);
  if (!signature) return IndexOutOfBounds();
  auto* handler = dynamic_cast<PdfSignatureHandler*>(signature->handler);
  if (!handler) return SetError(error::kCannotSignData, "Cannot update this type of signature.");
  modified_ = true;
  VM_TRY(ApplySignatureSettings(*handler));

  ByteString& server = settings_.timestamp.server;
  // The default is stored in the settings, not just used here, because AddTimestamp reads the
  // server from there and SignDocument refuses an empty one.
  if (s.profile == pfBaselineLTA && server.empty()) server = TimestampClient::kDefaultUrl;
  if (s.update_kind != kUpdateAddsSignatureTimestamp) {
    // Validation data goes in before the document time-stamp, so that the time-stamp covers it.
    VM_TRY(signature->AddValidationData());
    return server.empty() ? Status::Ok() : AddTimestamp();
  }

  if (server.empty()) return SetError(error::kNoTimestampServer, "No timestamp server specified.");
  // The signature value takes a first time-stamp only. One that already has any is refused before
  // the client is set up.
  if (!handler->signature_timestamps().empty()) {
    return SetError(error::kCannotSignData,
                    "Cannot update this type of signature. The timestamp is already present.");
  }
  VM_TRY(SetUpTimestampClient(*handler, server));
  ApplyWriteOptions(s, *signature);
  return signature->UpdateSignatureValue();
}

Status PdfEngineBase::Update() {
  const DownloadOperation operation(&downloader_);
  return WithDocument(Save::kOnSuccess, [this] { return UpdateSignature(); });
}

// Kinds other than 1 and 2 remove the field as well. A negative index removes all signatures; an
// index past the end is an error and does not mark the document as modified.
Status PdfEngineBase::Unsign(int index, int kind) {
  const UnsignKind removal = kind == 1   ? UnsignKind::kKeepField
                             : kind == 2 ? UnsignKind::kKeepAppearance
                                         : UnsignKind::kRemoveField;
  return WithDocument(Save::kOnSuccess, [&] {
    VM_TRY(CheckDocumentSigned());
    if (index >= document_->GetSignatureCount()) return IndexOutOfBounds();
    modified_ = true;
    // For the removal of all, the first signature is queued again and again. The loop ends because
    // a queued signature no longer counts in HasSignatures, which QueueUnsign has to ensure.
    if (index >= 0) return document_->QueueUnsign(index, removal);
    while (document_->HasSignatures()) VM_TRY(document_->QueueUnsign(0, removal));
    return Status::Ok();
  });
}

}  // namespace vellumark
