#include "crypto/provider/hash_names.h"

#include "core/string_util.h"
#include "crypto/provider/crypto_provider.h"

namespace vellumark::PdfHelpers {
namespace {

constexpr int kFirstId = static_cast<int>(CryptoAlgorithmId::kSha1);

/// In the order of the ids.
constexpr std::string_view kNames[] = {
    "SHA1",       "MD5",       "SHA256",    "SHA224",   "SHA512",   "SHA512/224",
    "SHA512/256", "SHA384",    "RIPEMD160", "MD4",      "MD2",      "MD5SHA1",
    "SHA3_224",   "SHA3_256",  "SHA3_384",  "SHA3_512", "SHAKE128", "SHAKE256",
    "KECCAK224",  "KECCAK256", "KECCAK384", "KECCAK512"};

}  // namespace

CryptoAlgorithmId GetHashAlgorithmId(std::string_view name) {
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if (EqualsNoCase(name, kNames[i])) return static_cast<CryptoAlgorithmId>(kFirstId + i);
  }
  if (StartsWithNoCase(name, "SHA-3-")) return CryptoAlgorithmId::kUnknown;
  return CryptoProvider::GetDigestAlgorithmId(name);
}

std::string_view GetHashAlgorithmName(CryptoAlgorithmId id) {
  const size_t index = static_cast<size_t>(id) - kFirstId;
  return index < std::size(kNames) ? kNames[index] : "";
}

Status HashData(std::string_view algorithm, std::string_view data, ByteString& digest) {
  return CryptoProvider::HashDataByName(algorithm, data, digest).ok()
             ? Status::Ok()
             : error::kUnsupportedHashAlgorithm;
}

}  // namespace vellumark::PdfHelpers
