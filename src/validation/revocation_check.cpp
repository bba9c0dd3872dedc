/*
 * Runs the CRL and OCSP checks that the settings ask for and merges their results, and gives those
 * checks their ways to record a finding. Each check fills its own Findings, and CheckRevocation
 * decides from the first whether the second is needed. AddFinding writes to the error text and the
 * log, SkipDownload to the log alone.
 */
#include "validation/certificate_validator.h"

namespace vellumark {
namespace {

// A skipped check settles nothing, nor does one that merely failed; kRevoked settles the matter
// even beside other bits.
bool IsConclusive(std::optional<int> findings) {
  return findings && (*findings == 0 || (*findings & chain_detail::kRevoked));
}

}  // namespace

Status CertValidator::CheckRevocation(const RevocationQuery& query, int& details) {
  // The second check counts in place of the first, but only if it had somewhere to look.
  Findings first, second;
  switch (settings_.revocation_check) {
    case rcAllCRL:
    case rcAnyCRL:
      VM_TRY(CheckCrl(query, settings_.revocation_check == rcAllCRL, first));
      break;
    case rcAllOCSP:
    case rcAnyOCSP:
      VM_TRY(CheckOcsp(query, first));
      break;
    case rcAllCRLAndOCSP:
      VM_TRY(CheckCrl(query, /*require_all=*/true, first));
      // A skipped CRL check counts as 0 here, so OCSP is still asked. Any CRL finding makes asking
      // needless, as both sources must be satisfied.
      if (first.value_or(0) == 0) VM_TRY(CheckOcsp(query, second));
      break;
    case rcAnyCRLOrOCSP:
      VM_TRY(CheckCrl(query, /*require_all=*/false, first));
      if (!IsConclusive(first)) VM_TRY(CheckOcsp(query, second));
      break;
    default:
      if (query.certificate.GetOcspUrls().empty()) {
        VM_TRY(LogDetail("Skipping revocation check via OCSP because no endpoint is present."));
      } else {
        VM_TRY(CheckOcsp(query, first));
        // The noCheck extension, which spares the CRL too.
        if (!first) break;
      }
      if (!IsConclusive(first)) VM_TRY(CheckCrl(query, /*require_all=*/false, second));
  }
  // The second result replaces the first: a failed OCSP check followed by a CRL check with 0 adds
  // nothing to `details`. If both were skipped, 0 is added too.
  details |= second.value_or(first.value_or(0));
  return Status::Ok();
}

Status CertValidator::AddFinding(std::string_view message, std::string_view ending) {
  inner_error_.Append(Concat(message, ending));
  return LogDetail(message);
}

Status CertValidator::AddUnavailable(std::string_view message, Status cause,
                                     std::string_view cause_text, int& details) {
  // Tested before any bit is set, because an interrupt ends the operation and says nothing about
  // the source.
  if (cause == error::kInterrupted) return SetError(cause, cause_text);
  details |= chain_detail::kRevocationCheckFailure | chain_detail::kRevocationUnavailable;
  if (cause_text.empty()) return AddFinding(message);
  return AddFinding(Concat(message, " Error: ", cause.code(), ", ", cause_text));
}

Status CertValidator::SkipDownload(std::string_view url, int& details) const {
  details |= chain_detail::kRevocationUnavailable;
  return LogDetail(
      Concat("Not downloading from ", url, " because the chain does not reach a trust anchor."));
}

}  // namespace vellumark
