/*
 * Builds the chain from a certificate up to an issuer that is trusted, and reports in status bits
 * what is wrong with it. GetChain asks the platform first and falls back to an IssuerPool and a
 * plain walk up the issuers. When a purpose is set, GetJudgedChain takes over instead: it searches
 * for paths, scores them through JudgePath and RankPath, and brings in the system's roots only
 * when the first search ends without an anchor. The pool has to be gathered before it is searched,
 * and it must outlive the pointer lists drawn from it, because its stores own those certificates.
 */
#include <algorithm>
#include <deque>

#include "certs/chain_helper.h"
#include "certs/path_builder.h"
#include "certs/path_checks.h"
#include "certs/platform_security_bridge.h"
#include "x509/distinguished_name.h"

namespace vellumark {
namespace {

using X509List = PointerList<const X509Certificate>;

// Blank entries drop out, so "a; ;b;" gives just "a" and "b", and a trailing separator does not
// lead to an attempt to load an empty path.
StringList SplitList(std::string_view text, std::string_view separator) {
  return StringList::Split(text, separator, {.skip_empty = true, .trim_blanks = true});
}

/// The candidate issuers of a chain, with the stores that own them.
class IssuerPool {
 public:
  IssuerPool(ConfigurableObject& owner, X509List own)
      : owner_(owner), candidates_(std::move(own)) {}

  // Fills two lists: candidates_ may serve as links of a chain, while trusted_ may also end one.
  // Call it once, before the first search; a second call would append everything again.
  Status Gather(const ChainOptions& options) {
    if (!options.ca_store.empty()) {
      X509List certificates;
      VM_TRY(Load(options.ca_store, false, certificates));
      if (!certificates.empty() &&
          SplitList(options.excluded_thumbprints, ",")
                  .Find(certificates.back()->GetThumbprint("SHA256")) >= 0) {
        certificates.pop_back();
      }
      // Certificates of the CA store become candidates only. They can bridge the gap to an anchor
      // but are not anchors themselves.
      candidates_.insert(candidates_.end(), certificates.begin(), certificates.end());
    }
    for (const std::string_view path : SplitList(options.trusted_file_stores, ";")) {
      VM_TRY(Load(path, true, trusted_));
    }
    // These stores are anchors as well, but optional: one that fails to load adds nothing and does
    // not stop the call, unlike a failure in trusted_file_stores above.
    for (const std::string_view path : SplitList(options.more_file_stores, ";")) {
      Load(path, true, trusted_).Ignore();
    }
    // Anchors must be candidates too, or a search could never step onto one.
    candidates_.insert(candidates_.end(), trusted_.begin(), trusted_.end());
    return Status::Ok();
  }

  const X509List& candidates() const { return candidates_; }

  /// The system's roots that a path from the candidates could reach become candidates and anchors.
  void AddSystemRoots() {
    // The roots stay in a member because the lists below keep pointers to them for as long as the
    // pool lives.
    roots_ = PlatformSecurityBridge::GetSystemRoots();
    X509List from = candidates_;
    from.insert(from.end(), trusted_.begin(), trusted_.end());
    for (const X509Certificate* root : roots_->Reachable(from)) {
      candidates_.push_back(root);
      trusted_.push_back(root);
    }
  }

  /// Anybody can copy a name and a serial number, so it is the key that must be the same.
  bool Trusts(const X509Certificate& certificate) const {
    // Comparing name and key rather than the whole encoding means that a renewed or cross-signed
    // certificate of a trusted authority is an anchor too, although its serial number, dates and
    // signature differ.
    return std::ranges::any_of(trusted_, [&](const X509Certificate* anchor) {
      return X509Codec::NamesMatch(anchor->tbs.subject_encoded, certificate.tbs.subject_encoded) &&
             anchor->tbs.public_key_encoded == certificate.tbs.public_key_encoded;
    });
  }

 private:
  Status Load(std::string_view data, bool may_be_file, X509List& out) {
    StoreLoadReport report;
    // On failure the function returns before the copy, so `out` is left as it was and the text of
    // the report goes to the owner.
    const Status status = stores_.emplace_back().Load(data, may_be_file, "", &report);
    if (!status.ok()) return owner_.SetError(status, report.error_text);
    std::ranges::copy(stores_.back().ListCertificates(), std::back_inserter(out));
    return Status::Ok();
  }

  ConfigurableObject& owner_;
  // A deque, because adding a store at its end leaves the earlier ones in place. A vector could
  // move them when it grows, while the lists hold pointers to certificates obtained from them.
  std::deque<CertificateStore> stores_;
  X509List candidates_;
  X509List trusted_;
  PlatformSecurityBridge::Roots roots_;
};

/// A path judged for a purpose: its chain_status bits and the faults found.
struct JudgedPath {
  int status = 0;
  StringArray findings;
};

// Needs a path with at least one certificate, and options.purpose must be set, since both are
// dereferenced without a check.
JudgedPath JudgePath(const X509List& path, const IssuerPool& pool, const ChainOptions& options) {
  JudgedPath judged;
  // The first trusted link from the leaf upwards is the anchor; links above it are not judged for
  // dates or CA status.
  const auto anchor =
      std::ranges::find_if(path, [&](const X509Certificate* link) { return pool.Trusts(*link); });
  const X509Certificate& last = *path.back();
  const bool anchored = anchor != path.end() ||
                        ((options.flags & chain_flag::kAcceptSelfIssuedRoot) &&
                         X509Codec::NamesMatch(last.tbs.issuer_encoded, last.tbs.subject_encoded));
  if (!anchored) judged.status |= chain_status::kUntrusted;
  // Without an anchor the last link takes its place as the end of the range. For leaf, A, B with B
  // trusted, anchor_at is 2 and only A must be a CA; with none trusted it is still 2, but both A
  // and B must be.
  const size_t anchor_at =
      anchor != path.end() ? static_cast<size_t>(anchor - path.begin()) : path.size() - 1;
  const DateTime now = DateTime::Now();
  // Every certificate of the chain keeps its dates, the anchor too; what the anchor vouches
  // for must be a CA below it.
  for (size_t i = 0; i <= anchor_at; ++i) {
    // Bad dates set a bit but add no finding text, so they count once in RankPath however many
    // links are affected.
    if (CertChainHelper::CheckValidityAt(*path[i], now) != Validity::kValid &&
        !(options.flags & chain_flag::kIgnoreValidity)) {
      judged.status |= chain_status::kOutOfDate;
    }
    if (i > 0 && (i < anchor_at || anchor == path.end()) &&
        !CertChainHelper::MayIssueCertificates(*path[i])) {
      judged.status |= chain_status::kPolicyViolated;
      judged.findings.Append("A certificate of the chain is not a certification authority.");
    }
  }
  // A finding that is not violated leaves no trace. A violated one adds all its messages, and each
  // of them raises the rank by one.
  for (const PathFinding& finding : CheckCertificationPath(path, anchor_at, *options.purpose)) {
    if (!finding.violated) continue;
    judged.status |= chain_status::kPolicyViolated;
    for (const std::string_view message : finding.messages) judged.findings.Append(message);
  }
  return judged;
}

/// Each fault counts, a missing anchor most.
int RankPath(const JudgedPath& judged) {
  // An anchored path that is out of date and has two findings ranks 0 + 1 + 2 = 3, while a
  // faultless one without an anchor ranks 64. Trust therefore outweighs up to 63 other faults.
  return (judged.status & chain_status::kUntrusted ? 64 : 0) +
         (judged.status & chain_status::kOutOfDate ? 1 : 0) +
         static_cast<int>(judged.findings.size());
}

// The builder gets the rank of a judged path as its score, so the search and the final verdict in
// GetJudgedChain follow the same rules. `work` is shared by reference and carries the effort spent
// from one call to the next.
X509List BuildJudgedPath(const X509Certificate& leaf, const IssuerPool& pool,
                         const ChainOptions& options, PathBuilder::Work& work) {
  const auto is_anchor = [&](const X509Certificate& link) { return pool.Trusts(link); };
  PathBuilder builder(pool.candidates(), is_anchor, DateTime::Now(), &work);
  return builder.Build(
      leaf, [&](const X509List& path) { return RankPath(JudgePath(path, pool, options)); });
}

// The counterpart of JudgePath for a chain without a purpose: it returns status bits only, with no
// findings. The chain must not be empty.
int JudgeChain(const X509List& chain, const IssuerPool& pool, int flags) {
  const auto is_trusted = [&](const X509Certificate* link) { return pool.Trusts(*link); };
  const auto anchor = std::ranges::find_if(chain, is_trusted);
  const bool anchored =
      anchor != chain.end() ||
      ((flags & chain_flag::kAcceptSelfIssuedRoot) &&
       X509Codec::NamesMatch(chain.back()->tbs.subject_encoded, chain.back()->tbs.issuer_encoded));
  // The anchor is taken on trust; what stands below it is not.
  const auto below_end = anchor != chain.end() ? anchor : chain.end() - 1;
  // The leaf is left out, as it need not be a CA. The first test covers a chain whose end is the
  // leaf itself, where begin() + 1 would already lie past below_end.
  const bool issuers_are_cas =
      below_end == chain.begin() ||
      std::all_of(chain.begin() + 1, below_end, [](const X509Certificate* link) {
        return CertChainHelper::MayIssueCertificates(*link);
      });
  const bool out_of_date = std::any_of(chain.begin(), anchor, [](const X509Certificate* link) {
    return CertChainHelper::CheckValidityAt(*link, DateTime::Now()) != Validity::kValid;
  });

  int status = 0;
  // The platform is asked only when the pool's own evidence is not enough, and its approval then
  // clears the untrusted bit.
  if (!(anchored && issuers_are_cas) && !PlatformSecurityBridge::EvaluateChain(chain)) {
    status |= chain_status::kUntrusted;
  }
  if (out_of_date && !(flags & chain_flag::kIgnoreValidity)) status |= chain_status::kOutOfDate;
  return status;
}

}  // namespace

bool Certificate::IsIssuedBy(const Certificate& issuer) const {
  return X509() && issuer.X509() && CertChainHelper::IsIssuerOf(*issuer.X509(), *X509());
}

Status Certificate::GetChain(const ChainOptions& options, ObjectArray<Certificate>& chain,
                             int& status) {
  chain.clear();
  // Set before anything can fail, so that a caller who gets an early return sees an empty chain
  // marked untrusted. An entry without an X.509 certificate ends this way with an Ok status.
  status = chain_status::kUntrusted;
  if (!X509()) return Status::Ok();

  X509List own = store_.ListCertificates();
  own.insert(own.begin(), X509());
  if (options.purpose) return GetJudgedChain(options, std::move(own), chain, status);
  ObjectArray<X509Certificate> system_chain;
  // A system chain of one link names no issuer, so it is not accepted as an answer and the pool
  // gets its turn.
  if (PlatformSecurityBridge::EvaluateChain(own, &system_chain) && system_chain.size() >= 2) {
    for (X509Certificate& link : system_chain) chain.emplace_back(std::move(link));
    status = 0;
    return Status::Ok();
  }

  IssuerPool pool(*this, std::move(own));
  VM_TRY(pool.Gather(options));
  const X509List links = CertChainHelper::BuildIssuerChain(*X509(), pool.candidates());
  status = JudgeChain(links, pool, options.flags);
  for (const X509Certificate* link : links) chain.emplace_back(*link);
  return Status::Ok();
}

Status Certificate::GetJudgedChain(const ChainOptions& options,
                                   PointerList<const X509Certificate> own,
                                   ObjectArray<Certificate>& chain, int& status) {
  IssuerPool pool(*this, std::move(own));
  VM_TRY(pool.Gather(options));
  // One budget for both searches: the peer that sends the candidates chooses their keys.
  PathBuilder::Work work;
  X509List path = BuildJudgedPath(*X509(), pool, options, work);
  // Reading the system's roots costs more than building a path, and cannot better one that
  // reaches an anchor already.
  if (JudgePath(path, pool, options).status & chain_status::kUntrusted) {
    pool.AddSystemRoots();
    path = BuildJudgedPath(*X509(), pool, options, work);
  }
  // Judged afresh, because both the path and the set of anchors may have changed since the check
  // above.
  JudgedPath judged = JudgePath(path, pool, options);
  // Running out of budget is worth reporting only if no anchor was found, since it may be the
  // reason for that.
  if (work.exhausted && (judged.status & chain_status::kUntrusted)) {
    judged.findings.Append(PathBuilder::kExhaustedText);
  }
  status = judged.status;
  // The caller's findings are replaced rather than extended, and stay untouched if Gather has
  // failed.
  if (options.findings) *options.findings = std::move(judged.findings);
  for (const X509Certificate* link : path) chain.emplace_back(*link);
  return Status::Ok();
}

}  // namespace vellumark
