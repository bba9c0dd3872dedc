/*
 * Searches depth first for a chain from a leaf to an anchor, a self-signed certificate or a dead
 * end. The constructor reduces the pool to distinct candidates with their sorting facts
 * precomputed. Build then starts Extend, which asks IssuersOf for plausible issuers, confirms each
 * through Verifies and recurses. Finished chains go to Offer, whose true result unwinds the whole
 * recursion. The verdict cache and signature budget live in Work and carry over between searches,
 * while the path count and best path start anew with each Build.
 */
#include "certs/path_builder.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <unordered_set>

#include "asn1/der/der_fields.h"
#include "asn1/der/oids.h"
#include "certs/chain_helper.h"
#include "core/number_util.h"
#include "x509/distinguished_name.h"

namespace vellumark {

namespace CertChainHelper {

ByteString GetAuthorityKeyIdentifier(const X509Certificate& certificate) {
  const X509Extension* extension = certificate.FindExtension("2.5.29.35");
  DerFields fields;
  ByteString identifier;
  // The keyIdentifier is optional and comes first in the sequence, so an extension holding just
  // issuer and serial yields empty.
  if (!extension || !fields.Open(DerContent(extension->value)).ok() ||
      fields.NextTag() != der_tag::ContextPrimitive(0) || !fields.ReadContent(identifier).ok()) {
    return {};
  }
  return identifier;
}

ByteString GetSubjectKeyIdentifier(const X509Certificate& certificate) {
  const X509Extension* extension = certificate.FindExtension(oid::kSubjectKeyIdentifier);
  DerFields fields;
  ByteString identifier;
  // This extension is a bare OCTET STRING with no sequence around it, hence OpenContent here and
  // Open above.
  if (!extension || !fields.OpenContent(DerContent(extension->value)).ok() ||
      fields.NextTag() != der_tag::kOctetString || !fields.ReadContent(identifier).ok()) {
    return {};
  }
  return identifier;
}

}  // namespace CertChainHelper

namespace {

/// The bits of a big-endian unsigned number.
uint64_t BitsOf(std::string_view number) {
  const std::string_view digits = StripLeadingZeros(number);
  if (digits.empty()) return 0;
  // For 65537, the bytes 01 00 01 give 24 - 7 = 17 bits.
  return 8 * digits.size() - static_cast<uint64_t>(std::countl_zero(ByteAt(digits, 0)));
}

uint64_t WordsOf(uint64_t bits) { return (bits + 63) / 64; }

}  // namespace

uint64_t PathBuilder::VerificationCost(const X509Certificate& issuer) {
  const AsymmetricKey& key = issuer.public_key();
  switch (key.kind) {
    case AsymmetricKey::Kind::kRsa: {
      const uint64_t words = WordsOf(BitsOf(key.rsa_key.n));
      // A 2048-bit modulus with exponent 65537 costs 32 * 32 * 17 = 17408. The floor of 1 keeps a
      // key with empty numbers from being free.
      return std::max<uint64_t>(1, words * words * BitsOf(key.rsa_key.e));
    }
    case AsymmetricKey::Kind::kDsa: {
      // Two exponents of the size of q.
      const uint64_t words = WordsOf(BitsOf(key.dsa_key.p));
      return std::max<uint64_t>(1, 2 * words * words * BitsOf(key.dsa_key.q));
    }
    case AsymmetricKey::Kind::kEc:
    case AsymmetricKey::Kind::kEdwards: {
      // Two scalars, each a doubling and an addition of some eight products a bit.
      const EcKey& ec = key.kind == AsymmetricKey::Kind::kEc ? key.ec_key : key.ed_key;
      const uint64_t bits = static_cast<uint64_t>(EcKey::GetBits(ec.curve_id));
      // A 256-bit curve has 4 words and costs 8 * 4 * 4 * 256 = 32768.
      return std::max<uint64_t>(1, 8 * WordsOf(bits) * WordsOf(bits) * bits);
    }
    default:
      return 1;
  }
}

PathBuilder::PathBuilder(const Path& candidates, IsAnchor is_anchor, DateTime moment, Limits limits,
                         Work* work)
    : is_anchor_(std::move(is_anchor)), limits_(limits), work_(work ? work : &own_work_) {
  std::unordered_set<std::string_view> seen;
  candidates_.reserve(candidates.size());
  for (const X509Certificate* certificate : candidates) {
    // Of certificates with identical encodings the first stays, which preserves the caller's order
    // of preference.
    if (!certificate || !seen.insert(certificate->encoded.view()).second) continue;
    candidates_.push_back(
        {certificate, CertChainHelper::GetSubjectKeyIdentifier(*certificate),
         is_anchor_(*certificate),
         CertChainHelper::CheckValidityAt(*certificate, moment) == Validity::kValid});
  }
}

PathBuilder::Path PathBuilder::Build(const X509Certificate& leaf, const Judge& judge) {
  best_.clear();
  best_rank_ = INT_MAX;
  paths_ = 0;
  Path path = {&leaf};
  Extend(path, judge);
  // Extend pops whatever it pushes, so if no path ranked below INT_MAX, `path` is the leaf alone
  // again.
  return best_.empty() ? path : best_;
}

bool PathBuilder::Verifies(const X509Certificate& certificate, const X509Certificate& issuer) {
  // The key is a pair of addresses, so certificates must stay in place for as long as the Work is
  // in use.
  const auto key = std::make_pair(&certificate, &issuer);
  if (const auto found = work_->verified.find(key); found != work_->verified.end()) {
    return found->second;
  }
  const uint64_t cost = VerificationCost(issuer);
  if (work_->signature_checks >= limits_.max_signature_checks ||
      cost > limits_.max_work - std::min(work_->work, limits_.max_work)) {
    work_->exhausted = true;
    // A refusal is not cached, since it says nothing about the signature.
    return false;
  }
  ++work_->signature_checks;
  work_->work += cost;
  const bool verifies = CertChainHelper::VerifyCertificateSignature(certificate, issuer).ok();
  work_->verified.emplace(key, verifies);
  return verifies;
}

bool PathBuilder::Extend(Path& path, const Judge& judge) {
  const X509Certificate& last = *path.back();
  // A self-signed certificate ends a path whether it is trusted or not: no other key verifies it.
  const bool is_root = X509Codec::NamesMatch(last.tbs.issuer_encoded, last.tbs.subject_encoded) &&
                       Verifies(last, last);
  if (is_anchor_(last) || is_root || path.size() >= limits_.max_length) return Offer(path, judge);

  bool extended = false;
  for (const Candidate* issuer : IssuersOf(last, path)) {
    if (paths_ >= limits_.max_paths) return false;
    if (!Verifies(last, *issuer->certificate)) continue;
    extended = true;
    path.push_back(issuer->certificate);
    const bool taken = Extend(path, judge);
    path.pop_back();
    if (taken) return true;
  }
  // Once an issuer has verified, the longer paths were tried instead, so this shorter one is
  // offered just at a dead end.
  return !extended && Offer(path, judge);
}

bool PathBuilder::Offer(const Path& path, const Judge& judge) {
  if (paths_ >= limits_.max_paths) return false;
  ++paths_;
  const int rank = judge(path);
  // On equal ranks the earlier path stays.
  if (rank < best_rank_) {
    best_rank_ = rank;
    best_ = path;
  }
  return rank == 0;
}

std::vector<const PathBuilder::Candidate*> PathBuilder::IssuersOf(
    const X509Certificate& certificate, const Path& path) {
  const ByteString key_identifier = CertChainHelper::GetAuthorityKeyIdentifier(certificate);
  // RFC 4158 section 5.2: a path does not pass the same name and key twice.
  const auto is_in_path = [&](const X509Certificate& candidate) {
    return std::ranges::any_of(path, [&](const X509Certificate* link) {
      return link->tbs.public_key_encoded == candidate.tbs.public_key_encoded &&
             X509Codec::NamesMatch(link->tbs.subject_encoded, candidate.tbs.subject_encoded);
    });
  };
  std::vector<const Candidate*> issuers;
  for (const Candidate& candidate : candidates_) {
    const X509Certificate& x509 = *candidate.certificate;
    if (!X509Codec::NamesMatch(certificate.tbs.issuer_encoded, x509.tbs.subject_encoded)) continue;
    // Identifiers rule a candidate out only when both sides have one.
    if (!key_identifier.empty() && !candidate.key_identifier.empty() &&
        candidate.key_identifier != key_identifier) {
      continue;
    }
    if (!is_in_path(x509)) issuers.push_back(&candidate);
  }
  // The order is valid anchors, other anchors, valid non-anchors, the rest; stability keeps the
  // pool's order within each group.
  std::ranges::stable_sort(issuers, [](const Candidate* a, const Candidate* b) {
    return std::pair(a->is_anchor, a->is_valid) > std::pair(b->is_anchor, b->is_valid);
  });
  return issuers;
}

}  // namespace vellumark
