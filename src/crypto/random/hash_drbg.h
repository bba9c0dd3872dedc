#pragma once

#include <string_view>

#include "crypto/hash/digest.h"

namespace vellumark {

/// Hash_DRBG of NIST SP 800-90A section 10.1.1, with the system's generator as its entropy source.
/// When that fails, so does the operation (kFailed).
class HashDrbg {
 public:
  /// The most that one Generate call gives.
  static constexpr size_t kMaxRequest = 65536;

  Status Instantiate(DigestAlgorithm algorithm = DigestAlgorithm::kSha256,
                     std::string_view nonce = {}, std::string_view personalization = {},
                     size_t security_bits = 256, bool prediction_resistance = false);
  Status Reseed(std::string_view additional = {});
  /// kFailed before a successful Instantiate, kOutOfRange for more than kMaxRequest bytes.
  Status Generate(MutableByteSpan out, std::string_view additional = {});

 private:
  /// Derives V and C from `prefix`, fresh entropy and `suffix`.
  Status Seed(std::string_view prefix, std::string_view suffix);
  void HashDf(std::string_view input, StringBase& out) const;

  DigestAlgorithm algorithm_ = DigestAlgorithm::kSha256;
  size_t entropy_length_ = 0;
  bool prediction_resistance_ = false;
  WipedByteString v_;
  WipedByteString c_;
  uint64_t reseed_counter_ = 0;
};

}  // namespace vellumark
