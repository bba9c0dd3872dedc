/*
 * Encrypts or decrypts blocks of four 16-bit words by mixing multiplication, addition and XOR over
 * eight rounds and a closing half round. The constructor expands the key into 52 subkeys, six a
 * round and four at the end. For decryption it inverts and reverses them, so ProcessBlock runs the
 * same steps both ways.
 */
#include "crypto/cipher/idea.h"

namespace vellumark {
namespace {

/// Modulo 2^16 + 1, with 0 standing for 2^16.
uint16_t Multiply(uint16_t a, uint16_t b) {
  // A zero wraps to 65535 and becomes 65536; two of them multiply to 2^32, hence 64 bits, and give
  // 1.
  const auto widen = [](uint16_t x) { return uint64_t{static_cast<uint16_t>(x - 1)} + 1; };
  return static_cast<uint16_t>(widen(a) * widen(b) % 65537);
}

/// x^(2^16 - 1), by Fermat.
uint16_t Inverse(uint16_t x) {
  uint16_t power = x;
  // Each turn takes the exponent e to 2e + 1: 1, 3, 7, up to 65535.
  for (int i = 0; i < 15; ++i) power = Multiply(Multiply(power, power), x);
  return power;
}

}  // namespace

Idea::Idea(std::string_view key, CipherDirection direction) : BlockCipher(8, direction) {
  for (size_t i = 0; i < 8; ++i) subkeys_[i] = LoadBe<uint16_t>(&key[2 * i]);
  // Each group of eight is the one before, rotated left by 25 bits.
  for (size_t i = 8; i < subkeys_.size(); ++i) {
    const uint16_t* group = &subkeys_[i - i % 8 - 8];
    subkeys_[i] = static_cast<uint16_t>(group[(i + 1) % 8] << 9 | group[(i + 2) % 8] >> 7);
  }
  if (encrypts()) return;

  const auto forward = subkeys_;
  for (size_t round = 0; round <= 8; ++round) {
    uint16_t* to = &subkeys_[6 * round];
    const uint16_t* from = &forward[6 * (8 - round)];
    // Rounds swap the middle words, so the inner ones take the two additive subkeys crossed.
    const bool inner = round > 0 && round < 8;
    to[0] = Inverse(from[0]);
    to[1] = static_cast<uint16_t>(-from[inner ? 2 : 1]);
    to[2] = static_cast<uint16_t>(-from[inner ? 1 : 2]);
    to[3] = Inverse(from[3]);
    // The last group has only four subkeys, and from[-2] would lie before the array.
    if (round < 8) to[4] = from[-2], to[5] = from[-1];
  }
}

void Idea::ProcessBlock(const uint8_t* in, uint8_t* out) const {
  auto a = LoadBe<uint16_t>(in), b = LoadBe<uint16_t>(in + 2);
  auto c = LoadBe<uint16_t>(in + 4), d = LoadBe<uint16_t>(in + 6);
  const uint16_t* key = subkeys_.data();
  for (int round = 0; round < 8; ++round, key += 6) {
    a = Multiply(a, key[0]), b += key[1], c += key[2], d = Multiply(d, key[3]);
    const uint16_t first = Multiply(a ^ c, key[4]);
    const uint16_t second = Multiply(static_cast<uint16_t>((b ^ d) + first), key[5]);
    const auto sum = static_cast<uint16_t>(first + second);
    const uint16_t next_c = b ^ sum;
    a ^= second, b = c ^ second, c = next_c, d ^= sum;
  }
  StoreBe(out, Multiply(a, key[0]));
  // The middle words go out crossed, which undoes the last round's swap.
  StoreBe(out + 2, static_cast<uint16_t>(c + key[1]));
  StoreBe(out + 4, static_cast<uint16_t>(b + key[2]));
  StoreBe(out + 6, Multiply(d, key[3]));
}

}  // namespace vellumark
