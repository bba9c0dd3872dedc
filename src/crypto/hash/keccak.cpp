/*
 * Absorbs bytes into 25 lanes of 64 bits, permutes them whenever a full rate is in, and squeezes
 * the output from the same lanes. Update leaves position_ below rate_, which Final relies on to
 * place its padding. The round constants and rotations are worked out at compile time.
 */
#include "crypto/hash/keccak.h"

#include <bit>

namespace vellumark {
namespace {

/// FIPS 202 algorithms 5 and 6.
constexpr auto kRoundConstants = [] {
  std::array<uint64_t, 24> constants{};
  unsigned lfsr = 1;
  for (uint64_t& constant : constants) {
    for (int j = 0; j < 7; ++j) {
      // The seven bits land at positions 0, 1, 3, 7, 15, 31 and 63.
      constant |= uint64_t{lfsr & 1} << ((1 << j) - 1);
      lfsr = lfsr << 1 ^ (lfsr & 0x80 ? 0x171 : 0);
    }
  }
  return constants;
}();

/// FIPS 202 algorithm 2.
constexpr auto kRotations = [] {
  std::array<int, 25> rotations{};
  for (int t = 0, x = 1, y = 0; t < 24; ++t) {
    rotations[x + 5 * y] = (t + 1) * (t + 2) / 2 % 64;
    const int next_y = (2 * x + 3 * y) % 5;
    x = y, y = next_y;
  }
  return rotations;
}();

}  // namespace

void KeccakSponge::Update(std::string_view data) {
  while (!data.empty()) {
    // Takes a whole lane when the position is aligned, and single bytes up to there and for the
    // tail.
    const size_t step = position_ % 8 == 0 && data.size() >= 8 ? 8 : 1;
    if (step == 8) {
      lanes_[position_ / 8] ^= LoadLe<uint64_t>(data.data());
    } else {
      XorByte(position_, ByteAt(data, 0));
    }
    data.remove_prefix(step);
    position_ += step;
    if (position_ == rate_) {
      Permute();
      position_ = 0;
    }
  }
}

void KeccakSponge::Final(MutableByteSpan out) {
  XorByte(position_, static_cast<uint8_t>(domain_));
  // With one free byte left, both marks share it: 0x06 ^ 0x80 = 0x86 for SHA-3.
  XorByte(rate_ - 1, 0x80);
  for (size_t i = 0; i < out.size(); ++i) {
    const size_t position = i % rate_;
    // Also runs at i = 0, which mixes in the padded block before the first byte goes out.
    if (position == 0) Permute();
    out[i] = static_cast<uint8_t>(lanes_[position / 8] >> position % 8 * 8);
  }
  Reset();
}

void KeccakSponge::Reset() {
  lanes_.fill(0);
  position_ = 0;
}

void KeccakSponge::XorByte(size_t position, uint8_t byte) {
  lanes_[position / 8] ^= uint64_t{byte} << position % 8 * 8;
}

void KeccakSponge::Permute() {
  uint64_t* a = lanes_.data();
  for (const uint64_t constant : kRoundConstants) {
    uint64_t parity[5], b[25];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) parity[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
#pragma GCC unroll 25
    for (int i = 0; i < 25; ++i) {
      const int x = i % 5, y = i / 5;
      const uint64_t theta = parity[(x + 4) % 5] ^ std::rotl(parity[(x + 1) % 5], 1);
      // Theta, rho and pi in one pass. The result goes to b because later lanes still read the old
      // a.
      b[y + 5 * ((2 * x + 3 * y) % 5)] = std::rotl(a[i] ^ theta, kRotations[i]);
    }
#pragma GCC unroll 25
    for (int i = 0; i < 25; ++i) {
      const int row = i - i % 5;
      a[i] = b[i] ^ (~b[row + (i + 1) % 5] & b[row + (i + 2) % 5]);
    }
    a[0] ^= constant;
  }
}

ByteString Shake::Final(size_t length) {
  ByteString out;
  Final(out.Extend(length));
  return out;
}

}  // namespace vellumark
