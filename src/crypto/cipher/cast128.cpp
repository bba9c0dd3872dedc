#include "crypto/cipher/cast128.h"

#include <algorithm>
#include <utility>

#include "crypto/cipher/galois_field.h"

namespace vellumark {
namespace {

/// S1 to S8 of RFC 2144 appendix A.
constexpr uint32_t kS[8][256] = {
#include "crypto/cipher/cast128_sboxes.inc"
};

// The key schedule of RFC 2144 section 2.4 works on 32 bytes: x0 to xF at 0x00, z0 to zF at 0x10.
// A row names the bytes that go through S5, S6, S7 and S8, and one more for a fifth look-up.
using Taps = std::array<uint8_t, 5>;

struct Derivation {
  uint8_t source_word;
  Taps taps;
};

/// The four words of z from x, then the four words of x from z.
constexpr Derivation kDerivations[2][4] = {
    {{0x00, {0x0D, 0x0F, 0x0C, 0x0E, 0x08}},
     {0x08, {0x10, 0x12, 0x11, 0x13, 0x0A}},
     {0x0C, {0x17, 0x16, 0x15, 0x14, 0x09}},
     {0x04, {0x1A, 0x19, 0x1B, 0x18, 0x0B}}},
    {{0x18, {0x15, 0x17, 0x14, 0x16, 0x10}},
     {0x10, {0x00, 0x02, 0x01, 0x03, 0x12}},
     {0x14, {0x07, 0x06, 0x05, 0x04, 0x11}},
     {0x1C, {0x0A, 0x09, 0x0B, 0x08, 0x13}}},
};
constexpr size_t kFifthBoxOfDerivation[4] = {6, 7, 4, 5};

constexpr Taps kSubkeyTaps[16] = {
    {0x18, 0x19, 0x17, 0x16, 0x12}, {0x1A, 0x1B, 0x15, 0x14, 0x16}, {0x1C, 0x1D, 0x13, 0x12, 0x19},
    {0x1E, 0x1F, 0x11, 0x10, 0x1C}, {0x03, 0x02, 0x0C, 0x0D, 0x08}, {0x01, 0x00, 0x0E, 0x0F, 0x0D},
    {0x07, 0x06, 0x08, 0x09, 0x03}, {0x05, 0x04, 0x0A, 0x0B, 0x07}, {0x13, 0x12, 0x1C, 0x1D, 0x19},
    {0x11, 0x10, 0x1E, 0x1F, 0x1C}, {0x17, 0x16, 0x18, 0x19, 0x12}, {0x15, 0x14, 0x1A, 0x1B, 0x16},
    {0x08, 0x09, 0x07, 0x06, 0x03}, {0x0A, 0x0B, 0x05, 0x04, 0x07}, {0x0C, 0x0D, 0x03, 0x02, 0x08},
    {0x0E, 0x0F, 0x01, 0x00, 0x0D},
};

uint32_t RoundFunction(size_t type, uint32_t data, uint32_t mask, uint32_t rotation) {
  const uint32_t masked = type == 0 ? mask + data : type == 1 ? mask ^ data : mask - data;
  const uint32_t input = std::rotl(masked, static_cast<int>(rotation % 32));
  const uint32_t a = kS[0][ByteOf(input, 3)], b = kS[1][ByteOf(input, 2)];
  const uint32_t c = kS[2][ByteOf(input, 1)], d = kS[3][ByteOf(input, 0)];
  if (type == 0) return ((a ^ b) - c) + d;
  if (type == 1) return ((a - b) + c) ^ d;
  return ((a + b) ^ c) - d;
}

}  // namespace

Cast128::Cast128(std::string_view key, CipherDirection direction)
    : BlockCipher(8, direction), rounds_(key.size() <= 10 ? 12 : 16) {
  WipedArray<uint8_t, 32> bytes;
  std::copy(key.begin(), key.end(), bytes.begin());
  const auto look_up = [&bytes](const Taps& taps, size_t fifth_box) {
    uint32_t word = kS[fifth_box][bytes[taps[4]]];
    for (size_t i = 0; i < 4; ++i) word ^= kS[4 + i][bytes[taps[i]]];
    return word;
  };
  for (size_t group = 0; group < 8; ++group) {
    uint8_t* target = &bytes[group % 2 == 0 ? 0x10 : 0x00];
    for (size_t i = 0; i < 4; ++i) {
      const Derivation& row = kDerivations[group % 2][i];
      StoreBe(target + 4 * i, LoadBe<uint32_t>(&bytes[row.source_word]) ^
                                  look_up(row.taps, kFifthBoxOfDerivation[i]));
    }
    for (size_t i = 0; i < 4; ++i)
      subkeys_[4 * group + i] = look_up(kSubkeyTaps[group % 4 * 4 + i], 4 + i);
  }
}

void Cast128::ProcessBlock(const uint8_t* in, uint8_t* out) const {
  auto left = LoadBe<uint32_t>(in), right = LoadBe<uint32_t>(in + 4);
  for (size_t step = 0; step < rounds_; ++step) {
    const size_t round = encrypts() ? step : rounds_ - 1 - step;
    left ^= RoundFunction(round % 3, right, subkeys_[round], subkeys_[16 + round]);
    std::swap(left, right);
  }
  StoreBe(out, right);
  StoreBe(out + 4, left);
}

}  // namespace vellumark
