/*
 * Checks the signatures of the open document and writes the verdicts into the records that
 * BuildSignatureRecords made. For each signature, VerifySignature sets up the shared validator_,
 * checks the value, then the time-stamps, and last the signer's chain, because a proven time-stamp
 * helps to choose the moment at which the chain is judged. A bad signature is a verdict in its
 * record and not an error; an error status ends the whole run. PrepareChainValidator lends the
 * same validator_ to signing, with settings of its own.
 */
#include "asn1/der/oids.h"
#include "components/pdf_engine/engine_base.h"
#include "pdf/date.h"
#include "signatures/signature_policies.h"

namespace vellumark {
namespace {

/// The log level that tells of each time-stamp.
constexpr int kTimestampLogLevel = 2;

// Gives svrFailure if a check could not be carried out, and svrValid only if the value matches and
// the whole document is covered. A value that matches but leaves part of the document uncovered is
// therefore not valid.
SignatureValidationResults CheckSignatureValue(const SignatureDictionary& signature,
                                               const PdfSignatureHandler* handler) {
  bool matches = false, covered = false;
  if (!signature.Verify(/*skip_reference_digests=*/true, matches).ok() ||
      !signature.IsWholeDocumentCovered(covered).ok()) {
    return svrFailure;
  }
  if (matches && covered) return svrValid;
  return handler && handler->verification_status() == VerificationStatus::kSignerNotFound
             ? svrSignerNotFound
             : svrCorrupted;
}

/// The first of the moments that is known, else the present.
DateTime FirstKnown(std::initializer_list<DateTime> moments) {
  // Zero milliseconds stand for an unknown moment. The order of the list is the order of
  // preference.
  for (const DateTime moment : moments) {
    if (moment.millis != 0) return moment;
  }
  return DateTime::Now();
}

}  // namespace

// Starts validator_ afresh from the trust settings. The settings are replaced as a whole, so
// callers must make their own changes and add a document's certificates after this call, or they
// are lost.
void PdfEngineBase::ConfigureValidator(int policy) {
  constexpr int kCheckAnchorsToo = 1;
  const TrustSettings& s = settings_.validation;
  validator_.Reset();
  validator_.ClearBlockedCertificates();
  validator_.settings() = {.log_level = log_level(),
                           .revocation_check = s.revocation_check,
                           .validation_policy = policy,
                           .trust_sources = s.trust_sources,
                           .trusted_lists = s.trusted_lists,
                           .trusted_list_signing_certs = s.trusted_list_signing_certs,
                           .full_chain_validation = (s.flags & kCheckAnchorsToo) != 0,
                           .cache_revocation_info = s.cache_revocation_info,
                           .check_untrusted_revocation = s.check_untrusted_revocation,
                           .prefer_embedded_revocation_info = s.prefer_embedded_revocation_info,
                           .grace_period = s.grace_period,
                           .ocsp_hash_algorithm = s.ocsp_hash_algorithm};
  for (const Certificate& certificate : s.trusted_certs)
    validator_.AddTrustedCertificate(certificate);
  for (const Certificate& certificate : s.known_certs) validator_.AddKnownCertificate(certificate);
  validator_.AddBlockedCertificates({s.blocked_certs.begin(), s.blocked_certs.end()});
}

CertValidator& PdfEngineBase::PrepareChainValidator() {
  const ProfilePolicy* profile = ProfilePolicy::Find(settings_.signing.custom_profile);
  // A custom profile of level kArchive calls for full validation, whatever policy is set.
  ConfigureValidator(
      profile && profile->level == PolicyLevel::kArchive ? vpFull : settings_.validation.policy);
  // A signer gathers the revocation data of its own chain and its time-stamps' whatever anchors
  // the engine trusts: the data is for whoever verifies it later.
  validator_.settings().check_untrusted_revocation = true;
  return validator_;
}

// Adds to the configured validator what this document brings along: its revocation data, the
// handler's certificates and those of the DSS. They help to build and check chains, and are added
// as known certificates, not as trusted ones.
void PdfEngineBase::PrepareValidator(PublicKeySecurityHandler& handler) {
  ConfigureValidator(settings_.validation.policy);
  AddArchiveToValidator(records_.revocation, validator_);
  validator_.AddKnownCertificates(handler.certificates());
  validator_.AddKnownCertificates(records_.dss.certificates());
}

// RFC 3161 section 2.3. Without this, any signer with a good chain could vouch for a time.
bool PdfEngineBase::MayStamp(const Certificate& certificate) const {
  // Policy vpNone waives the test. Otherwise the certificate must list time-stamping among its
  // extended key usages.
  return settings_.validation.policy == vpNone ||
         StringList::Split(certificate.GetExtendedKeyUsage(), ", ").Find(oid::kTimeStamping) >= 0;
}

// Judges one token: its signature and imprint first, then the chain of its authority. `earliest`
// is carried from token to token and changes only for one that passes everything. Bad tokens
// return Ok with the verdict in the record.
Status PdfEngineBase::VerifyTimestamp(const PdfSignatureHandler& handler,
                                      const TimestampToken& token, TimestampRecord& record,
                                      DateTime asked, DateTime& earliest) {
  bool matches = false;
  DateTime time;
  // A token whose signature has an error skips the imprint check, so `matches` stays false and the
  // verdict is svrCorrupted. svrFailure is for a time or an imprint that could not be read.
  if (!token.GetGenTime(time).ok() || (token.GetSignatureError().ok() &&
                                       !handler.cms().CheckTimestampImprint(token, matches).ok())) {
    record.timestamp_validation_result = svrFailure;
    return Status::Ok();
  }
  record.timestamp_validation_result = matches ? svrValid : svrCorrupted;
  if (!matches) return Status::Ok();

  ChainVerdict outcome;
  ByteString text;
  // The chain is judged at the token's own time, then at the time asked for, and only without
  // either at the present.
  DateTime moment = FirstKnown({time, asked});
  VM_TRY(validator_.Validate(&token.GetTsaCertificate(), &token.GetCertificates(), moment, outcome,
                             text));
  const bool may_stamp = MayStamp(token.GetTsaCertificate());
  // An authority that may not stamp is invalid even with a good chain, and the added detail bit
  // tells why.
  record.chain_validation_result = may_stamp ? outcome.result : cvrInvalid;
  record.chain_validation_details =
      outcome.details | (may_stamp ? 0 : chain_detail::kPolicyViolated);
  if (record.chain_validation_result != cvrValid || time.millis == 0) return Status::Ok();
  // Of two proven times, 10:00 and 09:30, the earlier 09:30 remains, as the signature must have
  // existed by then.
  if (earliest.millis == 0 || time < earliest) earliest = time;
  return Status::Ok();
}

Status PdfEngineBase::VerifyTimestamps(const PdfSignatureHandler& handler, int index,
                                       DateTime asked, DateTime& earliest) {
  const ObjectArray<LoadedTimestamp>& loaded = handler.signature_timestamps();
  // Counts only the records of this signature. With two loaded tokens, positions 0 and 1 are
  // theirs, position 2 is the VRI time-stamp if there is one, and position 3 is an error.
  size_t position = 0;
  for (TimestampRecord& record : records_.timestamps) {
    if (record.signature_index != index) continue;
    // The records were made from the tokens, and from the time-stamp of the signature's VRI entry
    // after them: one more record than that belongs to no token.
    if (position > loaded.size() ||
        (position == loaded.size() && !handler.vri().timestamp.HasTstInfo())) {
      return SetError(error::kPdfInternal, "Inconsistent state.");
    }
    const LoadedTimestamp* own = position < loaded.size() ? &loaded[position] : nullptr;
    ++position;
    // A token without time-stamp info is only logged. Its record keeps the svrFailure that
    // AddTimestampRecord gave it.
    if (own && !own->token.HasTstInfo()) {
      VM_TRY(OnLog(kTimestampLogLevel, Concat("Failed to parse CMS timestamp. ", own->error_text),
                   "Timestamp"));
    } else {
      VM_TRY(VerifyTimestamp(handler, own ? own->token : handler.vri().timestamp, record, asked,
                             earliest));
    }
    if (log_level() >= kTimestampLogLevel) {
      VM_TRY(OnLog(kTimestampLogLevel, record.FormatLogLine(), "Timestamp"));
    }
  }
  return Status::Ok();
}

Status PdfEngineBase::VerifySignature(int index) {
  const SignatureDictionary& signature = *document_->GetSignature(index);
  SignatureRecord& record = records_.signatures[index];
  // Reset before anything can return, so that a signature that is skipped or has no usable handler
  // reads as unknown.
  record.validation_result = svrUnknown;
  record.validated_signing_time.Clear();
  auto* handler = dynamic_cast<PublicKeySecurityHandler*>(signature.handler);
  if (!handler) return Status::Ok();
  bool validate_signature = true, validate_chain = true;
  // The host may clear either flag through the pointers. Clearing the first skips the signature
  // altogether; clearing the second leaves the chain verdict of an earlier run as it was.
  Fire(*this, Event::kSignatureInfo, {index, &validate_signature, &validate_chain});
  if (!validate_signature) return Status::Ok();
  // A failure below must not leave an earlier verdict standing.
  if (validate_chain) {
    record.chain_validation_result = cvrUnknown;
    record.chain_validation_details = 0;
  }

  const auto* cms_handler = dynamic_cast<const PdfSignatureHandler*>(handler);
  // Comes before the time-stamps too, since their chains go through the same validator_.
  PrepareValidator(*handler);
  record.validation_result = CheckSignatureValue(signature, cms_handler);
  const Certificate* found = handler->GetSignerCertificate();
  // Without a signer this is an empty certificate, so the calls below always have one to work on.
  const Certificate signer = found ? *found : Certificate();

  DateTime asked, stamped;
  VM_TRY(PdfHelpers::ParsePdfDate(settings_.validation.time, asked, this));
  if (cms_handler) VM_TRY(VerifyTimestamps(*cms_handler, index, asked, stamped));
  DateTime validated = stamped;
  // Only a document time-stamp needs a certificate meant for time-stamping. Other signatures pass
  // here.
  const bool may_sign = record.signature_type != stDTS || MayStamp(signer);
  // A valid document time-stamp vouches for its own time, unless a time-stamp on it has already
  // proved one.
  if (record.signature_type == stDTS && record.validation_result == svrValid && may_sign &&
      validated.millis == 0) {
    VM_TRY(cms_handler->document_timestamp().GetGenTime(validated));
  }
  if (validated.millis != 0) record.validated_signing_time = validated.Format(kRecordTimePattern);

  if (validate_chain) {
    ChainVerdict outcome;
    ByteString text;
    // The time asked for wins, then the proven time. The signer's claimed time is used only if
    // both are unknown, as nothing backs it.
    DateTime moment = FirstKnown({asked, stamped, signature.signing_time});
    VM_TRY(validator_.Validate(&signer, nullptr, moment, outcome, text));
    record.chain_validation_result = may_sign ? outcome.result : cvrInvalid;
    record.chain_validation_details =
        outcome.details | (may_sign ? 0 : chain_detail::kPolicyViolated);
  }
  Fire(*this, Event::kSignatureProcessed,
       {index, record.validation_result, record.chain_validation_result,
        validate_chain ? record.chain_validation_details : 0});
  return Status::Ok();
}

Status PdfEngineBase::Verify() {
  // Every signature's chains and time-stamps draw on one deadline and one count of requests.
  const DownloadOperation operation(&downloader_);
  return WithDocument(Save::kNever, [this] {
    VM_TRY(CheckDocumentSigned());
    // VerifySignature uses the signature's number as an index into the records, so the list must
    // have an entry for each signature and each empty field, say 5 for 3 signatures and 2 fields.
    if (std::ssize(records_.signatures) !=
        document_->GetSignatureCount() + document_->GetSignatureFieldCount()) {
      return SetError(error::kPdfInternal, "Invalid signature count.");
    }
    for (int i = 0; i < document_->GetSignatureCount(); ++i) VM_TRY(VerifySignature(i));
    return Status::Ok();
  });
}

}  // namespace vellumark
