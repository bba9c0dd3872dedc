#pragma once

#include <functional>
#include <map>

#include "core/date_time.h"
#include "x509/certificate.h"

namespace vellumark {

/// Builds certification paths depth first (RFC 4158): from a certificate through the candidates
/// that may have issued it, by name, then key identifier, then signature, until a trust anchor or
/// a certificate that nothing else issued. When a path fails its judge the search backs up and
/// tries the next candidate, so an expired cross-certificate or an intermediate that leads nowhere
/// cannot hide a good path. The work is bounded: a pool of many certificates of one name costs
/// signatures, not time without end.
class PathBuilder {
 public:
  using Path = PointerList<const X509Certificate>;
  /// 0 for a path to take at once; otherwise the path with the lowest rank is kept.
  using Judge = std::function<int(const Path& path)>;
  using IsAnchor = std::function<bool(const X509Certificate& certificate)>;

  struct Limits {
    /// Certificates in a path, the first one included.
    size_t max_length = 16;
    /// Issuers whose signature is checked over the whole search.
    size_t max_signature_checks = 2048;
    /// The work of those checks, as VerificationCost counts it. An RSA key of 16,384 bits with
    /// an exponent of 256 bits costs about a thousand of 2,048 bits with 65537, and whoever sends
    /// the candidates chooses their keys: this takes 2,048 checks of RSA keys up to 4,096 bits
    /// (or 8,192 bits and 965 checks), 16 of the largest, in some tenths of a second.
    uint64_t max_work = uint64_t{1} << 28;
    /// Paths handed to the judge.
    size_t max_paths = 64;
  };

  /// The signature checks made, which searches over the same certificates may share: what one
  /// verified is not checked again, and they draw on one budget.
  struct Work {
    std::map<std::pair<const X509Certificate*, const X509Certificate*>, bool> verified;
    size_t signature_checks = 0;
    uint64_t work = 0;
    /// A check was refused for want of budget, so a path may have been missed.
    bool exhausted = false;
  };

  /// The text for a search that ran out of budget.
  static constexpr std::string_view kExhaustedText =
      "The candidate issuers of this certificate take more signature checks than a chain may "
      "cost.";

  /// The candidates are borrowed, in the order of preference of their sources. Among those that
  /// may issue a certificate, anchors come first, then those valid at `moment`. `work`, when
  /// given, is borrowed and shared.
  PathBuilder(const Path& candidates, IsAnchor is_anchor, DateTime moment, Limits limits,
              Work* work = nullptr);
  PathBuilder(const Path& candidates, IsAnchor is_anchor, DateTime moment, Work* work = nullptr)
      : PathBuilder(candidates, std::move(is_anchor), moment, Limits(), work) {}

  /// What checking a signature with the issuer's key costs: the squarings of its exponent (or
  /// the doublings of its curve) times the square of its words, so that a key's size counts as it
  /// does in time.
  static uint64_t VerificationCost(const X509Certificate& issuer);
  bool exhausted() const { return work_->exhausted; }

  /// The first path that the judge takes, or else the best one that it saw. It begins with `leaf`.
  Path Build(const X509Certificate& leaf, const Judge& judge);

  /// Whether the certificate's signature verifies with the issuer's key, remembered.
  bool Verifies(const X509Certificate& certificate, const X509Certificate& issuer);

 private:
  struct Candidate {
    const X509Certificate* certificate;
    ByteString key_identifier;
    bool is_anchor;
    bool is_valid;
  };

  /// Returns true when the judge took a path.
  bool Extend(Path& path, const Judge& judge);
  bool Offer(const Path& path, const Judge& judge);
  std::vector<const Candidate*> IssuersOf(const X509Certificate& certificate, const Path& path);

  std::vector<Candidate> candidates_;
  IsAnchor is_anchor_;
  Limits limits_;
  Work own_work_;
  Work* work_;
  size_t paths_ = 0;
  Path best_;
  int best_rank_ = 0;
};

namespace CertChainHelper {

/// The keyIdentifier of the authorityKeyIdentifier and the subjectKeyIdentifier (RFC 5280
/// sections 4.2.1.1 and 4.2.1.2); empty when absent or unreadable.
ByteString GetAuthorityKeyIdentifier(const X509Certificate& certificate);
ByteString GetSubjectKeyIdentifier(const X509Certificate& certificate);

}  // namespace CertChainHelper
}  // namespace vellumark
