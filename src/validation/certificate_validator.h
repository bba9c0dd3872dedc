#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "certs/certificate.h"
#include "certs/path_builder.h"
#include "certs/path_checks.h"
#include "certs/platform_security_bridge.h"
#include "cms/engine_callbacks.h"
#include "core/date_time.h"
#include "core/owned_object.h"
#include "validation/crl_points.h"
#include "validation/errors.h"
#include "validation/http_events.h"
#include "validation/pki_downloader.h"
#include "validation/revocation_data.h"
#include "validation/trusted_lists/trusted_list_downloader.h"
#include "validation/validation_types.h"

namespace vellumark {

/// Builds the chain of a certificate and judges it at a given moment: trust, dates, CA constraints
/// and revocation. What is wrong with a certificate is a finding, told by the verdict; a Status
/// other than 0 means that the host stopped the work or that a trusted list could not be loaded.
class CertValidator : public OwnedObject, public HttpEventListener {
 public:
  using OwnedObject::OwnedObject;

  // The events of a transfer made on the validator's behalf. Errors and redirects become log
  // lines of the validator, the TLS events go to the engine and the others are dropped.
  Status FireError(Status code, std::string_view description) override;
  Status FireRedirect(std::string_view location, bool& accept) override;
  Status FireSSLStatus(std::string_view text) override;
  Status FireSSLServerAuthentication(std::string_view encoded, std::string_view subject,
                                     std::string_view issuer, std::string_view status,
                                     bool& accept) override;

  /// Both are borrowed and may be null; without a downloader the validator is offline. Resets.
  void SetServices(EngineCallbacks* callbacks, PkiDownloader* downloader);
  /// Restores the default settings and empties every list but that of the blocked certificates.
  void Reset();
  /// Takes every setting and list of `other`, the trusted lists it holds and what its last
  /// validation found; the engine's services stay borrowed by both. Null changes nothing.
  void Assign(const CertValidator* other);
  void Assign(const CertValidator& other) { Assign(&other); }
  /// A validator of the same owner that stands where this one does, and goes on apart from it.
  std::unique_ptr<CertValidator> Clone() const;

  ValidationSettings& settings() { return settings_; }
  /// Whether the details of a validation are logged (log level 2 or more), and so worth composing.
  bool IsVerbose() const { return settings_.log_level >= 2; }

  // What a validation draws on. Everything is copied; objects without a certificate are skipped.

  /// Possible links of a chain and OCSP responders.
  void AddKnownCertificate(const Certificate& certificate);
  void AddKnownCertificates(const ObjectArray<Certificate>& certificates);
  void AddTrustedCertificate(const Certificate& certificate);
  void AddTrustedCertificates(const ObjectArray<Certificate>& certificates);
  void AddBlockedCertificates(const ObjectArray<Certificate>& certificates);
  /// These two take DER, and skip what is present or cannot be read.
  void AddCrl(std::string_view der);
  void AddOcspResponse(std::string_view der);

  /// The CA bundle files whose certificates are the system's roots, ";" between two; each is read
  /// in turn. A null or empty text means none.
  void SetCaBundlePaths(std::string_view paths) { ca_bundle_paths_ = paths; }
  void ResetCaBundlePaths() { ca_bundle_paths_ = PlatformSecurityBridge::kDefaultCaBundlePaths; }
  /// SHA-256 thumbprints, in hex of either case, of system roots that are not to be trusted.
  void SetExcludedThumbprints(const StringArray& thumbprints) { excluded_ = thumbprints; }
  bool HasExcludedThumbprints() const { return !excluded_.empty(); }
  /// Whether a certificate's DER has one of those thumbprints.
  bool IsExcluded(std::string_view der) const;
  /// The system's roots, less the excluded ones; null when they are not allowed.
  PlatformSecurityBridge::Roots GetSystemRoots() const;
  /// `roots` without every root that an excluded thumbprint names, leaving `roots` as they are;
  /// the same list when none is named.
  PlatformSecurityBridge::Roots RemoveExcludedRoot(PlatformSecurityBridge::Roots roots) const;

  void ClearKnownCertificates() { known_.clear(); }
  void ClearTrustedCertificates() { trusted_.clear(); }
  void ClearBlockedCertificates() { blocked_.clear(); }
  void ClearCrls() { crls_.clear(); }
  void ClearOcspResponses() { ocsp_responses_.clear(); }

  /// The certificate and then its issuers from its own store, the known, the `extra` and the
  /// trusted certificates: of the paths that names, key identifiers and signatures allow, the
  /// first that reaches a trust anchor and passes the checks that need no revocation data, or
  /// else the one closest to that. Above an anchor the chain goes on as far as issuers are found.
  /// `shared`, when given, is the budget of several searches together.
  Status BuildChain(const Certificate& certificate, const ObjectArray<Certificate>* extra,
                    ObjectArray<Certificate>& chain, PathBuilder::Work* shared = nullptr);

  /// A `moment` of 0 is replaced by the present. Any result but cvrValid is explained in
  /// `error_text` and, except under vpNone, reported to the engine as kChainValidationFailed.
  Status Validate(const Certificate* certificate, const ObjectArray<Certificate>* extra,
                  DateTime& moment, ChainVerdict& verdict, ByteString& error_text);

  /// Of the last validation: its whole chain, the certificates of the CRL issuers whose indirect
  /// CRLs it relied on (their paths below the chain's anchor), and the DER of the verified
  /// revocation data that it relied on.
  const ObjectArray<Certificate>& last_chain() const { return last_chain_; }
  const ObjectArray<X509Certificate>& crl_issuer_certificates() const {
    return crl_issuer_certificates_;
  }
  StringArray GetUsedCrls() const;
  StringArray GetUsedOcspResponses() const;

  static int ResultFromDetails(int details);
  static int CombineResults(std::span<const ChainVerdict> verdicts);
  static std::string_view ResultText(int result);
  static ByteString DetailsText(int details);

 private:
  /// The revocation check of one certificate.
  struct RevocationQuery {
    const X509Certificate& certificate;
    /// Null for the last certificate of a chain.
    const X509Certificate* issuer;
  };
  /// The chain_detail bits that a check found; nothing when it had nowhere to look.
  using Findings = std::optional<int>;

  // certificate_validator.cpp
  void ForgetLastValidation();
  Status Log(int level, std::string_view message) const;
  Status LogDetail(std::string_view message) const { return Log(2, message); }
  Status LogSettings() const;
  static ByteString DescribeCertificate(const X509Certificate& certificate);
  static ByteString DescribeCertificate(const Certificate& certificate);
  ByteString FormatMoment() const;
  bool UsesSystemStores() const;

  // chain_building.cpp
  Status GatherTrustedListCertificates(const Certificate& certificate);
  Status LoadTrustedLists(const StringArray& countries);
  Status LogChain(const ObjectArray<Certificate>& chain) const;
  /// In the trusted, the trusted-list or the given system certificates.
  bool IsTrustAnchor(const X509Certificate& certificate, const SystemRoots* roots) const;
  PointerList<const X509Certificate> FindPath(const X509Certificate& leaf,
                                              const PointerList<const X509Certificate>& candidates,
                                              const SystemRoots* roots,
                                              PathBuilder::Work& work) const;
  int RankPath(const PointerList<const X509Certificate>& path, const SystemRoots* roots,
               DateTime moment, PathBuilder& builder) const;

  // chain_validation.cpp
  Status ReportFailure(std::string_view description, std::string_view reason,
                       ByteString& error_text) const;
  Status BuildAndValidateChain(const Certificate& certificate,
                               const ObjectArray<Certificate>* extra, ChainVerdict& verdict);
  Status ValidateChain(ObjectArray<ChainVerdict>& verdicts);
  Status ValidateLink(size_t position, ChainVerdict& verdict, bool& trusted);
  Status CheckTrust(const X509Certificate& certificate, bool& trusted) const;
  Status CheckUntrustedRoot(const X509Certificate& certificate, int& details) const;
  Status CheckValidityPeriod(const X509Certificate& certificate, int& details) const;
  Status CheckCaConstraints(const X509Certificate& certificate, int& details) const;
  Status CheckSigningKeyUsage(const X509Certificate& certificate, int& details) const;
  Status ReportPathFindings(size_t position, int& details) const;
  Status FireChainCertificate(const Certificate& certificate, ChainVerdict& verdict) const;
  Status LogChainDetails(std::span<const ChainVerdict> verdicts) const;

  // revocation_check.cpp
  Status CheckRevocation(const RevocationQuery& query, int& details);
  /// Logs a message and keeps it, followed by `ending`, for the text of a failed validation.
  Status AddFinding(std::string_view message, std::string_view ending = "\n");
  /// As AddFinding for a source that gave nothing. An interruption is returned instead.
  Status AddUnavailable(std::string_view message, Status cause, std::string_view cause_text,
                        int& details);
  /// In place of a download from `url` that the chain may not make: the source is unavailable.
  Status SkipDownload(std::string_view url, int& details) const;

  // crl_check.cpp
  Status CheckCrl(const RevocationQuery& query, bool require_all, Findings& findings);
  /// Combines what the points answered into `findings`, naming what kept revocation from being
  /// established.
  Status FinishCrlCheck(std::span<const CrlPoints::Answer> answers, bool require_all,
                        Findings& findings);
  Status CheckCrlEndpoint(const RevocationQuery& query, std::string_view url,
                          CrlPoints::Answer& answer);
  /// Reads a CRL that was found, downloaded or embedded, as the direct check reads it, and tells
  /// what it says of the certificate. A CRL that was `verified` when it was cached is not again.
  Status JudgeCrl(const RevocationQuery& query, const SharedCrl& crl, std::string_view url,
                  bool may_cache, bool verified, CrlPoints::Answer& answer);
  Status DownloadCrl(std::string_view url, SharedCrl& crl, int& details);
  /// The certificate that signed an indirect CRL of a cRLIssuer of `certificate`, when one is at
  /// hand (the document's, the known and the trusted certificates; each of the name and key is
  /// tried) and its path reaches the trust anchor of the certificate's chain under the checks of
  /// RFC 5280 section 6.1 at the validation moment, none of its links below the anchor revoked.
  /// Their revocation is checked as the chain's is, but a status that only an indirect CRL of a
  /// CRL issuer gives is not established, so no CRL issuer is validated inside another's
  /// validation.
  Status ValidateCrlIssuer(const X509Certificate& certificate, const CertificateRevocationList& crl,
                           std::optional<X509Certificate>& validated);
  /// The trust anchors of the last chain above `certificate`, from the nearest; none when the
  /// certificate is not of that chain.
  PointerList<const X509Certificate> ChainAnchorsAbove(const X509Certificate& certificate) const;
  /// The path of the first of the `candidates` that reaches one of the `anchors` and holds up to
  /// it at the validation moment, ending at that anchor; empty when none does.
  Status FindCrlIssuerPath(const PointerList<const X509Certificate>& candidates,
                           const PointerList<const X509Certificate>& anchors,
                           const ObjectArray<Certificate>& document,
                           ObjectArray<X509Certificate>& path);
  /// Whether no link of a CRL issuer's path below its anchor is revoked or of unknown status; a
  /// finding names the CRL issuer when one is.
  Status CheckCrlIssuerPathRevocation(const ObjectArray<X509Certificate>& path,
                                      std::string_view crl_issuer, bool& established);
  /// The validation moment, the present and the grace period, as a CRL is read at.
  CertificateRevocationList::Moment ReadingMoment() const;
  /// Judges the CRLs of the document that FindEmbeddedCrls gave for the point at `url` as one
  /// answer of the point; `obtained` when they stand for the point's download.
  Status JudgeEmbeddedCrls(const RevocationQuery& query, std::span<const SharedCrl> crls,
                           std::string_view url, bool obtained, CrlPoints::Answer& answer);
  /// The newest of the current CRLs of the document that cover the certificate, or null.
  Status FindEmbeddedCrl(const X509Certificate& certificate, SharedCrl& newest) const;
  /// The current CRLs of the document that cover the certificate at the point `url`: the newest,
  /// and an older one only where it covers a reason that the newer ones do not.
  Status FindEmbeddedCrls(const X509Certificate& certificate, std::string_view url,
                          std::vector<SharedCrl>& found) const;

  // ocsp_check.cpp
  Status CheckOcsp(const RevocationQuery& query, Findings& findings);
  Status FetchIssuerCertificate(const X509Certificate& certificate,
                                std::optional<X509Certificate>& issuer, int& details);
  Status AskResponder(const RevocationQuery& query, std::string_view url, int& details);
  Status FindStoredOcspResponse(const RevocationQuery& query, std::string_view url,
                                SharedOcspResponse& response, bool& use_crl) const;
  Status DownloadOcspResponse(const RevocationQuery& query, std::string_view url,
                              SharedOcspResponse& response, int& details);
  Status JudgeOcspResponse(const RevocationQuery& query, const SharedOcspResponse& response,
                           int& details);
  SharedOcspResponse FindEmbeddedOcspResponse(const RevocationQuery& query) const;

  EngineCallbacks* callbacks_ = nullptr;
  PkiDownloader* downloader_ = nullptr;
  ValidationSettings settings_;

  ObjectArray<X509Certificate> known_;
  ObjectArray<X509Certificate> trusted_;
  ByteString ca_bundle_paths_ = PlatformSecurityBridge::kDefaultCaBundlePaths;
  StringArray excluded_;
  ObjectArray<X509Certificate> blocked_;
  ObjectArray<SharedCrl> crls_;
  ObjectArray<SharedOcspResponse> ocsp_responses_;

  TrustedListDownloader trusted_lists_;
  /// What the lists gave last time, as PEM and parsed. It seldom changes between validations.
  ByteString listed_pem_;
  ObjectArray<X509Certificate> listed_certificates_;

  // Of the current or last validation.
  DateTime moment_;
  ObjectArray<X509Certificate> trusted_list_certificates_;
  ObjectArray<Certificate> last_chain_;
  /// By position in the last chain.
  std::vector<PathFinding> path_findings_;
  ObjectArray<SharedCrl> used_crls_;
  ObjectArray<SharedOcspResponse> used_ocsp_responses_;
  ObjectArray<X509Certificate> crl_issuer_certificates_;
  /// Whether the chain under validation reaches a trust anchor, or trust is not asked of it.
  bool reaches_anchor_ = true;
  /// Whether the revocation check of the certificate at hand may download what it lacks.
  bool downloads_allowed_ = true;
  /// The last certificate for which revocation data was sought, as a failure text describes it.
  ByteString revocation_subject_;
  /// Whether the revocation check at hand is of a CRL issuer's path.
  bool checking_crl_issuer_ = false;
  ByteString inner_error_;
};

}  // namespace vellumark
