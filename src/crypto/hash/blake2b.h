#pragma once

#include <string_view>

#include "core/inline_string.h"
#include "crypto/wiped.h"

namespace vellumark {

/// BLAKE2b of RFC 7693 without a key, as Argon2 uses it.
class Blake2b {
 public:
  static constexpr size_t kMaxSize = 64;

  /// `size` is that of the digest, 1 to kMaxSize.
  explicit Blake2b(size_t size = kMaxSize);

  void Update(std::string_view data);
  /// Returns the digest and starts a new message.
  ByteString Final();

  /// Calls `mix(a, b, c, d, step)` for the four columns, then the four diagonals, of a 4 x 4
  /// matrix.
  template <typename Mix>
  static void Round(Mix mix) {
#pragma GCC unroll 8
    for (size_t step = 0; step < 8; ++step) {
      const size_t slope = step / 4;
      mix(step % 4, 4 + (step + slope) % 4, 8 + (step + 2 * slope) % 4, 12 + (step + 3 * slope) % 4,
          step);
    }
  }

 private:
  void Compress(bool last);

  WipedArray<uint64_t, 8> state_;
  WipedArray<uint8_t, 128> block_;
  size_t filled_ = 0;
  uint64_t length_ = 0;
  size_t size_;
};

}  // namespace vellumark
