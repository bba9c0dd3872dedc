/*
 * Holds what a certificate validation starts from and what it leaves behind, and words both for
 * logs and callers. SetServices binds the borrowed callbacks and downloader and then resets the
 * rest, so certificates, CRLs and OCSP responses have to be added after it. Input that has no
 * X.509 form or does not parse is dropped without an error. System roots pass through the list of
 * excluded thumbprints on their way out. Log lines and TLS events go to the callbacks, and without
 * callbacks they end in Ok.
 */
#include "validation/certificate_validator.h"

#include <algorithm>

#include "core/string_util.h"
#include "x509/signing.h"

#include "validation/crl/certificate_revocation_list.h"
#include "validation/ocsp/ocsp_response.h"

namespace vellumark {
namespace {

// Indexed by the value of `validation_policy`, so the order must follow the constants. The vpNone
// entry is a full sentence that is logged alone; the others continue the phrase that LogSettings
// begins.
constexpr std::string_view kPolicyTexts[] = {
    ("No chain validation will be attempted at all because of the chosen validation policy "
     "(vpNone)."),
    "(vpFull) requires revocation and trust checks to succeed for all chains.",
    "(vpFullNoTrust) requires revocation checks to succeed, but trust checks will not occur.",
    "(vpFullNoRevocation) requires trust checks to succeed, but revocation checks will not occur.",
    "(vpBestEffort) will try to get whatever we can.",
};

// Indexed by `revocation_check`; a new kind needs its text at the matching position, or it is
// logged as unknown.
constexpr std::string_view kRevocationCheckTexts[] = {
    "(rcAllCRL) requires all CRL checks to succeed.",
    "(rcAllOCSP) requires all OCSP checks to succeed.",
    "(rcAllCRLAndOCSP) requires all CRL and OCSP checks to succeed.",
    "(rcAnyCRL) requires at least one CRL check to succeed.",
    "(rcAnyOCSP) requires at least one OCSP check to succeed.",
    ("(rcAnyCRLOrOCSP) requires at least one OCSP or CRL check to succeed. CRL endpoints are "
     "checked first."),
    ("(rcAnyOCSPOrCRL) requires at least one OCSP or CRL check to succeed. OCSP endpoints are "
     "checked first."),
};

// Indexed by `trust_sources` in the same way.
constexpr std::string_view kTrustSourceTexts[] = {
    "(tsManual) include the TrustedCerts property only.",
    "(tsLocal) include the TrustedCerts property and local system stores.",
    "(tsTrustedLists) include Trusted Lists.",
    ("(tsLocalAndTrustedLists) include the TrustedCerts property, local system stores, and Trusted "
     "Lists."),
};

// Indexed by result code. The cvrUnknown entry also serves for codes outside the table.
constexpr std::string_view kResultTexts[] = {"UNKNOWN", "VALID", "VALID BUT UNTRUSTED", "INVALID",
                                             "CANNOT BE ESTABLISHED"};

/// By bit number.
constexpr std::string_view kDetailTexts[] = {
    "revoked",         "expired or not yet valid", "unknown CA",
    "policy violated", "revocation check failure", "blocked",
    "general failure"};

// The settings are plain integers that may hold any number, so the index is checked first and
// `other` stands in for a value without a text.
std::string_view TextOf(std::span<const std::string_view> texts, int value,
                        std::string_view other) {
  return IsValidIndex(texts, value) ? texts[static_cast<size_t>(value)] : other;
}

// A certificate without an X.509 form is skipped, so the lists hold only entries that can be used
// without a null check.
void Add(ObjectArray<X509Certificate>& list, const Certificate& certificate) {
  if (certificate.X509()) list.push_back(*certificate.X509());
}

// Works for lists of CRLs and of OCSP responses alike, since both hold pointers to objects with an
// `encoded` member. The order of the list is kept.
template <typename Shared>
StringArray EncodingsOf(const ObjectArray<Shared>& list) {
  StringArray encodings;
  for (const Shared& item : list) encodings.Append(item->encoded);
  return encodings;
}

}  // namespace

void CertValidator::SetServices(EngineCallbacks* callbacks, PkiDownloader* downloader) {
  callbacks_ = callbacks;
  downloader_ = downloader;
  Reset();
}

// Returns the settings to their defaults, the log level and CA bundle paths included, and empties
// inputs and results. The services are not touched, so the validator can be used again without
// another SetServices.
void CertValidator::Reset() {
  settings_ = {};
  ResetCaBundlePaths();
  excluded_.Clear();
  ClearKnownCertificates();
  ClearTrustedCertificates();
  ClearCrls();
  ClearOcspResponses();
  ForgetLastValidation();
}

void CertValidator::Assign(const CertValidator* other) {
  // The members are values, revocation data that nobody changes once read, and the borrowed
  // services, so a copy goes on apart from the original.
  if (other && other != this) *this = *other;
}

std::unique_ptr<CertValidator> CertValidator::Clone() const {
  auto clone = std::make_unique<CertValidator>(owner());
  clone->Assign(this);
  return clone;
}

// Compares the hex SHA-256 of the whole encoding with each entry, ignoring case. A thumbprint made
// with another hash cannot match. The early return spares the hashing when nothing is excluded.
bool CertValidator::IsExcluded(std::string_view der) const {
  if (!HasExcludedThumbprints()) return false;
  ByteString digest, thumbprint;
  if (!X509Codec::Digest(der, "SHA256", digest).ok()) return false;
  thumbprint.AppendHex(digest);
  return std::ranges::any_of(
      excluded_, [&](std::string_view excluded) { return EqualsNoCase(excluded, thumbprint); });
}

// Null means that system roots are not allowed, so callers must test the result. The exclusions
// are applied on each call, so a changed list takes effect at the next one.
PlatformSecurityBridge::Roots CertValidator::GetSystemRoots() const {
  if (!settings_.system_roots_allowed) return nullptr;
  return RemoveExcludedRoot(PlatformSecurityBridge::GetSystemRoots(ca_bundle_paths_));
}

PlatformSecurityBridge::Roots CertValidator::RemoveExcludedRoot(
    PlatformSecurityBridge::Roots roots) const {
  // Every root that a thumbprint names goes, not only the first: each one left would be trusted.
  if (!roots || !HasExcludedThumbprints()) return roots;
  // The predicate returns true for the roots to leave out.
  return roots->Without([&](std::string_view der) { return IsExcluded(der); });
}

// Clears only what a validation produced. Settings, known and trusted certificates and supplied
// CRLs stay, so the same inputs can serve again.
void CertValidator::ForgetLastValidation() {
  trusted_list_certificates_.clear();
  last_chain_.clear();
  used_crls_.clear();
  used_ocsp_responses_.clear();
  crl_issuer_certificates_.clear();
  revocation_subject_.Clear();
  inner_error_.Clear();
}

// No search for duplicates is made: a certificate added twice is stored twice, unlike CRLs and
// OCSP responses, which go through AppendUnique.
void CertValidator::AddKnownCertificate(const Certificate& certificate) {
  Add(known_, certificate);
}

void CertValidator::AddKnownCertificates(const ObjectArray<Certificate>& certificates) {
  for (const Certificate& certificate : certificates) Add(known_, certificate);
}

void CertValidator::AddTrustedCertificate(const Certificate& certificate) {
  Add(trusted_, certificate);
}

void CertValidator::AddTrustedCertificates(const ObjectArray<Certificate>& certificates) {
  for (const Certificate& certificate : certificates) Add(trusted_, certificate);
}

void CertValidator::AddBlockedCertificates(const ObjectArray<Certificate>& certificates) {
  for (const Certificate& certificate : certificates) Add(blocked_, certificate);
}

// A CRL that does not parse is ignored and the caller is not told; one that is already held is not
// added again.
void CertValidator::AddCrl(std::string_view der) {
  SharedCrl crl;
  if (CertificateRevocationList::Parse(der, crl).ok()) ValidationHelpers::AppendUnique(crls_, crl);
}

void CertValidator::AddOcspResponse(std::string_view der) {
  const auto response = std::make_shared<OcspResponse>();
  ByteString error_text;
  if (response->Parse(der, error_text).ok()) {
    // Parse needs an object it can write to, so the response is converted to the shared type only
    // after it has been read.
    ValidationHelpers::AppendUnique(ocsp_responses_, SharedOcspResponse(response));
  }
}

// The encodings are taken from the last validation, so they must be fetched before
// ForgetLastValidation or Reset empties the list.
StringArray CertValidator::GetUsedCrls() const { return EncodingsOf(used_crls_); }

StringArray CertValidator::GetUsedOcspResponses() const {
  return EncodingsOf(used_ocsp_responses_);
}

std::string_view CertValidator::ResultText(int result) {
  return TextOf(kResultTexts, result, kResultTexts[cvrUnknown]);
}

// Turns a bit mask into text: 17 has bits 0 and 4 set and gives "[revoked, revocation check
// failure]". Zero gives "valid" without brackets. Bits past the table have no text, so 128 alone
// gives "[NIL]" and 129 gives "[revoked]".
ByteString CertValidator::DetailsText(int details) {
  if (details == 0) return "valid";
  ByteString text;
  for (size_t bit = 0; bit < std::size(kDetailTexts); ++bit) {
    if (details & (1 << bit)) text.Append(Concat(text.empty() ? "" : ", ", kDetailTexts[bit]));
  }
  return Concat('[', text.empty() ? "NIL" : text.view(), ']');
}

// Higher levels are more detailed, and those above `log_level` are dropped. The callback's status
// is returned, so a failure in the handler reaches the code that logged.
Status CertValidator::Log(int level, std::string_view message) const {
  if (!callbacks_ || level > settings_.log_level) return Status::Ok();
  return callbacks_->OnLog(level, message, "CertValidator");
}

// The status returned is that of the logging, not `code`: reporting an error here does not itself
// fail the caller.
Status CertValidator::FireError(Status code, std::string_view description) {
  return Log(2, Concat("HTTP error code: ", code.code(), ", description: ", description));
}

// `accept` is left as the caller set it, so this handler only records the redirect and does not
// decide on it.
Status CertValidator::FireRedirect(std::string_view location, bool& /*accept*/) {
  return Log(2, Concat("Redirecting to ", location));
}

// Goes straight to the callbacks, whatever the log level.
Status CertValidator::FireSSLStatus(std::string_view text) {
  return callbacks_ ? callbacks_->OnSSLStatus(text) : Status::Ok();
}

// Without callbacks `accept` keeps the caller's value, so Ok alone does not mean that the server
// was accepted.
Status CertValidator::FireSSLServerAuthentication(std::string_view encoded,
                                                  std::string_view subject, std::string_view issuer,
                                                  std::string_view status, bool& accept) {
  return callbacks_
             ? callbacks_->OnSSLServerAuthentication(encoded, subject, issuer, status, accept)
             : Status::Ok();
}

Status CertValidator::LogSettings() const {
  const int policy = settings_.validation_policy;
  if (policy == vpNone) return LogDetail(kPolicyTexts[vpNone]);

  // The settings are gathered into one message of several lines. A policy outside the table adds
  // no text, but the sections below still appear for it.
  ByteString text = Concat("The chosen validation policy ", TextOf(kPolicyTexts, policy, ""));
  // Each section is left out under the policy that skips its checks: revocation here, trust below.
  if (policy != vpFullNoRevocation) {
    text.Append("\nThe chosen revocation check kind ");
    text.Append(TextOf(kRevocationCheckTexts, settings_.revocation_check, " is UNKNOWN."));
    if (!settings_.ocsp_hash_algorithm.empty()) {
      text.Append(Concat("\nThe ", settings_.ocsp_hash_algorithm,
                         " hash algorithm will be used in OCSP requests."));
    }
  }
  if (policy != vpFullNoTrust) {
    text.Append("\nThe available trust sources ");
    text.Append(TextOf(kTrustSourceTexts, settings_.trust_sources, " are UNKNOWN."));
    if (settings_.implicitly_trust_self_signed) {
      text.Append("\nAll self-signed certificates will be implicitly trusted.");
    }
  }
  // Stands outside both sections, as it is reported for every policy but vpNone.
  if (settings_.full_chain_validation) {
    text.Append(
        "\nFull chain validation for explicitly trusted intermediary or end-entity certificates is "
        "enabled.");
  }
  return LogDetail(text);
}

ByteString CertValidator::DescribeCertificate(const X509Certificate& certificate) {
  return Concat("[Subject: ", certificate.tbs.subject_text,
                "\tIssuer: ", certificate.tbs.issuer_text, ']');
}

ByteString CertValidator::DescribeCertificate(const Certificate& certificate) {
  // A certificate without an X.509 form is described through an empty one, so the log line keeps
  // its shape and no null is read.
  return DescribeCertificate(certificate.X509() ? *certificate.X509() : X509Certificate());
}

ByteString CertValidator::FormatMoment() const { return moment_.Format("yyyyMMddHHmmssZ"); }

// `system_roots_allowed` overrides the trust sources: with it off, even tsLocal gives false.
// GetSystemRoots tests only that switch, so the choice of trust sources is taken into account here
// alone.
bool CertValidator::UsesSystemStores() const {
  return settings_.system_roots_allowed &&
         (settings_.trust_sources == tsLocal || settings_.trust_sources == tsLocalAndTrustedLists);
}

}  // namespace vellumark
