/*
 * Translates between hash names and algorithm ids with two sets of names, those of Digest and the
 * Keccak names kept here. The lookup by name tries both before it falls back on the catalogue of
 * CryptoProvider, which adds spellings such as "SHA-256". Hashing skips this lookup and hands the
 * name straight to CryptoProvider.
 */
#include "crypto/provider/hash_names.h"

#include "core/string_util.h"
#include "crypto/hash/digest.h"
#include "crypto/provider/crypto_provider.h"

namespace vellumark::HashNames {
namespace {

// The ids from here up to kKeccak224 must run in the order of DigestAlgorithm, since both lookups
// convert by this offset.
constexpr int kFirstId = static_cast<int>(CryptoAlgorithmId::kSha1);

/// The ids past the digests of Digest: SHA-3 with Keccak's own padding.
constexpr std::string_view kKeccakNames[] = {"KECCAK224", "KECCAK256", "KECCAK384", "KECCAK512"};
constexpr int kFirstKeccak = static_cast<int>(CryptoAlgorithmId::kKeccak224);

}  // namespace

CryptoAlgorithmId GetHashAlgorithmId(std::string_view name) {
  for (int i = 0; i < kFirstKeccak - kFirstId; ++i) {
    if (EqualsNoCase(name, Digest::GetName(static_cast<DigestAlgorithm>(i)))) {
      return static_cast<CryptoAlgorithmId>(kFirstId + i);
    }
  }
  for (size_t i = 0; i < std::size(kKeccakNames); ++i) {
    if (EqualsNoCase(name, kKeccakNames[i]))
      return static_cast<CryptoAlgorithmId>(kFirstKeccak + i);
  }
  // The catalogue takes this spelling, so it has to be refused before the fallback.
  if (StartsWithNoCase(name, "SHA-3-")) return CryptoAlgorithmId::kUnknown;
  return CryptoProvider::GetDigestAlgorithmId(name);
}

std::string_view GetHashAlgorithmName(CryptoAlgorithmId id) {
  const int number = static_cast<int>(id);
  if (number >= kFirstId && number < kFirstKeccak) {
    return Digest::GetName(static_cast<DigestAlgorithm>(number - kFirstId));
  }
  // An id below the range gives a negative difference, which wraps to a huge size_t and fails the
  // one bounds test.
  const size_t keccak = static_cast<size_t>(number - kFirstKeccak);
  return keccak < std::size(kKeccakNames) ? kKeccakNames[keccak] : "";
}

Status HashData(std::string_view algorithm, std::string_view data, ByteString& digest) {
  return CryptoProvider::HashDataByName(algorithm, data, digest).ok()
             ? Status::Ok()
             : error::kUnsupportedHashAlgorithm;
}

}  // namespace vellumark::HashNames
