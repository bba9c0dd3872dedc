#include "validation/certificate_checks.h"

#include "certs/chain_helper.h"
#include "core/string_util.h"
#include "validation/crl/certificate_revocation_list.h"
#include "validation/errors.h"
#include "validation/ocsp/ocsp_client.h"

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

/// The distribution points of one certificate that are tried.
constexpr size_t kMaxCrlPoints = 2;

/// kUnreachable when the CRL could not be fetched, which a soft check may pass over.
constexpr Status kUnreachable = error::kRevocationCheckFailed;

Status CheckCrlAt(std::string_view url, const X509Certificate& subject,
                  const std::optional<X509Certificate>& issuer, PkiDownloader* downloader,
                  ByteString& message, bool& reached) {
  const ByteString no_answer = Concat("Failed to get a valid response from the CRL server: ", url);
  ByteString der;
  reached = Fetch(downloader, {url}, der);
  if (!reached) return Fail(message, no_answer, kUnreachable);
  SharedCrl crl;
  if (const Status status = CertificateRevocationList::Parse(std::move(der), crl); !status.ok()) {
    return Fail(message, no_answer, status);
  }
  // A CA whose key may not sign CRLs vouches for none, whatever its signature says.
  if (!issuer || !CertChainHelper::NamesEqual(crl->issuer, issuer->tbs.subject_text) ||
      !crl->IsSignedBy(*issuer) || !CertificateRevocationList::MaySignCrls(*issuer)) {
    return Fail(message,
                "Server CRL cert check failed: CRL signature doesn't match CA calculated.");
  }
  if (const auto entry = crl->Find(subject)) {
    return Fail(message, Concat("The certificate was revoked. The revocation date is: ",
                                entry->GetFullDate()));
  }
  const DateTime now = DateTime::Now();
  if (crl->IsStaleAt(now) || IsFromTheFuture(crl->this_update, now, now, 0) ||
      !crl->Covers(subject)) {
    return Fail(message, no_answer);
  }
  return Status::Ok();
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
  StringArray urls;
  for (const std::string_view url : certificate.GetCrlDistributionPointList()) {
    if (StartsWithNoCase(url, "http://")) urls.Append(url);
  }
  if (urls.empty()) {
    outcome.message = "CRL check failed: CRL is not supported by the certificate.";
    return report_failures ? error::kRevocationCheckFailed : Status::Ok();
  }
  const X509Certificate& subject = *certificate.X509();
  const std::optional<X509Certificate> issuer = FindIssuer(subject, chain);
  // The points are tried in order until one answers, kMaxCrlPoints of them at most: a CRL that one
  // point serves settles the question, and a certificate may name any number of points.
  ByteString unreachable;
  size_t tried = 0;
  for (const std::string_view url : urls) {
    if (tried++ == kMaxCrlPoints) break;
    bool reached = true;
    const Status status = CheckCrlAt(url, subject, issuer, downloader, outcome.message, reached);
    if (status.ok()) {
      outcome.checked = true;
      return status;
    }
    if (reached) return status;
    unreachable = std::move(outcome.message);
    outcome.message.Clear();
  }
  outcome.message = std::move(unreachable);
  return report_failures ? kUnreachable : Status::Ok();
}

Status CheckCrlChain(const Certificate& certificate, const ObjectArray<Certificate>& chain,
                     PkiDownloader* downloader, bool report_failures, CheckOutcome& outcome) {
  VM_TRY(CheckCrl(certificate, chain, downloader, report_failures, outcome));
  for (const Certificate& link : chain) {
    const X509Certificate* x509 = link.X509();
    if (!x509 || x509->encoded == certificate.X509()->encoded ||
        CertChainHelper::NamesEqual(x509->tbs.issuer_text, x509->tbs.subject_text)) {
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
