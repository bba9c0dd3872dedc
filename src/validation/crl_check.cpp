#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "certs/chain_helper.h"
#include "certs/path_checks.h"
#include "certs/platform_security_bridge.h"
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

/// Each certificate of the CRL's issuer name whose key signed it, once: one of them may be expired
/// or issued under another anchor while the next validates. The signature is checked once a key.
PointerList<const X509Certificate> SignersOf(const CertificateRevocationList& crl,
                                             const PointerList<const X509Certificate>& at_hand) {
  PointerList<const X509Certificate> signers;
  std::set<std::string_view> taken;
  std::map<std::string_view, bool> signed_by;
  for (const X509Certificate* held : at_hand) {
    if (!crl.IsNamedFor(held->tbs.subject_encoded) || !taken.insert(held->encoded.view()).second) {
      continue;
    }
    const auto [known, is_new] = signed_by.try_emplace(held->tbs.public_key_encoded.view(), false);
    if (is_new) known->second = crl.IsSignedBy(*held);
    if (known->second) signers.push_back(held);
  }
  return signers;
}

/// The certificates that the document of the last chain carries.
ObjectArray<Certificate> DocumentCertificatesOf(const ObjectArray<Certificate>& chain) {
  ObjectArray<Certificate> document;
  if (chain.empty()) return document;
  for (const X509Certificate* held : chain.front().store().ListCertificates()) {
    document.emplace_back(*held);
  }
  return document;
}

/// Where the certificate of a CRL issuer may be found: the document's, the known and the trusted
/// certificates, in this order.
PointerList<const X509Certificate> CertificatesAtHand(const ObjectArray<Certificate>& document,
                                                      const ObjectArray<X509Certificate>& known,
                                                      const ObjectArray<X509Certificate>& trusted) {
  PointerList<const X509Certificate> at_hand;
  for (const Certificate& held : document) {
    if (held.X509()) at_hand.push_back(held.X509());
  }
  for (const ObjectArray<X509Certificate>* list : {&known, &trusted}) {
    for (const X509Certificate& held : *list) at_hand.push_back(&held);
  }
  return at_hand;
}

/// The first link of a path, its last link the anchor, that breaks a check of RFC 5280 section
/// 6.1 or, below the anchor, is not valid at `moment`; none when the path holds.
std::optional<size_t> FirstFaultyLink(const PointerList<const X509Certificate>& path,
                                      DateTime moment) {
  const size_t anchor_at = path.size() - 1;
  const std::vector<PathFinding> findings = CheckCertificationPath(path, anchor_at, {});
  for (size_t i = 0; i <= anchor_at; ++i) {
    if ((i < findings.size() && findings[i].violated) ||
        (i < anchor_at && CertChainHelper::CheckValidityAt(*path[i], moment) != Validity::kValid)) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

Status CertValidator::CheckCrl(const RevocationQuery& query, bool require_all, Findings& findings) {
  using Reading = CertificateRevocationList::Reading;
  const StringList urls = StringList::Split(query.certificate.GetCrlDistributionPoints(), ", ",
                                            {.skip_empty = true, .trim_blanks = true});
  // A CRL at hand of the certificate's issuer and scope answers for it without an endpoint: RFC
  // 5280 section 6.3 asks only that the CRL cover the certificate.
  // Only a CRL that proves something counts here, as the certificate asks for none.
  std::vector<SharedCrl> at_hand;
  if (urls.empty()) VM_TRY(FindEmbeddedCrls(query.certificate, "", at_hand));
  std::erase_if(at_hand, [&](const SharedCrl& crl) {
    return crl->Read(query.certificate, CrlSignerOf(query.certificate, query.issuer), "",
                     ReadingMoment())
               .kind <= Reading::kUnusable;
  });
  if (urls.empty() && at_hand.empty()) {
    return LogDetail("Skipping revocation check via CRL because no endpoint is present.");
  }
  VM_TRY(LogDetail("Starting revocation check via CRL."));
  revocation_subject_ = DescribeCertificate(query.certificate);

  // The CRLs at hand answer as one more point would.
  std::vector<CrlPoints::Answer> answers;
  if (!at_hand.empty()) {
    VM_TRY(
        JudgeEmbeddedCrls(query, at_hand, kCrlAtHand, /*obtained=*/false, answers.emplace_back()));
  }
  // The CRLs of the document answer every point alike, as CheckCrlEndpoint has it, so they
  // answer too for the points that are not fetched: nothing is downloaded for them.
  const auto answer_at_hand = [&](std::string_view url, CrlPoints::Answer& answer, bool& answered) {
    std::vector<SharedCrl> crls;
    VM_TRY(FindEmbeddedCrls(query.certificate, url, crls));
    answered = !crls.empty();
    return answered ? JudgeEmbeddedCrls(query, crls, url, /*obtained=*/false, answer)
                    : Status::Ok();
  };
  VM_TRY(CrlPoints::Walk(
      urls,
      {.ask =
           [&](std::string_view url, CrlPoints::Answer& answer) {
             VM_TRY(LogDetail(Concat("Starting CRL check from endpoint ", url)));
             return CheckCrlEndpoint(query, url, answer);
           },
       .pass_over =
           [&](std::span<const std::string_view> points, CrlPoints::Answer& answer) {
             bool answered = false;
             VM_TRY(answer_at_hand(points.front(), answer, answered));
             return answered ? Status::Ok() : AddFinding(CrlPoints::PassedOverText(points));
           },
       .beyond_bound =
           [&](std::span<const std::string_view> points, CrlPoints::Answer& answer) {
             bool answered = false;
             VM_TRY(answer_at_hand(points.front(), answer, answered));
             if (answered) return Status::Ok();
             const ByteString text = Concat("The ", CrlPoints::BeyondBoundText(points));
             // Nothing would be downloaded for them anyway.
             return downloads_allowed_ ? AddFinding(text) : LogDetail(text);
           }},
      answers));

  return FinishCrlCheck(answers, require_all, findings);
}

Status CertValidator::FinishCrlCheck(std::span<const CrlPoints::Answer> answers, bool require_all,
                                     Findings& findings) {
  const int combined = CrlPoints::Combine(answers, require_all);
  findings = combined;
  if (!(combined & kRevoked)) {
    if (downloads_allowed_ && CrlPoints::AnyNotAsked(answers)) {
      VM_TRY(AddFinding(
          "Revocation could not be established from CRLs alone: a CRL endpoint that was not asked "
          "might list the certificate."));
    }
    // RFC 5280 section 6.3.3 (k): short of all reasons, the status stays undetermined.
    if (std::ranges::any_of(answers, [](const auto& answer) { return answer.details == 0; }) &&
        CrlPoints::LacksReasons(answers)) {
      VM_TRY(AddFinding(Concat("Revocation could not be established from CRLs alone: ",
                               CrlPoints::kSomeReasonsText)));
    }
  }
  if (!require_all && combined == kRevoked) {
    return LogDetail("Finished CRL check with result: revoked.");
  }
  if (!require_all && combined == 0) {
    return LogDetail("Finished CRL check with result: not revoked.");
  }
  return LogDetail(Concat("Finished CRL check with result: ", combined));
}

CertificateRevocationList::Moment CertValidator::ReadingMoment() const {
  return {moment_, DateTime::Now(), settings_.grace_period};
}

Status CertValidator::CheckCrlEndpoint(const RevocationQuery& query, std::string_view url,
                                       CrlPoints::Answer& answer) {
  const X509Certificate& certificate = query.certificate;
  const X509Certificate* signer = CrlSignerOf(certificate, query.issuer);

  std::vector<SharedCrl> embedded;
  VM_TRY(FindEmbeddedCrls(certificate, url, embedded));
  if (!embedded.empty()) {
    return JudgeEmbeddedCrls(query, embedded, url, /*obtained=*/true, answer);
  }
  if (settings_.revocation_check == rcAnyCRLOrOCSP && !certificate.GetOcspUrls().empty() &&
      FindEmbeddedOcspResponse(query)) {
    VM_TRY(LogDetail(Concat("Found embedded OCSP response for the certificate ",
                            revocation_subject_, ". Skipping CRL and using OCSP.")));
    return AddUnavailable(NoAnswerFrom(url), Status::Ok(), "", answer.details);
  }

  const bool use_cache = signer && settings_.cache_revocation_info;
  const SharedCrl cached = use_cache ? CrlCache::Find(url, *signer) : nullptr;
  if (cached && !cached->IsStaleAt(moment_) && cached->FindFault(*signer).empty()) {
    VM_TRY(LogDetail(Concat("Found cached CRL ", url)));
    VM_TRY(LogDetail("Finished obtaining CRL."));
    return JudgeCrl(query, cached, url, /*may_cache=*/false, /*verified=*/true, answer);
  }

  SharedCrl crl;
  VM_TRY(DownloadCrl(url, crl, answer.details));
  if (!crl) {
    // A stale CRL clears nothing, but what it lists still counts.
    const bool is_listed = cached && cached->Find(certificate).has_value();
    return is_listed ? JudgeCrl(query, cached, url, /*may_cache=*/false, /*verified=*/true, answer)
                     : Status::Ok();
  }
  VM_TRY(LogDetail("Finished obtaining CRL."));
  return JudgeCrl(query, crl, url, use_cache, /*verified=*/false, answer);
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

Status CertValidator::ValidateCrlIssuer(const X509Certificate& certificate,
                                        const CertificateRevocationList& crl,
                                        std::optional<X509Certificate>& validated) {
  validated.reset();
  const ObjectArray<Certificate> document = DocumentCertificatesOf(last_chain_);
  const PointerList<const X509Certificate> candidates =
      SignersOf(crl, CertificatesAtHand(document, known_, trusted_));
  if (candidates.empty()) {
    return LogDetail(Concat("The certificate of the CRL issuer ", crl.issuer, " was not found."));
  }
  const PointerList<const X509Certificate> anchors = ChainAnchorsAbove(certificate);
  if (anchors.empty()) {
    return LogDetail(
        "The chain of the certificate reaches no trust anchor to validate the CRL issuer to.");
  }

  VM_TRY(LogDetail(Concat("Validating the certificate of the CRL issuer ", crl.issuer, '.')));
  ObjectArray<X509Certificate> path;
  VM_TRY(FindCrlIssuerPath(candidates, anchors, document, path));
  if (path.empty()) return Status::Ok();
  bool established = false;
  VM_TRY(CheckCrlIssuerPathRevocation(path, crl.issuer, established));
  if (!established) return Status::Ok();

  // A signature that relies on the CRL carries what validating it took (RFC 5280 section 6.3.3
  // (f)): the CRL issuer's path below the anchor, as the chain's own certificates are carried.
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    if (!CertChainHelper::ContainsCertificate(crl_issuer_certificates_, path[i])) {
      crl_issuer_certificates_.push_back(path[i]);
    }
  }
  validated = std::move(path.front());
  return LogDetail("The certificate of the CRL issuer is valid.");
}

PointerList<const X509Certificate> CertValidator::ChainAnchorsAbove(
    const X509Certificate& certificate) const {
  // RFC 5280 section 6.3.3 (f): the CRL issuer's path leads to the trust anchor of the
  // certificate whose status is sought, not to any anchor; a CRL issuer under another trusted
  // root speaks for nobody of this chain. Every trusted link above the certificate anchors a
  // valid path for it, as a trusted issuing CA and the root that certified it both do.
  PointerList<const X509Certificate> anchors;
  const auto own = std::ranges::find_if(last_chain_, [&](const Certificate& link) {
    return link.X509() && link.X509()->encoded == certificate.encoded;
  });
  if (own == last_chain_.end()) return anchors;
  const PlatformSecurityBridge::Roots roots = UsesSystemStores() ? GetSystemRoots() : nullptr;
  for (auto link = std::next(own); link != last_chain_.end(); ++link) {
    if (link->X509() && IsTrustAnchor(*link->X509(), roots.get())) anchors.push_back(link->X509());
  }
  return anchors;
}

Status CertValidator::FindCrlIssuerPath(const PointerList<const X509Certificate>& candidates,
                                        const PointerList<const X509Certificate>& anchors,
                                        const ObjectArray<Certificate>& document,
                                        ObjectArray<X509Certificate>& path) {
  path.clear();
  const DateTime second{moment_.millis - moment_.millis % DateTime::kSecond};
  // The candidates share one budget of signature checks, as one path search has: a document
  // that carries many of them costs no more than one whose issuers are many.
  PathBuilder::Work work;
  ObjectArray<Certificate> chain;
  for (const X509Certificate* candidate : candidates) {
    // A path that the builder's budget refuses is no path.
    if (!BuildChain(Certificate(*candidate), &document, chain, &work).ok() || chain.empty()) {
      continue;
    }
    PointerList<const X509Certificate> links;
    for (const Certificate& link : chain) links.push_back(link.X509());
    // The path ends at the first of the chain's anchors that it reaches.
    const auto anchor = std::ranges::find_if(links, [&](const X509Certificate* link) {
      return std::ranges::any_of(
          anchors, [&](const X509Certificate* own) { return own->encoded == link->encoded; });
    });
    if (anchor == links.end()) {
      VM_TRY(LogDetail(Concat("The certificate of the CRL issuer ", DescribeCertificate(chain[0]),
                              " does not reach the trust anchor of the certificate.")));
      continue;
    }
    links.erase(std::next(anchor), links.end());
    if (const std::optional<size_t> fault = FirstFaultyLink(links, second)) {
      VM_TRY(LogDetail(Concat("The certificate of the CRL issuer does not validate: ",
                              DescribeCertificate(chain[*fault]), '.')));
      continue;
    }
    for (const X509Certificate* link : links) path.push_back(*link);
    return Status::Ok();
  }
  return Status::Ok();
}

Status CertValidator::CheckCrlIssuerPathRevocation(const ObjectArray<X509Certificate>& path,
                                                   std::string_view crl_issuer, bool& established) {
  // RFC 5280 section 6.1.3 (a)(3): the path is valid only if none of its certificates is revoked,
  // so each link below the anchor is checked as a link of the chain is, in the validator's mode
  // and within the operation's budget. An indirect CRL of yet another CRL issuer establishes
  // nothing for them, which bounds the work at one level.
  established = false;
  const ByteString subject = revocation_subject_, text = inner_error_;
  checking_crl_issuer_ = true;
  int details = 0;
  Status status;
  for (size_t i = 0; i + 1 < path.size() && status.ok(); ++i) {
    status = CheckRevocation({path[i], &path[i + 1]}, details);
  }
  checking_crl_issuer_ = false;
  // What was found of the CRL issuer's path is not a finding of the certificate's.
  revocation_subject_ = subject;
  inner_error_ = text;
  VM_TRY(status);
  if (details & kRevoked) {
    return AddFinding(
        Concat("The certificate of the CRL issuer ", crl_issuer, " or of its issuer is revoked."));
  }
  if (details != 0) {
    return AddFinding(Concat("The revocation of the certificate of the CRL issuer ", crl_issuer,
                             " or of its issuer was not established."));
  }
  established = true;
  return Status::Ok();
}

Status CertValidator::JudgeCrl(const RevocationQuery& query, const SharedCrl& crl,
                               std::string_view url, bool may_cache, bool verified,
                               CrlPoints::Answer& answer) {
  using Reading = CertificateRevocationList::Reading;
  const X509Certificate& certificate = query.certificate;
  const X509Certificate* signer = CrlSignerOf(certificate, query.issuer);
  const std::string_view point = url == kCrlAtHand ? "" : url;
  std::optional<X509Certificate> crl_issuer;
  if (signer && !checking_crl_issuer_ && !crl->IsNamedFor(certificate.tbs.issuer_encoded) &&
      crl->IsOfCrlIssuerOf(certificate, point)) {
    VM_TRY(ValidateCrlIssuer(certificate, *crl, crl_issuer));
  }
  const Reading reading = crl->Read(certificate, signer, point, ReadingMoment(), verified,
                                    crl_issuer ? &*crl_issuer : nullptr);
  int& details = answer.details;
  switch (reading.kind) {
    case Reading::kNoIssuer:
      details |= kRevocationCheckFailure;
      return AddFinding(Concat("Failed to find issuer certificate ", revocation_subject_));
    case Reading::kOtherIssuer:
      // RFC 5280 section 6.3.3 (b)(1): it is not this certificate's CRL, whoever signed it, so
      // it proves nothing of the certificate either way.
      return AddUnavailable(Concat("The CRL from endpoint: ", url, " is of ", crl->issuer,
                                   ", not of the certificate's issuer."),
                            Status::Ok(), "", details);
    case Reading::kOfCrlIssuer:
      return AddUnavailable(Concat("The CRL from endpoint: ", url, " is ", crl->DescribeCrlIssuer(),
                                   " was not found or does not validate to a trust anchor: "
                                   "revocation is not established from it."),
                            Status::Ok(), "", details);
    case Reading::kBadSignature:
      details |= kRevocationCheckFailure;
      return AddFinding(Concat("Invalid signature over the CRL from endpoint: ", url));
    case Reading::kUnusable:
      // Such a CRL is as good as none, whatever it lists.
      return AddUnavailable(Concat("Unusable CRL from endpoint: ", url, ". ", reading.fault),
                            Status::Ok(), "", details);
    default:
      break;
  }
  // The cache vouches for a CRL by the issuer's key, which did not sign a cRLIssuer's CRL.
  if (may_cache && !crl_issuer && crl->Covers(certificate)) CrlCache::Store(url, crl, *signer);

  switch (reading.kind) {
    case Reading::kBadDate:
      details |= kGeneralFailure;
      return AddFinding(Concat("Failed to process the CRL endpoint: \"", url,
                               "\". Error: Unsupported ASN.1 Time string: ", reading.entry->date));
    case Reading::kListed:
      details |= kRevoked;
      ValidationHelpers::AppendUnique(used_crls_, crl);
      return AddFinding(
          Concat("\nThe certificate was revoked. The revocation date is: ", reading.entry->date));
    default:
      break;
  }
  if (reading.entry) {
    VM_TRY(LogDetail(Concat("\nThe CRL shows the certificate was revoked at ", reading.entry->date,
                            " but it is not revoked at the specific time point ", FormatMoment(),
                            '.')));
  }
  if (reading.kind == Reading::kStale) VM_TRY(LogDetail("CRL was found but is expired."));
  if (reading.kind != Reading::kClean) {
    return AddUnavailable(NoAnswerFrom(url), Status::Ok(), "", details);
  }
  answer.reasons = reading.reasons;
  ValidationHelpers::AppendUnique(used_crls_, crl);
  return Status::Ok();
}

Status CertValidator::JudgeEmbeddedCrls(const RevocationQuery& query,
                                        std::span<const SharedCrl> crls, std::string_view url,
                                        bool obtained, CrlPoints::Answer& answer) {
  // A listing in any of them is the answer; short of one, the clean ones answer together for the
  // reasons they cover, and only when none is clean do the failures of the others count.
  int listed = 0, failed = 0;
  uint16_t reasons = 0;
  bool any_clean = false;
  for (const SharedCrl& crl : crls) {
    VM_TRY(LogDetail(Concat("Found embedded CRL for the certificate ", revocation_subject_)));
    if (obtained) VM_TRY(LogDetail("Finished obtaining CRL."));
    CrlPoints::Answer part;
    VM_TRY(JudgeCrl(query, crl, url, /*may_cache=*/false, /*verified=*/false, part));
    if (part.details & kRevoked) {
      listed |= part.details;
    } else if (part.details == 0) {
      any_clean = true;
      reasons |= part.reasons;
    } else {
      failed |= part.details;
    }
  }
  answer = listed      ? CrlPoints::Answer{listed}
           : any_clean ? CrlPoints::Answer{0, reasons}
                       : CrlPoints::Answer{failed};
  return Status::Ok();
}

Status CertValidator::FindEmbeddedCrl(const X509Certificate& certificate, SharedCrl& newest) const {
  std::vector<SharedCrl> crls;
  VM_TRY(FindEmbeddedCrls(certificate, "", crls));
  newest = crls.empty() ? nullptr : crls.front();
  return Status::Ok();
}

Status CertValidator::FindEmbeddedCrls(const X509Certificate& certificate, std::string_view url,
                                       std::vector<SharedCrl>& found) const {
  found.clear();
  if (!settings_.prefer_embedded_revocation_info) return Status::Ok();
  std::vector<SharedCrl> current;
  for (const SharedCrl& crl : crls_) {
    // An indirect CRL of a cRLIssuer that a point names is the certificate's too (RFC 5280
    // section 6.3.3 (b)(1)); JudgeCrl validates its issuer.
    if (!crl->next_update ||
        !(crl->IsNamedFor(certificate.tbs.issuer_encoded) ||
          crl->IsOfCrlIssuerOf(certificate, url)) ||
        !crl->Covers(certificate)) {
      continue;
    }
    if (crl->IsStaleAt(moment_) ||
        IsFromTheFuture(crl->this_update, moment_, DateTime::Now(), settings_.grace_period)) {
      VM_TRY(LogDetail("CRL was found but is expired."));
    } else {
      current.push_back(crl);
    }
  }
  // Of CRLs of one scope the newest answers, the first of equal ones; CRLs that split the reasons
  // between them answer together (RFC 5280 section 6.3.3 (d)), so an older one is taken too where
  // it covers a reason that the newer ones do not.
  std::ranges::stable_sort(current, [](const SharedCrl& a, const SharedCrl& b) {
    return a->this_update > b->this_update;
  });
  uint16_t covered = 0;
  for (SharedCrl& crl : current) {
    const uint16_t reasons = crl->CoveredReasons(certificate, url);
    if ((reasons & ~covered) == 0) continue;
    covered |= reasons;
    found.push_back(std::move(crl));
  }
  return Status::Ok();
}

}  // namespace vellumark
