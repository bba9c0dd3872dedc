/*
 * Judges a chain link by link from the leaf upwards and turns the findings into one verdict.
 * Validate fixes the moment, has the trusted lists loaded and the chain built, and words the
 * outcome; ValidateChain locates the anchor, runs the path checks and then calls ValidateLink for
 * each link until one ends the walk. The checks OR their bits into `details`, from which the
 * result is derived, and the host may change a link's verdict before it counts. last_chain_,
 * path_findings_ and reaches_anchor_ carry state between the steps and must be set before the
 * links are judged.
 */
#include "asn1/der/oids.h"
#include "certs/chain_helper.h"
#include "certs/platform_security_bridge.h"
#include "core/configurable_object.h"
#include "validation/certificate_validator.h"

namespace vellumark {
namespace {

using namespace chain_detail;

using CertChainHelper::ContainsCertificate;

ByteString DescribeLinkVerdict(ChainVerdict verdict) {
  return Concat("ValidationResult: ", CertValidator::ResultText(verdict.result),
                ", ValidationDetails: ", CertValidator::DetailsText(verdict.details));
}

}  // namespace

// The order of the tests is the order of severity. kUnknownCa with kNotWithinValidity gives
// cvrInvalid, kUnknownCa with kRevocationUnavailable gives cvrCantBeEstablished, and kUnknownCa
// alone gives cvrValidButUntrusted.
int CertValidator::ResultFromDetails(int details) {
  constexpr int kFatal =
      kRevoked | kNotWithinValidity | kPolicyViolated | kBlocked | kGeneralFailure;
  if (details == 0) return cvrValid;
  if (details & kFatal) return cvrInvalid;
  if (details & kRevocationUnavailable) return cvrCantBeEstablished;
  // A bit that none of the tests names, such as kRevocationCheckFailure on its own, counts as
  // invalid.
  return details & kUnknownCa ? cvrValidButUntrusted : cvrInvalid;
}

int CertValidator::CombineResults(std::span<const ChainVerdict> verdicts) {
  // The first of these results that any link has decides, wherever the link stands: cvrValid,
  // cvrValidButUntrusted and cvrCantBeEstablished together give cvrCantBeEstablished.
  for (const int result : {cvrInvalid, cvrUnknown, cvrCantBeEstablished, cvrValidButUntrusted}) {
    if (std::ranges::count(verdicts, result, &ChainVerdict::result) > 0) return result;
  }
  // The host may have set a result outside the list above. It must not pass for valid, so the
  // first such value is returned as it is.
  for (const ChainVerdict& verdict : verdicts) {
    if (verdict.result != cvrValid) return verdict.result;
  }
  return cvrValid;
}

Status CertValidator::Validate(const Certificate* certificate,
                               const ObjectArray<Certificate>* extra, DateTime& moment,
                               ChainVerdict& verdict, ByteString& error_text) {
  verdict = {};
  // Without a certificate the verdict stays at its initial value, and neither `moment` nor
  // `error_text` is touched.
  if (!certificate) return Status::Ok();
  if (moment.millis == 0) moment = DateTime::Now();
  // The path search and the date checks read the member, so it has to be set before the chain is
  // built.
  moment_ = moment;
  const ByteString description = DescribeCertificate(*certificate);
  VM_TRY(Log(1, Concat("Starting validation of certificate ", description,
                       " with validation moment ", FormatMoment())));
  VM_TRY(LogSettings());
  // The downloads of this validation, unless an operation of the engine holds them already.
  const DownloadOperation operation(downloader_);
  // The certificate may be one of the last chain, so that stays alive until the end.
  const ObjectArray<Certificate> previous_chain = std::move(last_chain_);
  ForgetLastValidation();
  // A failure here leaves the method as a Status, without a verdict or a report, unlike a failure
  // of the chain below.
  VM_TRY(GatherTrustedListCertificates(*certificate));

  if (const Status status = BuildAndValidateChain(*certificate, extra, verdict); !status.ok()) {
    const bool interrupted = status == error::kInterrupted;
    // An error in building or judging the chain becomes a verdict and the method returns Ok; an
    // interruption gets a verdict too but is also passed on as a Status.
    verdict = {interrupted ? cvrCantBeEstablished : cvrInvalid, kGeneralFailure};
    const std::string_view cause = owner() ? owner()->last_error_text().view() : "";
    VM_TRY(ReportFailure(description, Concat(". Error code: ", status.code(), ", Error: ", cause),
                         error_text));
    return interrupted ? SetError(status, "Interrupted.") : Status::Ok();
  }
  // The verdict keeps its initial value and OnError is not called; the caller learns from the text
  // that nothing was judged.
  if (settings_.validation_policy == vpNone) {
    error_text = "No chain validation is attempted at all.";
    return Log(1, error_text);
  }

  ByteString outcome =
      Concat(". Result: ", ResultText(verdict.result), ". Details: ", DetailsText(verdict.details));
  VM_TRY(Log(1, Concat("Finished validation of certificate ", description, outcome)));
  if (verdict.result == cvrValid) return Status::Ok();
  // Added after the log line was written, so the collected revocation findings appear in the error
  // text but not in that line.
  if (!inner_error_.empty()) outcome.Append(Concat(". Inner error: ", inner_error_));
  return ReportFailure(description, outcome, error_text);
}

Status CertValidator::ReportFailure(std::string_view description, std::string_view reason,
                                    ByteString& error_text) const {
  // Once revocation data was sought, the text names the certificate that it was last sought for,
  // which may be an issuer further up and not the one being validated.
  error_text =
      Concat("Failed to verify certificate chain for certificate ",
             revocation_subject_.empty() ? description : revocation_subject_.view(), reason);
  return callbacks_ ? callbacks_->OnError(error::kChainValidationFailed, error_text) : Status::Ok();
}

Status CertValidator::BuildAndValidateChain(const Certificate& certificate,
                                            const ObjectArray<Certificate>* extra,
                                            ChainVerdict& verdict) {
  VM_TRY(BuildChain(certificate, extra, last_chain_));
  if (settings_.validation_policy == vpNone) {
    // The host still sees each certificate of the chain, but what it makes of the verdict is
    // dropped.
    for (const Certificate& link : last_chain_) {
      ChainVerdict unjudged;
      VM_TRY(FireChainCertificate(link, unjudged));
    }
    return Status::Ok();
  }
  // ValidateChain takes size() - 1 as a position, so an empty chain must not reach it.
  if (last_chain_.empty()) {
    verdict = {cvrInvalid, kGeneralFailure};
    return Status::Ok();
  }

  // Starts with one verdict per link. ValidateChain cuts the list short after a trusted link, but
  // leaves the verdicts above a revoked, expired or blocked one at their initial value.
  ObjectArray<ChainVerdict> verdicts(last_chain_.size());
  VM_TRY(LogDetail("Starting chain validation."));
  VM_TRY(ValidateChain(verdicts));
  VM_TRY(LogDetail("Finished chain validation."));
  VM_TRY(LogChainDetails(verdicts));
  verdict.result = CombineResults(verdicts);
  // The details are the union over all links, while the result is the worst one: a valid leaf
  // under a root with kUnknownCa gives cvrValidButUntrusted with kUnknownCa.
  for (const ChainVerdict& link : verdicts) verdict.details |= link.details;
  return Status::Ok();
}

Status CertValidator::ValidateChain(ObjectArray<ChainVerdict>& verdicts) {
  // The path checks run from the anchor down, RFC 5280 section 6.1, and are reported with the
  // CA checks of each certificate.
  PointerList<const X509Certificate> path;
  size_t anchor = last_chain_.size() - 1;
  for (const Certificate& link : last_chain_) path.push_back(link.X509());
  // Stays true under vpFullNoTrust, where no anchor is asked for, so that revocation data may
  // still be downloaded.
  reaches_anchor_ = true;
  if (settings_.validation_policy != vpFullNoTrust) {
    const PlatformSecurityBridge::Roots roots = UsesSystemStores() ? GetSystemRoots() : nullptr;
    const auto found = std::ranges::find_if(
        path, [&](const X509Certificate* link) { return IsTrustAnchor(*link, roots.get()); });
    // The nearest anchor to the leaf counts: in a chain of four whose third certificate is
    // trusted, `anchor` becomes 2. Without one it stays at the last position.
    if (found != path.end()) anchor = static_cast<size_t>(found - path.begin());
    reaches_anchor_ = found != path.end();
  }
  // Has to precede the loop, because ValidateLink reads the findings by position through
  // ReportPathFindings.
  path_findings_ = CheckCertificationPath(path, anchor, {});

  for (size_t i = 0; i < verdicts.size(); ++i) {
    const ByteString description = DescribeCertificate(last_chain_[i]);
    VM_TRY(LogDetail(Concat("Starting validation of certificate ", description, " (", i + 1, " of ",
                            verdicts.size(), ')')));
    ChainVerdict& verdict = verdicts[i];
    bool trusted = false;
    VM_TRY(ValidateLink(i, verdict, trusted));
    // Copied before the host is asked, to tell afterwards whether it changed anything. The host's
    // version is the one that counts, also for the tests below that end the walk.
    const ChainVerdict own = verdict;
    VM_TRY(FireChainCertificate(last_chain_[i], verdict));
    if (verdict != own) {
      VM_TRY(LogDetail(Concat("Chain validation result was modified by the user. From ",
                              DescribeLinkVerdict(own), " to ", DescribeLinkVerdict(verdict))));
    }
    VM_TRY(LogDetail(Concat("Finished checking certificate ", description, " with ",
                            DescribeLinkVerdict(verdict))));

    if (i + 1 == verdicts.size()) break;
    // Resizing removes the links above from the combined result and from the log of details. A
    // trusted link with a violated constraint does not end the walk here.
    if (trusted && verdict.details == 0 && !settings_.full_chain_validation) {
      verdicts.resize(i + 1);
      return LogDetail(
          "This certificate is trusted and valid. Skipping the remaining certificates in the "
          "chain.");
    }
    // Other faults, such as kPolicyViolated, let the walk go on, so that the findings of the
    // issuers are collected as well.
    if (verdict.details & (kRevoked | kNotWithinValidity | kBlocked)) {
      return LogDetail(
          "Will stop processing the remaining certificates in the chain because this certificate "
          "is revoked, expired, or blocked.");
    }
  }
  return Status::Ok();
}

Status CertValidator::ValidateLink(size_t position, ChainVerdict& verdict, bool& trusted) {
  const X509Certificate& certificate = *last_chain_[position].X509();
  const bool blocked = ContainsCertificate(blocked_, certificate);
  if (blocked) {
    verdict = {cvrInvalid, kBlocked};
    VM_TRY(LogDetail("This certificate is blocked."));
    // Without relaxed_checks the block is the whole verdict. With them the other checks still run
    // and add their bits to kBlocked, and the result stays cvrInvalid.
    if (!settings_.relaxed_checks) {
      return LogDetail("Revocation checks will not occur because the skip flag is true.");
    }
  }
  // Under vpFullNoTrust `trusted` stays false for every link, so each one gets the full set of
  // checks.
  if (settings_.validation_policy != vpFullNoTrust) VM_TRY(CheckTrust(certificate, trusted));
  // No trust source clears a block: a blocked certificate never validates.
  if (blocked) trusted = false;
  if (trusted && !settings_.full_chain_validation) {
    // Trust takes the anchor's dates and revocation on faith, not a constraint that it does not
    // say how to keep: an unknown critical extension or one that does not parse.
    int details = 0;
    VM_TRY(ReportPathFindings(position, details));
    verdict = {ResultFromDetails(details), details};
    return LogDetail("Revocation checks will not occur because this certificate is trusted.");
  }

  int details = blocked ? kBlocked : 0;
  const bool is_last = position + 1 == last_chain_.size();
  // A missing anchor is charged to the last certificate alone; a link below it is merely untrusted
  // so far, as trust may still be found further up.
  if (!trusted && is_last) VM_TRY(CheckUntrustedRoot(certificate, details));
  if (!trusted) VM_TRY(CheckValidityPeriod(certificate, details));
  // The leaf has to be fit for signing and the certificates above it for issuing, so each link
  // gets one of these two checks.
  if (position > 0) VM_TRY(CheckCaConstraints(certificate, details));
  if (position == 0) VM_TRY(CheckSigningKeyUsage(certificate, details));
  VM_TRY(ReportPathFindings(position, details));
  if (settings_.validation_policy == vpFullNoRevocation) {
    VM_TRY(LogDetail(
        "Revocation checks will not occur because ValidationPolicy is set to vpFullNoRevocation."));
  } else {
    // A chain that reaches no anchor is judged on the revocation data at hand, the document's
    // among it, but fetches none: nothing fetched could make it trusted, and its sources are
    // whoever made it. Data that it lacks, or that proves nothing, would have had to be fetched,
    // so it leaves nothing unknown and fails nothing: such a chain is untrusted at best.
    downloads_allowed_ = reaches_anchor_ || settings_.check_untrusted_revocation;
    const X509Certificate* issuer = is_last ? nullptr : last_chain_[position + 1].X509();
    VM_TRY(CheckRevocation({certificate, issuer}, details));
    // A link with kUnknownCa and kRevocationUnavailable thus ends as cvrValidButUntrusted instead
    // of cvrCantBeEstablished. kRevoked is not masked, so data at hand that shows a revocation
    // still makes the link invalid.
    if (!downloads_allowed_ && (details & kRevocationUnavailable)) {
      details &= ~(kRevocationUnavailable | kRevocationCheckFailure);
    }
    downloads_allowed_ = true;
  }
  // The result is derived before the bit is removed, so a link whose only finding is
  // kRevocationUnavailable gets cvrCantBeEstablished with details of 0.
  verdict = {ResultFromDetails(details), details & ~kRevocationUnavailable};
  return Status::Ok();
}

Status CertValidator::CheckTrust(const X509Certificate& certificate, bool& trusted) const {
  // Sets `trusted` but does not clear it, so the caller passes in false. Each source is asked even
  // after a hit, and a certificate found in two of them is logged twice.
  const auto look_in = [&](bool found, std::string_view where) {
    if (!found) return Status::Ok();
    trusted = true;
    return LogDetail(where);
  };
  VM_TRY(look_in(ContainsCertificate(trusted_, certificate),
                 "This certificate was found in TrustedCerts."));
  VM_TRY(look_in(ContainsCertificate(trusted_list_certificates_, certificate),
                 "This certificate was found in a Trusted List."));
  if (!UsesSystemStores()) return Status::Ok();
  return look_in(GetSystemRoots()->Contains(certificate),
                 "This certificate was found in system Trusted Root Certification Authorities.");
}

// Being treated as trusted here means just that kUnknownCa is not set. The caller's `trusted`
// stays false, so the dates and, where the policy asks for it, revocation are still checked.
Status CertValidator::CheckUntrustedRoot(const X509Certificate& certificate, int& details) const {
  if (settings_.validation_policy == vpFullNoTrust) {
    return LogDetail(
        "This certificate is treated as trusted because ValidationPolicy is set to vpFullNoTrust.");
  }
  if (settings_.implicitly_trust_self_signed &&
      CertChainHelper::IsIssuerOf(certificate, certificate)) {
    return LogDetail(
        "This certificate is treated as trusted because ImplicitlyTrustSelfSignedCertificates is "
        "true.");
  }
  details |= kUnknownCa;
  return LogDetail("This certificate is not trusted by the trust provider.");
}

// The moment is cut down to its second, so a certificate that ends at 12:00:00 still passes at
// 12:00:00.700.
Status CertValidator::CheckValidityPeriod(const X509Certificate& certificate, int& details) const {
  // Certificates count in whole seconds, and the last one is theirs.
  const DateTime second{moment_.millis - moment_.millis % DateTime::kSecond};
  if (CertChainHelper::CheckValidityAt(certificate, second) == Validity::kValid) {
    return LogDetail("This certificate is within its validity period.");
  }
  details |= kNotWithinValidity;
  return LogDetail("This certificate is not within its validity period.");
}

// Version 3 is encoded as 2. An older CA certificate has no basic constraints to show and is
// therefore a violation unless relaxed_checks excuses it.
Status CertValidator::CheckCaConstraints(const X509Certificate& certificate, int& details) const {
  // RFC 5280 section 6.1.4 (k) asks it of version 3 certificates only.
  const bool asked = certificate.tbs.version >= 2 || !settings_.relaxed_checks;
  if (asked && !CertChainHelper::GetBasicConstraints(certificate).ca) {
    details |= kPolicyViolated;
    VM_TRY(LogDetail("This certificate cannot be used as a CA. Basic constraints are violated."));
  }
  // RFC 5280 section 4.2.1.3: without a keyUsage, the key may be used for anything.
  if (certificate.FindExtension(oid::kKeyUsage) &&
      !(certificate.GetKeyUsage() & key_usage::kCertificateSigning)) {
    details |= kPolicyViolated;
    VM_TRY(LogDetail("This certificate does not contain the required key usage CertSigning."));
  }
  // None of the checks that ValidateLink makes earlier sets kPolicyViolated, so the bit speaks for
  // this method. ReportPathFindings can set it and therefore runs afterwards.
  return details & kPolicyViolated ? Status::Ok() : LogDetail("The CA constraints are valid.");
}

// Every chain that the validator judges is that of a signer: of a document, a time-stamp or an
// OCSP response.
Status CertValidator::CheckSigningKeyUsage(const X509Certificate& certificate, int& details) const {
  if (KeyUsageAllowsSigning(certificate)) return Status::Ok();
  details |= kPolicyViolated;
  return LogDetail("The key usage of this certificate allows no digital signature.");
}

Status CertValidator::ReportPathFindings(size_t position, int& details) const {
  if (position >= path_findings_.size()) return Status::Ok();
  const PathFinding& finding = path_findings_[position];
  if (finding.violated) details |= kPolicyViolated;
  // The messages are logged whether or not the finding is a violation.
  for (const std::string_view message : finding.messages) VM_TRY(LogDetail(message));
  return Status::Ok();
}

Status CertValidator::FireChainCertificate(const Certificate& certificate,
                                           ChainVerdict& verdict) const {
  // Without callbacks the verdict stands as it was. Otherwise the status is the host's, and one
  // other than Ok ends the validation.
  if (!callbacks_) return Status::Ok();
  return callbacks_->OnChainCertificate({certificate.GetPem(), certificate.X509()->tbs.subject_text,
                                         certificate.GetIssuer(), FormatMoment()},
                                        verdict.result, verdict.details);
}

Status CertValidator::LogChainDetails(std::span<const ChainVerdict> verdicts) const {
  if (!IsVerbose()) return Status::Ok();
  ByteString text = "Certificate chain validation details: ";
  // Bounded by the verdicts, which can be fewer than the links of last_chain_ after a trusted
  // link; positions agree in both because the list is cut at its end.
  for (size_t i = 0; i < verdicts.size(); ++i) {
    text.Append(
        Concat("\n\t", DescribeCertificate(last_chain_[i]), ": ", ResultText(verdicts[i].result)));
    if (verdicts[i].details != 0) {
      text.Append(Concat(", ValidationDetails: ", DetailsText(verdicts[i].details)));
    }
  }
  return LogDetail(text);
}

}  // namespace vellumark
