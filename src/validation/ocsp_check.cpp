/*
 * Finds out by OCSP whether one certificate is revoked, leaving the verdict as bits in an integer
 * and as text in the validator. CheckOcsp makes sure that an endpoint and an issuer are known.
 * AskResponder then takes a response from the embedded ones, the shared store or the network, in
 * that order, and JudgeOcspResponse reads the answer in it. A source that gives nothing sets a bit
 * in `details` and lets the validation go on, while an error status ends it. revocation_subject_
 * has to be set before the helpers run, as their messages quote it.
 */
#include "certs/chain_helper.h"
#include "validation/certificate_validator.h"
#include "validation/ocsp/ocsp_client.h"
#include "validation/ocsp/ocsp_response_store.h"

namespace vellumark {
namespace {

using namespace chain_detail;

// Shared by three outcomes: an embedded CRL taken instead, a failed download, and a body that is
// not an OCSP response.
ByteString NoAnswerFrom(std::string_view url) {
  return Concat("Failed to get a valid response from the OCSP endpoint \"", url, "\".");
}

}  // namespace

Status CertValidator::CheckOcsp(const RevocationQuery& query, Findings& findings) {
  const X509Certificate& certificate = query.certificate;
  // This return and the next leave `findings` without a value, which CheckRevocation tells apart
  // from 0: no value means that the check was skipped, 0 that it ran and found nothing wrong.
  if (CertChainHelper::HasOcspNoCheck(certificate)) {
    return LogDetail(
        "Skipping revocation check via OCSP because the noCheck extension is present.");
  }
  const ByteString url = certificate.GetOcspUrls();
  if (url.empty()) {
    return LogDetail("Skipping revocation check via OCSP because no endpoint is present.");
  }
  VM_TRY(LogDetail("Starting revocation check via OCSP."));
  revocation_subject_ = DescribeCertificate(certificate);

  // From here on the check counts as made. The helpers set their bits through this reference into
  // the optional, so `findings` must not be reset while they run.
  int& details = findings.emplace(0);
  if (query.issuer) return AskResponder(query, url, details);
  std::optional<X509Certificate> issuer;
  VM_TRY(FetchIssuerCertificate(certificate, issuer, details));
  // Without an issuer there is nothing to ask, and FetchIssuerCertificate has already put the
  // reason into `details`. The query borrows the local `issuer`, so it must not outlive this call.
  return issuer ? AskResponder({certificate, &*issuer}, url, details) : Status::Ok();
}

// Returns OK with `issuer` still empty when the certificate could not be had, after setting a bit
// in `details`; the caller has to test `issuer` and not only the status.
Status CertValidator::FetchIssuerCertificate(const X509Certificate& certificate,
                                             std::optional<X509Certificate>& issuer, int& details) {
  if (const ByteString url = certificate.GetCaIssuersUrls(); !url.empty()) {
    if (!downloads_allowed_) return SkipDownload(url, details);
    VM_TRY(LogDetail("Starting download of OCSP issuer certificate."));
    VM_TRY(LogDetail(
        Concat("OCSP response is signed with a dedicated certificate. Downloading from ", url)));
    ByteString data, error_text;
    const Status status = Download(downloader_, {url}, data, error_text);
    // An empty body holds no certificate, so it counts as unavailable even after a successful
    // download. If there is no error text either, AddUnavailable leaves the error code out of the
    // message.
    if (!status.ok() || data.empty()) {
      return AddUnavailable(Concat("\nFailed to get issuer response from the URL \"", url, "\"."),
                            status, error_text, details);
    }
    VM_TRY(LogDetail("Finished downloading OCSP issuer certificate."));
    // The status is turned into a finding, so an unreadable download does not end the validation.
    // A download that was read but held no issuer falls through to the last finding below.
    if (!FindIssuerInDownload(data, certificate, issuer).ok()) {
      details |= kRevocationCheckFailure;
      return AddFinding("\nFailed to decode issuer certificate.");
    }
  }
  if (issuer) return Status::Ok();
  details |= kRevocationCheckFailure;
  return AddFinding(Concat("Failed to find issuer certificate ", revocation_subject_));
}

// Needs a query with an issuer, since the steps below dereference it unchecked; CheckOcsp sees to
// that.
Status CertValidator::AskResponder(const RevocationQuery& query, std::string_view url,
                                   int& details) {
  VM_TRY(LogDetail("Starting OCSP request."));
  SharedOcspResponse response;
  bool use_crl = false;
  VM_TRY(FindStoredOcspResponse(query, url, response, use_crl));
  // The embedded CRL is not judged here. Reporting the responder as unavailable leaves a finding
  // that is neither 0 nor kRevoked, which makes CheckRevocation go on to CheckCrl. The OK status
  // and empty text keep an error code out of the message.
  if (use_crl) return AddUnavailable(NoAnswerFrom(url), Status::Ok(), "", details);
  if (response) {
    VM_TRY(LogDetail("Finished sending OCSP request."));
  } else {
    VM_TRY(DownloadOcspResponse(query, url, response, details));
  }
  // A null response at this point means that DownloadOcspResponse has recorded the reason in
  // `details`.
  return response ? JudgeOcspResponse(query, response, details) : Status::Ok();
}

// The issuer is tested because the query for FindInList holds it by reference. Null means that the
// setting is off, the issuer is unknown or no response fits.
SharedOcspResponse CertValidator::FindEmbeddedOcspResponse(const RevocationQuery& query) const {
  if (!settings_.prefer_embedded_revocation_info || !query.issuer) return nullptr;
  return OcspResponseStore::FindInList(
      ocsp_responses_, {query.certificate, *query.issuer, known_, moment_, settings_.grace_period,
                        settings_.relaxed_checks});
}

// Looks in order of preference: an embedded response, an embedded CRL where the settings allow
// one, then the shared store. If `response` is null and `use_crl` false after success, the caller
// has to download.
Status CertValidator::FindStoredOcspResponse(const RevocationQuery& query, std::string_view url,
                                             SharedOcspResponse& response, bool& use_crl) const {
  response = FindEmbeddedOcspResponse(query);
  if (response) {
    return LogDetail(
        Concat("Found embedded OCSP response for the certificate ", revocation_subject_));
  }
  // Only this mode may trade OCSP for a CRL, and only for a certificate that names distribution
  // points. The CRL found serves just to set `use_crl`.
  if (settings_.revocation_check == rcAnyOCSPOrCRL &&
      !query.certificate.GetCrlDistributionPoints().empty()) {
    SharedCrl crl;
    VM_TRY(FindEmbeddedCrl(query.certificate, crl));
    use_crl = crl != nullptr;
  }
  if (use_crl) {
    return LogDetail(Concat("Found embedded CRL for the certificate ", revocation_subject_,
                            ". Skipping OCSP and using CRL."));
  }
  if (!settings_.cache_revocation_info) return Status::Ok();
  // The URL alone does not identify a response, as one responder may answer for many certificates,
  // so the subject and issuer go along in the query.
  response = OcspResponseStore::Find(url, {query.certificate, *query.issuer, known_, moment_,
                                           settings_.grace_period, settings_.relaxed_checks});
  if (!response) return Status::Ok();
  return LogDetail(Concat("Found cached OCSP response for the certificate ", revocation_subject_));
}

// Sets `response` only after the client has accepted the answer. Otherwise it stays null, with a
// bit in `details` or an error status to say why.
Status CertValidator::DownloadOcspResponse(const RevocationQuery& query, std::string_view url,
                                           SharedOcspResponse& response, int& details) {
  if (!downloads_allowed_) return SkipDownload(url, details);
  OcspClient client(query.certificate, *query.issuer);
  client.set_tolerant(settings_.relaxed_checks);
  if (!settings_.ocsp_hash_algorithm.empty())
    client.SetHashAlgorithm(settings_.ocsp_hash_algorithm);
  ByteString request, der, error_text;
  VM_TRY(client.BuildRequest(request));
  VM_TRY(LogDetail(Concat("Could not find cached OCSP response for the certificate ",
                          revocation_subject_, ". Querying from ", url)));
  // `request` is only viewed by the PkiRequest, so it has to live until the download returns.
  // Having a body makes this a POST.
  Status status = Download(
      downloader_, {url, OcspClient::kContentType, request, nullptr, OcspResponse::kMaxSize}, der,
      error_text);
  if (!status.ok()) return AddUnavailable(NoAnswerFrom(url), status, error_text, details);

  status = client.ParseResponse(der, moment_, known_);
  // kOcspFailed goes on, so that the responder's status code can be logged and its error text
  // reported. The lines below dereference client.response(), and so rely on that code being given
  // only once a response was read.
  if (!status.ok() && status != error::kOcspFailed) {
    return AddUnavailable(NoAnswerFrom(url), status, "The response is not an OCSP response.",
                          details);
  }
  const int code = client.response()->response_status;
  VM_TRY(LogDetail(code == OcspResponse::kSuccessful
                       ? "OCSP response received successfully."
                       : Concat("OCSP response received with status code ", code,
                                ". This OCSP response will be ignored.")));
  VM_TRY(LogDetail("Finished sending OCSP request."));
  // The responder did answer, so kRevocationUnavailable is not set here, unlike in the failures
  // above.
  if (!status.ok()) {
    details |= kRevocationCheckFailure;
    return AddFinding(Concat("Failed to check OCSP. Error: ", client.error_text()), "");
  }

  response = client.response();
  // A responder may soon learn of a certificate that it does not know yet.
  if (settings_.cache_revocation_info && client.answer().status != OcspCertStatus::kUnknown) {
    OcspResponseStore::Store(url, response);
  }
  return Status::Ok();
}

// A response that does not match, or an unknown certificate, is an error and not a finding: it
// leaves CheckRevocation early, before a CRL could be tried. A revocation, by contrast, is a
// finding with kRevoked.
Status CertValidator::JudgeOcspResponse(const RevocationQuery& query,
                                        const SharedOcspResponse& response, int& details) {
  // One question was asked, so one answer must come back; embedded and cached responses are
  // held to it as downloaded ones are.
  const OcspSingleResponse* found = response->FindSingleResponse(query.certificate, *query.issuer);
  // Both tests are needed: a single answer may speak of another certificate, and a matching answer
  // may come with others beside it.
  if (response->responses.size() != 1 || !found) {
    return SetError(error::kRevocationCheckFailed, "OCSP response doesn't match request.");
  }
  const OcspSingleResponse& answer = *found;
  if (answer.status == OcspCertStatus::kUnknown) {
    return SetError(error::kRevocationCheckFailed, "Unknown certificate.");
  }
  // Recorded before good and revoked part ways, so a response that proves a revocation is kept as
  // well.
  ValidationHelpers::AppendUnique(used_ocsp_responses_, response);
  if (answer.status == OcspCertStatus::kGood) return LogDetail("Finished OCSP check.");

  const ByteString time = answer.GetRevocationTimeText();
  // Only a revocation later than the moment is let pass. With the moment at 12:00:00, one at
  // 12:00:01 is merely logged and leaves `details` as it was, while one at exactly 12:00:00 sets
  // kRevoked.
  if (answer.revocation_time > moment_) {
    return LogDetail(Concat("The OCSP response shows the certificate was revoked at ", time,
                            " but it is not revoked at the specific time point ", FormatMoment(),
                            '.'));
  }
  details |= kRevoked;
  return AddFinding(Concat("The certificate was revoked. The revocation date is: ", time,
                           ". Reason: ", answer.revocation_reason),
                    "");
}

}  // namespace vellumark
