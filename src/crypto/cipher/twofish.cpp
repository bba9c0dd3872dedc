/*
 * Expands the key into subkeys and four tables of 256 words, so that G costs four lookups for each
 * word. HColumn does the slow work for both, once with the key words themselves and once with the
 * words that RsEncode condenses from them. ProcessBlock uses the same tables in both directions
 * and takes the round keys in reverse to decrypt.
 */
#include "crypto/cipher/twofish.h"

#include <algorithm>
#include <utility>

#include "crypto/cipher/galois_field.h"

namespace vellumark {
namespace {

constexpr unsigned kMdsPolynomial = 0x169;
constexpr uint8_t kMds[4][4] = {{0x01, 0xEF, 0x5B, 0x5B},
                                {0x5B, 0xEF, 0xEF, 0x01},
                                {0xEF, 0x5B, 0x01, 0xEF},
                                {0xEF, 0x01, 0xEF, 0x5B}};

constexpr unsigned kRsPolynomial = 0x14D;
constexpr uint8_t kRs[4][8] = {
    {0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
    {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
    {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
    {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03},
};

/// Builds a q permutation from its four 4-bit tables, each one number read digit by digit.
constexpr std::array<uint8_t, 256> MakeQ(const std::array<uint64_t, 4>& tables) {
  std::array<uint8_t, 256> q{};
  for (uint64_t x = 0; x < 256; ++x) {
    uint64_t a = x >> 4, b = x & 15;
    for (size_t i = 0; i < 4; i += 2) {
      // Taken before `a` is overwritten, since both lookups need the old pair. With the first set
      // of tables, x = 0 gives a = 8 and b = 14, then 9 and 10, so q[0] is 0xA9.
      const uint64_t mixed = (a ^ b >> 1 ^ b << 3 ^ a << 3) & 15;
      a = tables[i] >> (60 - 4 * (a ^ b)) & 15;
      b = tables[i + 1] >> (60 - 4 * mixed) & 15;
    }
    q[x] = static_cast<uint8_t>(b << 4 | a);
  }
  return q;
}

constexpr std::array<uint8_t, 256> kQ[2] = {
    MakeQ({0x817D6F320B59ECA4, 0xECB81235F4A6709D, 0xBA5E6D90C8F32471, 0xD7F4126E9B3085CA}),
    MakeQ({0x28BDF76E31940AC5, 0x1E2B4C376DA5F908, 0x4C75169A0ED82B3F, 0xB951C3DE647F208A}),
};

/// The q that each byte of a word passes before key word 0, 1, 2 or 3 is added, and at the end.
constexpr uint8_t kQBeforeKeyWord[4][4] = {{0, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 0, 0}, {1, 0, 0, 1}};
constexpr uint8_t kLastQ[4] = {1, 0, 1, 0};

/// What the byte `x` at `position` adds to the function h.
uint32_t HColumn(unsigned position, uint8_t x, std::span<const uint32_t> key) {
  // Runs down from the last key word, so a shorter key skips the first stages: with two words,
  // just rows 1 and 0 of kQBeforeKeyWord apply.
  for (size_t i = key.size(); i-- > 0;)
    x = kQ[kQBeforeKeyWord[i][position]][x] ^ ByteOf(key[i], position);
  x = kQ[kLastQ[position]][x];
  uint32_t column = 0;
  for (size_t row = 0; row < 4; ++row)
    column |= uint32_t{GfMultiply(kMds[row][position], x, kMdsPolynomial)} << 8 * row;
  return column;
}

/// h of a word whose four bytes are all `x`.
uint32_t H(uint8_t x, std::span<const uint32_t> key) {
  return HColumn(0, x, key) ^ HColumn(1, x, key) ^ HColumn(2, x, key) ^ HColumn(3, x, key);
}

uint32_t RsEncode(const uint8_t* key) {
  uint32_t word = 0;
  for (size_t row = 0; row < 4; ++row) {
    for (size_t i = 0; i < 8; ++i)
      word ^= uint32_t{GfMultiply(kRs[row][i], key[i], kRsPolynomial)} << 8 * row;
  }
  return word;
}

}  // namespace

Twofish::Twofish(std::string_view key, CipherDirection direction) : BlockCipher(16, direction) {
  WipedArray<uint8_t, 32> padded;
  std::copy(key.begin(), key.end(), padded.begin());
  // Counts units of 8 bytes, rounded up: 16 bytes give 2 and 17 give 3. The key must fit the 32
  // bytes of `padded`.
  const size_t k = (key.size() + 7) / 8;
  WipedArray<uint32_t, 4> even, odd, sbox_key;
  for (size_t i = 0; i < k; ++i) {
    even[i] = LoadLe<uint32_t>(&padded[8 * i]);
    odd[i] = LoadLe<uint32_t>(&padded[8 * i + 4]);
    // Stored back to front: with k = 2, the first 8 key bytes end up in sbox_key[1].
    sbox_key[k - 1 - i] = RsEncode(&padded[8 * i]);
  }
  for (size_t i = 0; i < subkeys_.size(); i += 2) {
    const uint32_t a = H(static_cast<uint8_t>(i), {even.data(), k});
    const uint32_t b = std::rotl(H(static_cast<uint8_t>(i + 1), {odd.data(), k}), 8);
    subkeys_[i] = a + b;
    subkeys_[i + 1] = std::rotl(a + 2 * b, 9);
  }
  for (unsigned position = 0; position < 4; ++position) {
    // The S-box key no longer changes, so what each byte value adds to h can be stored once for
    // all blocks.
    for (size_t x = 0; x < 256; ++x)
      tables_[position][x] = HColumn(position, static_cast<uint8_t>(x), {sbox_key.data(), k});
  }
}

uint32_t Twofish::G(uint32_t word) const {
  return tables_[0][ByteOf(word, 0)] ^ tables_[1][ByteOf(word, 1)] ^ tables_[2][ByteOf(word, 2)] ^
         tables_[3][ByteOf(word, 3)];
}

void Twofish::ProcessBlock(const uint8_t* in, uint8_t* out) const {
  // Subkeys 0 to 3 whiten the plaintext and 4 to 7 the ciphertext, so decryption swaps the two.
  const uint32_t* input_whitening = &subkeys_[encrypts() ? 0 : 4];
  const uint32_t* output_whitening = &subkeys_[encrypts() ? 4 : 0];
  uint32_t r[4];
  for (size_t i = 0; i < 4; ++i) r[i] = LoadLe<uint32_t>(in + 4 * i) ^ input_whitening[i];
  for (size_t step = 0; step < 16; ++step) {
    const uint32_t* key = &subkeys_[8 + 2 * (encrypts() ? step : 15 - step)];
    const uint32_t t0 = G(r[0]), t1 = G(std::rotl(r[1], 8));
    const uint32_t f0 = t0 + t1 + key[0], f1 = t0 + 2 * t1 + key[1];
    // The old r[0] moves to r[2] while the new r[0] is worked out from the old r[2]. Decryption
    // rotates the other way and on the other side of the XOR, which undoes the encryption step.
    r[2] = std::exchange(r[0], encrypts() ? std::rotr(r[2] ^ f0, 1) : std::rotl(r[2], 1) ^ f0);
    r[3] = std::exchange(r[1], encrypts() ? std::rotl(r[3], 1) ^ f1 : std::rotr(r[3] ^ f1, 1));
  }
  // Undoes the swap of the last round, so that decryption finds the halves where its first round
  // needs them.
  for (size_t i = 0; i < 4; ++i) StoreLe(out + 4 * i, r[(i + 2) % 4] ^ output_whitening[i]);
}

}  // namespace vellumark
