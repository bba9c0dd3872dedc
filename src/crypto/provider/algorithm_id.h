#pragma once

#include "crypto/cipher/cipher_types.h"
#include "crypto/hash/digest.h"

namespace vellumark {

/// Every algorithm that CryptoProvider offers.
enum class CryptoAlgorithmId {
  kUnknown = -1,

// clang-format off
#define VELLUMARK_PROVIDER_NUMBER(name, engine, provider, ...) k##name = provider,
  VELLUMARK_CIPHERS(VELLUMARK_PROVIDER_NUMBER)
#undef VELLUMARK_PROVIDER_NUMBER
  // clang-format on

  kRsa = 18,
  kDsa,
  kEc = 22,

/// The digests follow, 23 plus their DigestAlgorithm number.
// clang-format off
#define VELLUMARK_DIGEST_NUMBER(name, ...) k##name,
  VELLUMARK_DIGESTS(VELLUMARK_DIGEST_NUMBER)
#undef VELLUMARK_DIGEST_NUMBER
  // clang-format on
  /// SHA-3 with the padding that Keccak had before the standard.
  kKeccak224,
  kKeccak256,
  kKeccak384,
  kKeccak512,

  kHmacSha1 = 45,
  kHmacMd5,
  kHmacSha256,
  kHmacSha224,
  kHmacSha512,
  kHmacSha384,
  kHmacRipemd160,

  kUmac = 52,
  kAesXts,
};

static_assert(static_cast<int>(CryptoAlgorithmId::kSha1) == 23);
static_assert(static_cast<int>(CryptoAlgorithmId::kKeccak224) == 41);

}  // namespace vellumark
