#include "validation/certificate_checks.h"

#include <algorithm>
#include <vector>

#include "certs/chain_helper.h"
#include "core/string_util.h"
#include "validation/crl/certificate_revocation_list.h"
#include "validation/crl_points.h"
#include "validation/errors.h"
#include "validation/ocsp/ocsp_client.h"
#include "validation/validation_types.h"
#include "x509/distinguished_name.h"

namespace vellumark::ValidationHelpers {
namespace {

Status Fail(ByteString& message, std::string_view text,
            Status code = error::kRevocationCheckFailed) {
  message = text;
  return code;
}

bool Fetch(PkiDownloader* downloader, const PkiRequest& request, ByteString& response) {
  ByteString error_text;
  return Download(downloader, request, response, error_text).ok();
}

std::optional<X509Certificate> FindIssuer(const X509Certificate& subject,
                                          const ObjectArray<Certificate>& chain) {
  for (const Certificate& link : chain) {
    if (link.X509() && CertChainHelper::IsIssuerOf(*link.X509(), subject)) return *link.X509();
  }
  return std::nullopt;
}

/// kUnreachable when the CRL could not be fetched, which a soft check may pass over.
constexpr Status kUnreachable = error::kRevocationCheckFailed;

/// What one distribution point gave.
struct PointOutcome {
  Status status;
  ByteString message;
  /// A server answered, or a CRL was found wanting: more than a soft check passes over.
  bool reached = false;
  bool revoked = false;
  /// The operation's budget kept the point from being asked.
  bool not_asked = false;
  /// Of a clean point, the reasons that its CRL covers.
  uint16_t reasons = 0;
};

PointOutcome CheckCrlAt(std::string_view url, const X509Certificate& subject,
                        const std::optional<X509Certificate>& issuer, PkiDownloader* downloader) {
  using Reading = CertificateRevocationList::Reading;
  const ByteString no_answer = Concat("Failed to get a valid response from the CRL server: ", url);
  ByteString der, error_text;
  bool budget_refused = false;
  if (!Download(downloader, {url}, der, error_text, budget_refused).ok()) {
    // The budget's text names the point and what ran out.
    if (budget_refused)
      return {kUnreachable, Concat("CRL check failed: ", error_text), false, false, true};
    // A server that TLS does not trust is no dead server: the user can do something about it.
    const ByteString refusal = downloader ? downloader->DescribeRefusedServer() : ByteString();
    return {kUnreachable, refusal.empty() ? no_answer : Concat(no_answer, " (", refusal, ")")};
  }
  SharedCrl crl;
  if (const Status status = CertificateRevocationList::Parse(std::move(der), crl); !status.ok()) {
    return {status, no_answer, true};
  }
  // The validator reads a CRL alike; only what is said of it differs.
  const DateTime now = DateTime::Now();
  const Reading reading = crl->Read(subject, issuer ? &*issuer : nullptr, url, {now, now, 0});
  switch (reading.kind) {
    case Reading::kNoIssuer:
    case Reading::kOtherIssuer:
    case Reading::kBadSignature:
      return {error::kRevocationCheckFailed,
              "Server CRL cert check failed: CRL signature doesn't match CA calculated.", true};
    case Reading::kOfCrlIssuer:
      return {error::kRevocationCheckFailed,
              Concat("Server CRL cert check failed: the CRL is ", crl->DescribeCrlIssuer(),
                     " cannot be validated without trust anchors."),
              true};
    case Reading::kUnusable:
      return {error::kRevocationCheckFailed,
              Concat("Server CRL cert check failed: ", reading.fault), true};
    case Reading::kListed:
      return {error::kRevocationCheckFailed,
              Concat("The certificate was revoked. The revocation date is: ",
                     reading.entry->GetFullDate()),
              true, true};
    case Reading::kClean:
      return {.reasons = reading.reasons};
    default:
      return {error::kRevocationCheckFailed, no_answer, true};
  }
}

/// The walk's answer of a point, for its order among the others.
CrlPoints::Answer AnswerOf(const PointOutcome& outcome) {
  if (outcome.revoked) return {chain_detail::kRevoked};
  if (outcome.status.ok()) return {0, outcome.reasons};
  if (outcome.reached) return {chain_detail::kRevocationCheckFailure};
  return {chain_detail::kRevocationCheckFailure | chain_detail::kRevocationUnavailable |
          (outcome.not_asked ? CrlPoints::kNotAsked : 0)};
}

/// A line for each point that decided nothing, in their order, and one for clean CRLs that lack
/// a reason: every one of them might have been the one that lists the certificate.
ByteString DescribeUndecided(std::span<const PointOutcome> points,
                             std::span<const CrlPoints::Answer> answers) {
  StringArray lines;
  for (const PointOutcome& point : points) {
    if (!point.status.ok() && lines.Find(point.message) < 0) lines.Append(point.message);
  }
  if (std::ranges::any_of(points, [](const PointOutcome& point) { return point.status.ok(); }) &&
      CrlPoints::LacksReasons(answers)) {
    lines.Append(Concat("CRL check failed: ", CrlPoints::kSomeReasonsText));
  }
  ByteString text;
  for (const std::string_view line : lines) {
    if (!text.empty()) text.Append("\n");
    text.Append(line);
  }
  return text;
}

Status AskResponder(const X509Certificate& subject, const X509Certificate& issuer,
                    PkiDownloader* downloader, bool report_failures, CheckOutcome& outcome) {
  OcspClient client(subject, issuer);
  const ByteString url = subject.GetOcspUrls();
  ByteString request, response;
  VM_TRY(client.BuildRequest(request));
  if (!Fetch(downloader, {url, OcspClient::kContentType, request, nullptr, OcspResponse::kMaxSize},
             response)) {
    outcome.message = Concat("Failed to get a valid response from the OCSP server: ", url);
    return report_failures ? error::kRevocationCheckFailed : Status::Ok();
  }
  if (const Status status = client.ParseResponse(response, DateTime::Now()); !status.ok()) {
    return Fail(outcome.message, client.error_text(), status);
  }

  const OcspSingleResponse& answer = client.answer();
  outcome.checked = answer.status != OcspCertStatus::kUnknown;
  if (answer.status == OcspCertStatus::kGood) return Status::Ok();
  outcome.message =
      answer.status == OcspCertStatus::kUnknown
          ? "Unknown certificate"
          : Concat("Certificate is revoked, RevocationTime: ", answer.GetRevocationTimeText(),
                   ", RevokeReason: ", answer.revocation_reason);
  return error::kOcspFailed;
}

}  // namespace

Status CheckCrl(const Certificate& certificate, const ObjectArray<Certificate>& chain,
                PkiDownloader* downloader, ByteString& message) {
  CheckOutcome outcome;
  const Status status = CheckCrl(certificate, chain, downloader, true, outcome);
  message = std::move(outcome.message);
  return status;
}

Status CheckCrl(const Certificate& certificate, const ObjectArray<Certificate>& chain,
                PkiDownloader* downloader, bool report_failures, CheckOutcome& outcome) {
  outcome = {};
  const StringList urls = certificate.GetCrlDistributionPointList();
  if (std::ranges::none_of(urls, CrlPoints::IsFetchable)) {
    outcome.message = "CRL check failed: CRL is not supported by the certificate.";
    return report_failures ? error::kRevocationCheckFailed : Status::Ok();
  }
  const X509Certificate& subject = *certificate.X509();
  const std::optional<X509Certificate> issuer = FindIssuer(subject, chain);
  std::vector<PointOutcome> points;
  std::vector<CrlPoints::Answer> answers;
  VM_TRY(CrlPoints::Walk(
      urls,
      {.ask =
           [&](std::string_view url, CrlPoints::Answer& answer) {
             answer = AnswerOf(points.emplace_back(CheckCrlAt(url, subject, issuer, downloader)));
             return Status::Ok();
           },
       // Nothing is fetched for them, as for a certificate that names only such points.
       .pass_over = [](std::span<const std::string_view>,
                       CrlPoints::Answer&) { return Status::Ok(); },
       .beyond_bound =
           [&](std::span<const std::string_view> beyond, CrlPoints::Answer&) {
             points.push_back({kUnreachable,
                               Concat("CRL check failed: the ", CrlPoints::BeyondBoundText(beyond)),
                               false, false, true});
             return Status::Ok();
           }},
      answers));

  // A listing at any point is the answer. Short of one, a CRL that cannot be trusted or used fails
  // the check, as it does where there is one point; then a point that cannot be reached or was not
  // asked, or clean CRLs that lack a reason, fail a check that reports failures, and a soft check
  // passes over them without taking the certificate as checked.
  const auto first = [&](auto&& is) { return std::ranges::find_if(points, is); };
  auto decisive = first([](const PointOutcome& point) { return point.revoked; });
  if (decisive == points.end()) {
    decisive = first([](const PointOutcome& point) { return point.reached && !point.status.ok(); });
  }
  if (decisive != points.end()) {
    outcome.message = std::move(decisive->message);
    return decisive->status;
  }
  const bool any_failed =
      std::ranges::any_of(points, [](const PointOutcome& point) { return !point.status.ok(); });
  if (CrlPoints::Combine(answers, /*require_all=*/false) == 0 && !(any_failed && report_failures)) {
    outcome.checked = true;
    return Status::Ok();
  }
  outcome.message = DescribeUndecided(points, answers);
  return report_failures ? kUnreachable : Status::Ok();
}

Status CheckCrlChain(const Certificate& certificate, const ObjectArray<Certificate>& chain,
                     PkiDownloader* downloader, bool report_failures, CheckOutcome& outcome) {
  VM_TRY(CheckCrl(certificate, chain, downloader, report_failures, outcome));
  for (const Certificate& link : chain) {
    const X509Certificate* x509 = link.X509();
    if (!x509 || x509->encoded == certificate.X509()->encoded ||
        X509Codec::NamesMatch(x509->tbs.issuer_encoded, x509->tbs.subject_encoded)) {
      continue;
    }
    CheckOutcome above;
    if (const Status status = CheckCrl(link, chain, downloader, false, above); !status.ok()) {
      outcome = std::move(above);
      return status;
    }
    if (!above.checked && outcome.checked) {
      outcome.checked = false;
      outcome.message = Concat("The revocation of ", x509->tbs.subject_text,
                               " could not be checked: ", above.message);
    }
  }
  return Status::Ok();
}

Status CheckOcsp(const Certificate& certificate, const ObjectArray<Certificate>& chain,
                 PkiDownloader* downloader, ByteString& message) {
  CheckOutcome outcome;
  const Status status = CheckOcsp(certificate, chain, downloader, true, outcome);
  message = std::move(outcome.message);
  return status;
}

Status CheckOcsp(const Certificate& certificate, const ObjectArray<Certificate>& chain,
                 PkiDownloader* downloader, bool report_failures, CheckOutcome& outcome) {
  outcome = {};
  const Status not_checked = report_failures ? error::kRevocationCheckFailed : Status::Ok();
  if (certificate.GetOcspUrl().empty()) {
    outcome.message = "OCSP check failed: OCSP is not supported by the certificate.";
    return not_checked;
  }
  const X509Certificate& subject = *certificate.X509();
  std::optional<X509Certificate> issuer = FindIssuer(subject, chain);
  if (const ByteString url = subject.GetCaIssuersUrls(); !issuer && !url.empty()) {
    ByteString data;
    if (!Fetch(downloader, {url}, data)) {
      outcome.message = Concat("Failed to get the Issuer from the url: ", url);
      return not_checked;
    }
    if (!FindIssuerInDownload(data, subject, issuer).ok()) {
      return Fail(outcome.message, "Failed to decode the Issuer certificate");
    }
  }
  if (!issuer) {
    outcome.message =
        Concat("Failed to find the Issuer of the certificate: ", subject.tbs.subject_text);
    return error::kRevocationCheckFailed;
  }
  return AskResponder(subject, *issuer, downloader, report_failures, outcome);
}

}  // namespace vellumark::ValidationHelpers
