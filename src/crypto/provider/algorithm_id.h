#pragma once

namespace vellumark {

/// Every algorithm that CryptoProvider offers.
enum class CryptoAlgorithmId {
  kUnknown = -1,

  kAes,
  kDes,
  kTripleDes,
  kCast128,
  kBlowfish,
  kTwofish,
  kIdea,
  kRc4,
  kRc2,
  kTea,
  kXtea,
  kXxtea,
  kRijndael,
  kChaCha20,
  kSalsa20,
  kAesGcm,
  kAesOcb,
  kChaCha20Poly1305,

  kRsa = 18,
  kDsa,
  kEc = 22,

  kSha1 = 23,
  kMd5,
  kSha256,
  kSha224,
  kSha512,
  kSha512_224,
  kSha512_256,
  kSha384,
  kRipemd160,
  kMd4,
  kMd2,
  kMd5Sha1,
  kSha3_224,
  kSha3_256,
  kSha3_384,
  kSha3_512,
  kShake128,
  kShake256,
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

}  // namespace vellumark
