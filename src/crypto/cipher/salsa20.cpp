/*
 * Fills 16 words with constants, key, nonce and a block counter, then makes each 64 bytes of
 * keystream by permuting a copy and adding the original words back. A nonce of 24 bytes first
 * passes through the same permutation to replace the key.
 */
#include "crypto/cipher/salsa20.h"

namespace vellumark {
namespace {

using State = std::array<uint32_t, 16>;

constexpr size_t kKeyWords[8] = {1, 2, 3, 4, 11, 12, 13, 14};
constexpr size_t kNonceWord = 6;
constexpr size_t kCounterWord = 8;

State Permute(State x, int rounds) {
  for (; rounds > 0; rounds -= 2) {
    // Four columns, then four rows, each starting on the diagonal.
#pragma GCC unroll 8
    for (size_t i = 0; i < 8; ++i) {
      // Column 1 goes through x[5], x[9], x[13] and x[1]; i = 5 is row 1 and goes through x[5],
      // x[6], x[7] and x[4].
      const auto at = [&](size_t step) -> uint32_t& {
        return i < 4 ? x[(i + step) % 4 * 4 + i] : x[i % 4 * 4 + (i + step) % 4];
      };
      at(1) ^= std::rotl(at(0) + at(3), 7);
      at(2) ^= std::rotl(at(1) + at(0), 9);
      at(3) ^= std::rotl(at(2) + at(1), 13);
      at(0) ^= std::rotl(at(3) + at(2), 18);
    }
  }
  return x;
}

// Wraps at the end of `bytes`, so a key of 16 bytes fills key words 4 to 7 with words 0 to 3
// again.
uint32_t WordAt(std::string_view bytes, size_t index) {
  return LoadLe<uint32_t>(&bytes[4 * index % bytes.size()]);
}

}  // namespace

Salsa20::Salsa20(std::string_view key, std::string_view nonce, int rounds)
    : Keystream(64), rounds_(rounds) {
  const std::string_view constant = key.size() == 16 ? "expand 16-byte k" : "expand 32-byte k";
  for (size_t i = 0; i < 4; ++i) state_[5 * i] = WordAt(constant, i);
  for (size_t i = 0; i < 8; ++i) state_[kKeyWords[i]] = WordAt(key, i);
  if (nonce.size() == 24) {
    // HSalsa20 turns the first 16 bytes of the nonce into a new key.
    for (size_t i = 0; i < 4; ++i) state_[kNonceWord + i] = WordAt(nonce, i);
    const WipedArray<uint32_t, 16> mixed = Permute(state_, 20);
    // Takes words 0, 5, 10 and 15, then 6 to 9, without adding the input back as Generate does.
    for (size_t i = 0; i < 8; ++i) state_[kKeyWords[i]] = mixed[i < 4 ? 5 * i : kNonceWord + i - 4];
    nonce.remove_prefix(16);
  }
  for (size_t i = 0; i < 2; ++i) {
    state_[kNonceWord + i] = WordAt(nonce, i);
    state_[kCounterWord + i] = 0;
  }
}

void Salsa20::Generate(uint8_t* out, size_t count) {
  for (; count > 0; --count, out += 64) {
    const State mixed = Permute(state_, rounds_);
    for (size_t i = 0; i < 16; ++i) StoreLe(out + 4 * i, mixed[i] + state_[i]);
    // Carries into the high word of the 64-bit block counter.
    if (++state_[kCounterWord] == 0) ++state_[kCounterWord + 1];
  }
}

}  // namespace vellumark
