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
    /// Paths handed to the judge.
    size_t max_paths = 64;
  };

  /// The candidates are borrowed, in the order of preference of their sources. Among those that
  /// may issue a certificate, anchors come first, then those valid at `moment`.
  PathBuilder(const Path& candidates, IsAnchor is_anchor, DateTime moment, Limits limits);
  PathBuilder(const Path& candidates, IsAnchor is_anchor, DateTime moment)
      : PathBuilder(candidates, std::move(is_anchor), moment, Limits()) {}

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
  std::map<std::pair<const X509Certificate*, const X509Certificate*>, bool> verified_;
  size_t signature_checks_ = 0;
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
