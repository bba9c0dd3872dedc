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

Status CheckCrlAt(std::string_view url, const X509Certificate& subject,
                  const std::optional<X509Certificate>& issuer, PkiDownloader* downloader,
                  ByteString& message) {
  const ByteString no_answer = Concat("Failed to get a valid response from the CRL server: ", url);
  ByteString der;
  if (!Fetch(downloader, {url}, der)) return Fail(message, no_answer);
  SharedCrl crl;
  if (const Status status = CertificateRevocationList::Parse(std::move(der), crl); !status.ok()) {
    return Fail(message, no_answer, status);
  }
  if (!issuer || !CertChainHelper::NamesEqual(crl->issuer, issuer->tbs.subject_text) ||
      !crl->IsSignedBy(*issuer)) {
    return Fail(message,
                "Server CRL cert check failed: CRL signature doesn't match CA calculated.");
  }
  if (const auto* entry = crl->Find(subject)) {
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
                    PkiDownloader* downloader, ByteString& message) {
  OcspClient client(subject, issuer);
  const ByteString url = subject.GetOcspUrls();
  ByteString request, response;
  VM_TRY(client.BuildRequest(request));
  if (!Fetch(downloader, {url, OcspClient::kContentType, request}, response)) {
    return Fail(message, Concat("Failed to get a valid response from the OCSP server: ", url));
  }
  if (const Status status = client.ParseResponse(response, DateTime::Now()); !status.ok()) {
    return Fail(message, client.error_text(), status);
  }

  const OcspSingleResponse& answer = client.answer();
  if (answer.status == OcspCertStatus::kGood) return Status::Ok();
  message = answer.status == OcspCertStatus::kUnknown
                ? "Unknown certificate"
                : Concat("Certificate is revoked, RevocationTime: ", answer.GetRevocationTimeText(),
                         ", RevokeReason: ", answer.revocation_reason);
  return error::kOcspFailed;
}

}  // namespace

Status CheckCrl(const Certificate& certificate, const ObjectArray<Certificate>& chain,
                PkiDownloader* downloader, ByteString& message) {
  message.Clear();
  StringArray urls;
  for (const std::string_view url : certificate.GetCrlDistributionPointList()) {
    if (StartsWithNoCase(url, "http://")) urls.Append(url);
  }
  if (urls.empty()) {
    return Fail(message, "CRL check failed: CRL is not supported by the certificate.");
  }
  const X509Certificate& subject = *certificate.X509();
  const std::optional<X509Certificate> issuer = FindIssuer(subject, chain);
  for (const std::string_view url : urls) {
    VM_TRY(CheckCrlAt(url, subject, issuer, downloader, message));
  }
  return Status::Ok();
}

Status CheckOcsp(const Certificate& certificate, const ObjectArray<Certificate>& chain,
                 PkiDownloader* downloader, ByteString& message) {
  message.Clear();
  if (certificate.GetOcspUrl().empty()) {
    return Fail(message, "OCSP check failed: OCSP is not supported by the certificate.");
  }
  const X509Certificate& subject = *certificate.X509();
  std::optional<X509Certificate> issuer = FindIssuer(subject, chain);
  if (const ByteString url = subject.GetCaIssuersUrls(); !issuer && !url.empty()) {
    ByteString data;
    if (!Fetch(downloader, {url}, data)) {
      return Fail(message, Concat("Failed to get the Issuer from the url: ", url));
    }
    if (!FindIssuerInDownload(data, subject, issuer).ok()) {
      return Fail(message, "Failed to decode the Issuer certificate");
    }
  }
  if (!issuer) {
    message = Concat("Failed to find the Issuer of the certificate: ", subject.tbs.subject_text);
    return error::kRevocationCheckFailed;
  }
  return AskResponder(subject, *issuer, downloader, message);
}

}  // namespace vellumark::ValidationHelpers
