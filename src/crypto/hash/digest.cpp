/*
 * Runs many digest algorithms behind one class, from a table of sizes and names and a variant that
 * holds the running state. Init picks the alternative, Update and Final visit whichever is held,
 * and Final ends with Reset so that the next message starts afresh. Up to the first SHA-3 row, the
 * row list and the variant must keep the same order, because the algorithm's number serves as the
 * variant index.
 */
#include "crypto/hash/digest.h"

#include <stdexcept>
#include <type_traits>

#include "core/string_util.h"

namespace vellumark {
namespace {

struct DigestRow {
  size_t size;
  // A row with fewer names leaves the rest as empty views: MD5 fills one of the three.
  std::string_view names[3];
};

/// In the order of DigestAlgorithm.
constexpr DigestRow kDigests[] = {
#define VELLUMARK_DIGEST_ROW(name, size, ...) {size, {__VA_ARGS__}},
    VELLUMARK_DIGESTS(VELLUMARK_DIGEST_ROW)
#undef VELLUMARK_DIGEST_ROW
};

template <typename State>
constexpr bool kIsSponge = std::is_same_v<State, KeccakSponge>;

/// Makes `variant` hold a new value of its alternative `index`.
template <size_t kCandidate = 0, typename Variant>
void EmplaceAt(Variant& variant, size_t index) {
  // KeccakSponge has no default constructor, so the recursion stops there at compile time, and an
  // index that reaches it leaves the variant alone.
  if constexpr (!kIsSponge<std::variant_alternative_t<kCandidate, Variant>>) {
    if (index != kCandidate) return EmplaceAt<kCandidate + 1>(variant, index);
    variant.template emplace<kCandidate>();
  }
}

}  // namespace

ByteString Digest::Hash(DigestAlgorithm algorithm, std::string_view data) {
  return Hash(algorithm, {data});
}

ByteString Digest::Hash(DigestAlgorithm algorithm, std::initializer_list<std::string_view> pieces) {
  Digest digest(algorithm);
  for (const std::string_view piece : pieces) digest.Update(piece);
  return digest.Final();
}

Status PlatformHash(std::string_view data, std::string_view algorithm_name, ByteString& digest) {
  if (algorithm_name != "SHA1") return kPlatformHashUnsupported;
  digest = Digest::Hash(DigestAlgorithm::kSha1, data);
  return Status::Ok();
}

std::optional<DigestAlgorithm> Digest::FindByName(std::string_view name) {
  // Rows with fewer than three names hold empty views, which an empty name would match: it would
  // come out as SHA-1.
  if (name.empty()) return std::nullopt;
  for (size_t i = 0; i < std::size(kDigests); ++i) {
    for (const std::string_view known : kDigests[i].names) {
      if (EqualsNoCase(name, known)) return static_cast<DigestAlgorithm>(i);
    }
  }
  return std::nullopt;
}

size_t Digest::GetDigestSize(DigestAlgorithm algorithm) {
  const auto index = static_cast<size_t>(algorithm);
  return index < std::size(kDigests) ? kDigests[index].size : 0;
}

std::string_view Digest::GetName(DigestAlgorithm algorithm) {
  const auto index = static_cast<size_t>(algorithm);
  return index < std::size(kDigests) ? kDigests[index].names[0] : "";
}

void Digest::Init(DigestAlgorithm algorithm) {
  // An empty digest would equal every other empty digest, so there must be no way to get one.
  if (GetDigestSize(algorithm) == 0) throw std::invalid_argument("Unknown digest algorithm.");
  // Set before the state is built, since size() reads it below.
  algorithm_ = algorithm;
  if (algorithm >= DigestAlgorithm::kShake128) {
    // SHAKE128 has a 32-byte row, so it gets 32 * 4 = 128 security bits and a rate of 200 - 128 /
    // 4 = 168 bytes. SHA3-256 has the same size but gets 32 * 8 = 256 and a rate of 136.
    state_.emplace<KeccakSponge>(size() * 4, KeccakSponge::Domain::kShake);
  } else if (algorithm >= DigestAlgorithm::kSha3_224) {
    state_.emplace<KeccakSponge>(size() * 8, KeccakSponge::Domain::kSha3);
  } else {
    EmplaceAt(state_, static_cast<size_t>(algorithm));
  }
}

Status Digest::InitByName(std::string_view name) {
  const std::optional<DigestAlgorithm> algorithm = FindByName(name);
  if (!algorithm) return error::kUnknownAlgorithm;
  Init(*algorithm);
  return Status::Ok();
}

void Digest::SetKeccakPadding(bool on) {
  // Keeps std::get from throwing on a state that is no sponge, and leaves the SHAKE padding alone.
  if (algorithm_ < DigestAlgorithm::kSha3_224 || algorithm_ > DigestAlgorithm::kSha3_512) return;
  std::get<KeccakSponge>(state_).set_domain(on ? KeccakSponge::Domain::kKeccak
                                               : KeccakSponge::Domain::kSha3);
}

void Digest::Update(std::string_view data) {
  std::visit([data](auto& state) { state.Update(data); }, state_);
}

ByteString Digest::Final() {
  ByteString digest;
  std::visit([&](auto& state) { state.Final(digest.Extend(size())); }, state_);
  Reset();
  return digest;
}

void Digest::Reset() {
  // The SHA-3 and SHAKE digests share one alternative, so its index cannot tell them apart; the
  // sponge clears itself and keeps its rate and padding.
  if (auto* sponge = std::get_if<KeccakSponge>(&state_)) return sponge->Reset();
  EmplaceAt(state_, state_.index());
}

size_t Digest::block_size() const {
  return std::visit(
      []<typename State>(const State& state) {
        if constexpr (kIsSponge<State>) {
          return state.rate();
        } else {
          return State::kBlockSize;
        }
      },
      state_);
}

void Digest::Md5Sha1::Update(std::string_view data) {
  md5.Update(data);
  sha1.Update(data);
}

void Digest::Md5Sha1::Final(MutableByteSpan digest) {
  md5.Final(digest.first(16));
  sha1.Final(digest.subspan(16));
}

}  // namespace vellumark
