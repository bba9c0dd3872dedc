#include "certs/chain_helper.h"
#include "core/date_time.h"
#include "validation/certificate_validator.h"
#include "validation/crl/certificate_revocation_list.h"
#include "validation/crl/crl_cache.h"
#include "validation/crl_points.h"

namespace vellumark {
namespace {

using namespace chain_detail;

/// Where a CRL came from when the certificate names no endpoint, in the place of a URL.
constexpr std::string_view kCrlAtHand = "(a CRL of the issuer at hand)";

/// The chain's issuer, or the certificate itself when it is self-signed and the last.
const X509Certificate* CrlSignerOf(const X509Certificate& certificate,
                                   const X509Certificate* issuer) {
  if (issuer) return issuer;
  return CertChainHelper::IsIssuerOf(certificate, certificate) ? &certificate : nullptr;
}

ByteString NoAnswerFrom(std::string_view url) {
  return Concat("Failed to get a valid response from the CRL endpoint: ", url);
}

}  // namespace

Status CertValidator::CheckCrl(const RevocationQuery& query, bool require_all, Findings& findings) {
  const StringList urls = StringList::Split(query.certificate.GetCrlDistributionPoints(), ", ",
                                            {.skip_empty = true, .trim_blanks = true});
  // A CRL at hand of the certificate's issuer and scope answers for it without an endpoint: RFC
  // 5280 section 6.3 asks only that the CRL cover the certificate.
  // Only a CRL that proves something counts here, as the certificate asks for none.
  SharedCrl at_hand;
  if (urls.empty()) VM_TRY(FindEmbeddedCrl(query.certificate, at_hand));
  if (const X509Certificate* signer = CrlSignerOf(query.certificate, query.issuer);
      at_hand &&
      (!signer || !at_hand->IsSignedBy(*signer) || !at_hand->FindFault(*signer).empty())) {
    at_hand = nullptr;
  }
  if (urls.empty() && !at_hand) {
    return LogDetail("Skipping revocation check via CRL because no endpoint is present.");
  }
  VM_TRY(LogDetail("Starting revocation check via CRL."));
  revocation_subject_ = DescribeCertificate(query.certificate);

  // The CRL at hand answers as one more point would.
  std::vector<int> answers;
  if (at_hand) {
    int details = 0;
    VM_TRY(LogDetail(Concat("Found embedded CRL for the certificate ", revocation_subject_)));
    VM_TRY(CheckObtainedCrl(query, at_hand, kCrlAtHand, /*may_cache=*/false, details));
    answers.push_back(details);
  }
  // A CRL of the document answers every point alike, as CheckCrlEndpoint has it, so it answers
  // too for the points that are not fetched: nothing is downloaded for it.
  const auto answer_at_hand = [&](std::string_view url, int& details, bool& answered) {
    SharedCrl crl;
    VM_TRY(FindEmbeddedCrl(query.certificate, crl));
    answered = crl != nullptr;
    if (!answered) return Status::Ok();
    details = 0;
    VM_TRY(LogDetail(Concat("Found embedded CRL for the certificate ", revocation_subject_)));
    return CheckObtainedCrl(query, crl, url, /*may_cache=*/false, details);
  };
  VM_TRY(CrlPoints::Walk(urls,
                         {.ask =
                              [&](std::string_view url, int& details) {
                                VM_TRY(LogDetail(Concat("Starting CRL check from endpoint ", url)));
                                return CheckCrlEndpoint(query, url, details);
                              },
                          .pass_over =
                              [&](std::span<const std::string_view> points, int& details) {
                                bool answered = false;
                                VM_TRY(answer_at_hand(points.front(), details, answered));
                                return answered ? Status::Ok()
                                                : AddFinding(CrlPoints::PassedOverText(points));
                              },
                          .beyond_bound =
                              [&](std::span<const std::string_view> points, int& details) {
                                bool answered = false;
                                VM_TRY(answer_at_hand(points.front(), details, answered));
                                if (answered) return Status::Ok();
                                const ByteString text =
                                    Concat("The ", CrlPoints::BeyondBoundText(points));
                                // Nothing would be downloaded for them anyway.
                                return downloads_allowed_ ? AddFinding(text) : LogDetail(text);
                              }},
                         answers));

  const int combined = CrlPoints::Combine(answers, require_all);
  findings = combined;
  if (downloads_allowed_ && !(combined & kRevoked) && CrlPoints::AnyNotAsked(answers)) {
    VM_TRY(AddFinding(
        "Revocation could not be established from CRLs alone: a CRL endpoint that was not asked "
        "might list the certificate."));
  }
  if (!require_all && combined == kRevoked) {
    return LogDetail("Finished CRL check with result: revoked.");
  }
  if (!require_all && combined == 0) {
    return LogDetail("Finished CRL check with result: not revoked.");
  }
  return LogDetail(Concat("Finished CRL check with result: ", combined));
}

Status CertValidator::CheckCrlEndpoint(const RevocationQuery& query, std::string_view url,
                                       int& details) {
  const X509Certificate& certificate = query.certificate;
  const X509Certificate* signer = CrlSignerOf(certificate, query.issuer);

  SharedCrl crl;
  VM_TRY(FindEmbeddedCrl(certificate, crl));
  const bool is_embedded = crl != nullptr;
  if (is_embedded) {
    VM_TRY(LogDetail(Concat("Found embedded CRL for the certificate ", revocation_subject_)));
  } else if (settings_.revocation_check == rcAnyCRLOrOCSP && !certificate.GetOcspUrls().empty() &&
             FindEmbeddedOcspResponse(query)) {
    VM_TRY(LogDetail(Concat("Found embedded OCSP response for the certificate ",
                            revocation_subject_, ". Skipping CRL and using OCSP.")));
    return AddUnavailable(NoAnswerFrom(url), Status::Ok(), "", details);
  }

  const bool use_cache = !is_embedded && signer && settings_.cache_revocation_info;
  const SharedCrl cached = use_cache ? CrlCache::Find(url, *signer) : nullptr;
  if (cached && !cached->IsStaleAt(moment_) && cached->FindFault(*signer).empty()) {
    VM_TRY(LogDetail(Concat("Found cached CRL ", url)));
    VM_TRY(LogDetail("Finished obtaining CRL."));
    return JudgeCrl(certificate, cached, url, details);
  }

  if (!is_embedded) VM_TRY(DownloadCrl(url, crl, details));
  if (!crl) {
    // A stale CRL clears nothing, but what it lists still counts.
    const bool is_listed = cached && cached->Find(certificate).has_value();
    return is_listed ? JudgeCrl(certificate, cached, url, details) : Status::Ok();
  }
  VM_TRY(LogDetail("Finished obtaining CRL."));
  return CheckObtainedCrl(query, crl, url, use_cache, details);
}

Status CertValidator::CheckObtainedCrl(const RevocationQuery& query, const SharedCrl& crl,
                                       std::string_view url, bool may_cache, int& details) {
  const X509Certificate& certificate = query.certificate;
  const X509Certificate* signer = CrlSignerOf(certificate, query.issuer);
  if (!signer) {
    details |= kRevocationCheckFailure;
    return AddFinding(Concat("Failed to find issuer certificate ", revocation_subject_));
  }
  if (!crl->IsSignedBy(*signer)) {
    details |= kRevocationCheckFailure;
    return AddFinding(Concat("Invalid signature over the CRL from endpoint: ", url));
  }
  // Such a CRL is as good as none, whatever it lists.
  if (const std::string_view fault = crl->FindFault(*signer); !fault.empty()) {
    return AddUnavailable(Concat("Unusable CRL from endpoint: ", url, ". ", fault), Status::Ok(),
                          "", details);
  }
  if (may_cache && crl->Covers(certificate)) CrlCache::Store(url, crl, *signer);
  return JudgeCrl(certificate, crl, url, details);
}

Status CertValidator::DownloadCrl(std::string_view url, SharedCrl& crl, int& details) {
  if (!downloads_allowed_) return SkipDownload(url, details);
  VM_TRY(LogDetail(Concat("Could not find cached CRL ", url, " for the certificate ",
                          revocation_subject_, ". Downloading CRL from ", url)));
  ByteString der, error_text;
  bool budget_refused = false;
  Status status = Download(downloader_, {url}, der, error_text, budget_refused);
  if (status.ok()) {
    VM_TRY(LogDetail("CRL download complete."));
    status = CertificateRevocationList::Parse(std::move(der), crl);
    error_text = "The response is not a CRL.";
  }
  if (status.ok()) return status;
  if (budget_refused) details |= CrlPoints::kNotAsked;
  return AddUnavailable(NoAnswerFrom(url), status, error_text, details);
}

Status CertValidator::JudgeCrl(const X509Certificate& certificate, const SharedCrl& crl,
                               std::string_view url, int& details) {
  if (const std::optional<CertificateRevocationList::Entry> entry = crl->Find(certificate)) {
    DateTime date;
    if (!DateTime::ParseAsn1Time(entry->GetFullDate(), false, date).ok()) {
      details |= kGeneralFailure;
      return AddFinding(Concat("Failed to process the CRL endpoint: \"", url,
                               "\". Error: Unsupported ASN.1 Time string: ", entry->date));
    }
    if (date <= moment_) {
      details |= kRevoked;
      ValidationHelpers::AppendUnique(used_crls_, crl);
      return AddFinding(
          Concat("\nThe certificate was revoked. The revocation date is: ", entry->date));
    }
    VM_TRY(LogDetail(Concat("\nThe CRL shows the certificate was revoked at ", entry->date,
                            " but it is not revoked at the specific time point ", FormatMoment(),
                            '.')));
  }

  // Whoever sits on the wire can serve any CRL that the CA ever signed.
  const bool is_stale =
      crl->IsStaleAt(moment_) ||
      IsFromTheFuture(crl->this_update, moment_, DateTime::Now(), settings_.grace_period);
  if (is_stale) VM_TRY(LogDetail("CRL was found but is expired."));
  if (is_stale || !crl->Covers(certificate)) {
    return AddUnavailable(NoAnswerFrom(url), Status::Ok(), "", details);
  }
  ValidationHelpers::AppendUnique(used_crls_, crl);
  return Status::Ok();
}

Status CertValidator::FindEmbeddedCrl(const X509Certificate& certificate, SharedCrl& newest) const {
  if (!settings_.prefer_embedded_revocation_info) return Status::Ok();
  for (const SharedCrl& crl : crls_) {
    if (!crl->next_update ||
        !CertChainHelper::NamesEqual(crl->issuer, certificate.tbs.issuer_text) ||
        !crl->Covers(certificate)) {
      continue;
    }
    if (crl->IsStaleAt(moment_) ||
        IsFromTheFuture(crl->this_update, moment_, DateTime::Now(), settings_.grace_period)) {
      VM_TRY(LogDetail("CRL was found but is expired."));
    } else if (!newest || crl->this_update > newest->this_update) {
      newest = crl;
    }
  }
  return Status::Ok();
}

}  // namespace vellumark
