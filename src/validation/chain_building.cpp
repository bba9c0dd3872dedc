/*
 * Finds the path from a certificate to a trust anchor and loads the trusted-list certificates that
 * can serve as anchors. BuildChain collects candidates and searches them through FindPath, where
 * RankPath scores the paths that PathBuilder offers; a second search brings in the system's roots
 * when the first ends at no anchor. The searches work on borrowed pointers, and the links are
 * copied into the caller's chain at the end. Trusted-list certificates have to be gathered before
 * BuildChain runs, because it reads them from trusted_list_certificates_.
 */
#include <bit>

#include "certs/chain_helper.h"
#include "certs/path_builder.h"
#include "certs/path_checks.h"
#include "certs/platform_security_bridge.h"
#include "validation/certificate_validator.h"
#include "validation/errors.h"
#include "x509/distinguished_name.h"

namespace vellumark {
namespace {

using namespace chain_detail;
using CertChainHelper::CompleteChain;
using X509List = PointerList<const X509Certificate>;
using CertChainHelper::ContainsCertificate;

// The pointers are borrowed, so `certificates` must outlive the list and stay unchanged while it
// is in use.
X509List PointersTo(const ObjectArray<X509Certificate>& certificates) {
  X509List list;
  for (const X509Certificate& certificate : certificates) list.push_back(&certificate);
  return list;
}

X509List PointersTo(const ObjectArray<Certificate>& certificates) {
  X509List list;
  for (const Certificate& certificate : certificates) {
    // Entries without a parsed certificate are left out, so positions in the list need not match
    // those in the array.
    if (certificate.X509()) list.push_back(certificate.X509());
  }
  return list;
}

}  // namespace

Status CertValidator::BuildChain(const Certificate& certificate,
                                 const ObjectArray<Certificate>* extra,
                                 ObjectArray<Certificate>& chain, PathBuilder::Work* shared) {
  // Cleared before `certificate` and `extra` are read, so neither may lie in `chain`.
  chain.clear();
  VM_TRY(LogDetail("Building certificate chain."));
  // A certificate that has no parsed form gives an empty chain and no error; BuildAndValidateChain
  // turns that into cvrInvalid.
  if (!certificate.X509()) return LogChain(chain);

  X509List candidates = certificate.store().ListCertificates();
  for (const X509List& source : {PointersTo(known_), extra ? PointersTo(*extra) : X509List(),
                                 PointersTo(trusted_), PointersTo(trusted_list_certificates_)}) {
    candidates.insert(candidates.end(), source.begin(), source.end());
  }
  PathBuilder::Work own_work;
  PathBuilder::Work& work = shared ? *shared : own_work;
  X509List path = FindPath(*certificate.X509(), candidates, nullptr, work);
  // Reading the system's roots costs more than a signature, and cannot improve a path that
  // reaches an anchor already.
  PlatformSecurityBridge::Roots roots;
  if (!IsTrustAnchor(*path.back(), nullptr) && UsesSystemStores()) {
    // Held by a variable outside this block, because `candidates` and `path` go on using the roots
    // until the links are copied into `chain`.
    roots = GetSystemRoots();
    // The leaf joins the starting points because it need not be among the candidates, yet a system
    // root may have issued it directly.
    X509List from = candidates;
    from.push_back(certificate.X509());
    const X509List system = roots->Reachable(from);
    candidates.insert(candidates.end(), system.begin(), system.end());
    // The search starts over with the larger set but keeps the same `work`, so what the first
    // search spent still counts.
    path = FindPath(*certificate.X509(), candidates, roots.get(), work);
  }
  // A hostile signer can make the candidates costly; past the budget, no path is a verdict.
  if (work.exhausted && !IsTrustAnchor(*path.back(), roots.get())) {
    VM_TRY(LogDetail(PathBuilder::kExhaustedText));
    return SetError(error::kChainValidationFailed, PathBuilder::kExhaustedText);
  }
  // Above an anchor the chain goes on as far as the candidates reach: full chain validation
  // judges those issuers too, and without it the validation stops at the anchor.
  if (IsTrustAnchor(*path.back(), roots.get())) CompleteChain(path, candidates);
  for (const X509Certificate* link : path) chain.emplace_back(*link);
  return LogChain(chain);
}

// With null `roots` just the two lists are consulted, which lets BuildChain ask whether the
// system's roots need reading.
bool CertValidator::IsTrustAnchor(const X509Certificate& certificate,
                                  const SystemRoots* roots) const {
  return ContainsCertificate(trusted_, certificate) ||
         ContainsCertificate(trusted_list_certificates_, certificate) ||
         (roots && roots->Contains(certificate));
}

PointerList<const X509Certificate> CertValidator::FindPath(
    const X509Certificate& leaf, const PointerList<const X509Certificate>& candidates,
    const SystemRoots* roots, PathBuilder::Work& work) const {
  const auto is_anchor = [&](const X509Certificate& link) { return IsTrustAnchor(link, roots); };
  // While moment_ is 0 the present stands in. The builder and RankPath get the same value, so both
  // judge dates alike.
  const DateTime moment = moment_.millis ? moment_ : DateTime::Now();
  PathBuilder builder(candidates, is_anchor, moment, &work);
  return builder.Build(
      leaf, [&](const X509List& path) { return RankPath(path, roots, moment, builder); });
}

// The checks of a validation that need no revocation data, as a rank: a path that reaches an
// anchor is preferred to one that does not, and fewer kinds of fault to more.
int CertValidator::RankPath(const PointerList<const X509Certificate>& path,
                            const SystemRoots* roots, DateTime moment, PathBuilder& builder) const {
  const bool judges_trust = settings_.validation_policy != vpFullNoTrust;
  // `path` must not be empty, or this would wrap around. The last certificate stands as the anchor
  // when none is found or, under vpFullNoTrust, none is sought.
  size_t anchor = path.size() - 1;
  bool trusted = !judges_trust;
  for (size_t i = 0; judges_trust && i < path.size(); ++i) {
    // The walk starts at the leaf, so the anchor nearest to it wins.
    if (IsTrustAnchor(*path[i], roots)) {
      anchor = i;
      trusted = true;
      break;
    }
  }
  const X509Certificate& last = *path.back();
  // The names are compared first, so that a last certificate issued by another costs no signature
  // check.
  if (!trusted && settings_.implicitly_trust_self_signed &&
      X509Codec::NamesMatch(last.tbs.issuer_encoded, last.tbs.subject_encoded) &&
      builder.Verifies(last, last)) {
    trusted = true;
  }

  int details = 0;
  const std::vector<PathFinding> findings = CheckCertificationPath(path, anchor, {});
  for (size_t i = 0; i < path.size(); ++i) {
    const X509Certificate& link = *path[i];
    if (findings[i].violated) details |= kPolicyViolated;
    if (ContainsCertificate(blocked_, link)) details |= kBlocked;
    if (!(trusted && i == anchor) &&
        CertChainHelper::CheckValidityAt(link, moment) != Validity::kValid)
      details |= kNotWithinValidity;
    if (i > 0 && !CertChainHelper::MayIssueCertificates(link)) details |= kPolicyViolated;
  }
  // The lowest rank is the best. At most three kinds of fault are counted, so 32 outweighs them
  // all: a trusted path with two expired links and a blocked one ranks 2, an untrusted path
  // without fault 32. The bits are ORed, so a fault that several links share counts once.
  return (trusted ? 0 : 32) + std::popcount(static_cast<unsigned>(details));
}

Status CertValidator::LogChain(const ObjectArray<Certificate>& chain) const {
  if (!IsVerbose()) return Status::Ok();
  ByteString text = "Finished building certificate chain. The chain: \n";
  for (size_t i = 0; i < chain.size(); ++i) {
    if (i > 0) text.AppendChar('\n');
    // The indent grows with the distance from the leaf: one tab for the leaf, two for its issuer.
    text.AppendRepeated(i + 1, '\t');
    text.Append(DescribeCertificate(chain[i]));
  }
  return LogDetail(text);
}

Status CertValidator::GatherTrustedListCertificates(const Certificate& certificate) {
  const int policy = settings_.validation_policy;
  const int sources = settings_.trust_sources;
  // Policies and sources that do not draw on trusted lists end here without an error, and
  // trusted_list_certificates_ stays as it is.
  if (policy != vpFull && policy != vpFullNoRevocation && policy != vpBestEffort)
    return Status::Ok();
  if (sources != tsTrustedLists && sources != tsLocalAndTrustedLists) return Status::Ok();

  StringArray countries;
  ByteString listing;
  const auto add_country = [&](std::string_view issuer) {
    const std::string_view country = CertChainHelper::GetDnAttribute(issuer, "C");
    if (country.empty() || countries.Find(country) >= 0) return;
    // The separator depends on `countries` being still without this entry, so the text is extended
    // first. Issuers from DE, FR and DE again give "DE, FR".
    listing.Append(Concat(countries.empty() ? "" : ", ", country));
    countries.Append(country);
  };
  add_country(certificate.GetIssuer());
  for (const X509Certificate& known : known_) add_country(known.tbs.issuer_text);
  VM_TRY(LogDetail(
      Concat("Getting trusted certificates from EU Trusted List for country [", listing, "].")));
  return LoadTrustedLists(countries);
}

Status CertValidator::LoadTrustedLists(const StringArray& countries) {
  trusted_lists_.set_owner(owner());
  trusted_lists_.SetHost({callbacks_, downloader_});
  trusted_lists_.SetSources(settings_.trusted_lists);
  VM_TRY(trusted_lists_.SetSigningCertificates(settings_.trusted_list_signing_certs));
  ByteString pem;
  VM_TRY(trusted_lists_.ProcessSources(countries, pem));
  if (pem != listed_pem_) {
    ObjectArray<Certificate> loaded;
    // Parsed into a local array first, so text that cannot be read leaves the earlier certificates
    // and their PEM in place.
    VM_TRY(CertChainHelper::LoadPemCertificates(pem, loaded));
    listed_certificates_.clear();
    for (const X509Certificate* listed : PointersTo(loaded))
      listed_certificates_.push_back(*listed);
    // Stored last, once the certificates match it; after a failed parse the next call therefore
    // compares with the old text and parses again.
    listed_pem_ = std::move(pem);
  }
  // Done for unchanged PEM too, since this list belongs to the current validation while
  // listed_certificates_ outlasts it.
  trusted_list_certificates_ = listed_certificates_;
  return Status::Ok();
}

}  // namespace vellumark
