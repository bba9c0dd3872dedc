#pragma once

#include <string_view>

#include "core/inline_string.h"
#include "core/status.h"
#include "crypto/wiped.h"

namespace vellumark {

/// BLAKE2b of RFC 7693, unkeyed as Argon2 uses it, or keyed as a MAC.
class Blake2b {
 public:
  static constexpr size_t kMaxSize = 64;
  static constexpr size_t kMaxKeySize = 64;

  /// `size` is that of the digest, 1 to kMaxSize.
  explicit Blake2b(size_t size = kMaxSize);

  /// Makes this a keyed hash from the next message on (RFC 7693 3.3): the key, padded with zeros,
  /// is the first block of every message, and later messages keep it. An empty key makes the hash
  /// unkeyed again. A key longer than kMaxKeySize is refused with kBadKeyLength.
  Status SetKey(std::string_view key);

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
  /// The state of a new message with this object's size and key.
  void Start();

  WipedArray<uint64_t, 8> state_;
  WipedArray<uint8_t, 128> block_;
  size_t filled_ = 0;
  uint64_t length_ = 0;
  size_t size_;
  WipedArray<uint8_t, kMaxKeySize> key_;
  size_t key_size_ = 0;
};

}  // namespace vellumark
