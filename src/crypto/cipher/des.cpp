/*
 * Runs DES from precomputed tables, and builds on it triple DES, in-place helpers for whole
 * buffers and the crypt(3) password hash. A key is expanded into sixteen rounds of eight 6-bit
 * pieces, one for each S-box. A block passes the initial permutation, one or three runs of the
 * sixteen rounds, and the final permutation. Decryption is the same path with the schedules
 * reversed, so the direction matters only when a cipher object is built. The slow bit-by-bit
 * selection serves just the tables, the key schedule and the salt.
 */
#include "crypto/cipher/des.h"

#include <algorithm>
#include <utility>

namespace vellumark {
namespace {

// The tables of FIPS 46-3, which counts bits from 1 at the most significant.

constexpr uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                              10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                              63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                              14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// The shifts add up to 28, the width of a half, so the last round sees both halves back where they
// began.
constexpr int kKeyShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

/// Each row of an S-box is one number, read digit by digit.
constexpr uint64_t kSboxes[8][4] = {
    {0xE4D12FB83A6C5907, 0x0F74E2D1A6CB9538, 0x41E8D62BFC973A50, 0xFC8249175B3EA06D},
    {0xF18E6B34972DC05A, 0x3D47F28EC01A69B5, 0x0E7BA4D158C6932F, 0xD8A13F42B67C05E9},
    {0xA09E63F51DC7B428, 0xD709346A285ECBF1, 0xD6498F30B12C5AE7, 0x1AD069874FE3B52C},
    {0x7DE3069A1285BC4F, 0xD8B56F03472C1AE9, 0xA690CB7DF13E5284, 0x3F06A1D8945BC72E},
    {0x2C417AB6853FD0E9, 0xEB2C47D150FA3986, 0x421BAD78F9C5630E, 0xB8C71E2D6F09A453},
    {0xC1AF92680D34E75B, 0xAF427C9561DE0B38, 0x9EF528C3704A1DB6, 0x432C95FABE17608D},
    {0x4B2EF08D3C975A61, 0xD0B7491AE35C2F86, 0x14BDC37EAF680592, 0x6BD814A7950FE23C},
    {0xD2846FB1A93E50C7, 0x1FD8A374C56B0E92, 0x7B419CE206ADF358, 0x21E74A8DFC90356B},
};

// Position 1 is the top bit of a value `width` bits wide, and the first position listed ends up
// highest in the result.
constexpr uint64_t SelectBits(uint64_t value, int width, ByteSpan positions) {
  uint64_t result = 0;
  for (const uint8_t position : positions) result = result << 1 | (value >> (width - position) & 1);
  return result;
}

/// Each S-box followed by P.
constexpr auto kRoundTables = [] {
  std::array<std::array<uint32_t, 64>, 8> tables{};
  for (size_t box = 0; box < 8; ++box) {
    for (size_t x = 0; x < 64; ++x) {
      // The outer two bits of x choose the row and the middle four the digit, counted from the
      // left: x = 42 (101010 in binary) is row 2, digit 5, which is 6 in the first box.
      const uint64_t digit = kSboxes[box][(x >> 4 & 2) | (x & 1)] >> (60 - 4 * (x >> 1 & 15)) & 15;
      // The digit goes to its box's place in the 32-bit word before P spreads it, so a round only
      // has to XOR eight entries.
      tables[box][x] = static_cast<uint32_t>(SelectBits(digit << (28 - 4 * box), 32, kP));
    }
  }
  return tables;
}();

/// For each hexadecimal digit of a block and each of its values, the bits it gives.
using Permutation = std::array<std::array<uint64_t, 16>, 16>;

constexpr Permutation MakeInitialPermutation(bool inverse) {
  Permutation table{};
  for (int i = 0; i < 64; ++i) {
    const int row = i / 8;
    // Both count bits from 0 at the top. Output bit 0 comes from input bit 57, which is bit 1 of
    // digit 14.
    int to = i, from = (row < 4 ? 57 + 2 * row : 48 + 2 * row) - 8 * (i % 8);
    if (inverse) std::swap(to, from);
    for (uint64_t digit = 0; digit < 16; ++digit)
      table[from / 4][digit] |= (digit >> (3 - from % 4) & 1) << (63 - to);
  }
  return table;
}

constexpr Permutation kInitial = MakeInitialPermutation(false);
constexpr Permutation kFinal = MakeInitialPermutation(true);

uint64_t Permute(const Permutation& table, uint64_t block) {
  uint64_t result = 0;
#pragma GCC unroll 16
  // The digits feed separate output bits, so OR puts the parts together without loss.
  for (size_t i = 0; i < 16; ++i) result |= table[i][block >> (60 - 4 * i) & 15];
  return result;
}

void ExpandKey(uint64_t key, Des::Schedule& schedule) {
  constexpr uint64_t kLowestOfEachHalf = uint64_t{1} << 28 | 1;
  uint64_t halves = SelectBits(key, 64, kPc1);
  for (size_t round = 0; round < 16; ++round) {
    for (int i = 0; i < kKeyShifts[round]; ++i) {
      // Turns both 28-bit halves left by one at once: bits 55 and 27 come round to bits 28 and 0.
      // What is pushed above bit 55 stays there unread, since the selection below looks at 56
      // bits.
      halves = (halves << 1 & ~kLowestOfEachHalf) | (halves >> 27 & kLowestOfEachHalf);
    }
    const uint64_t bits = SelectBits(halves, 56, kPc2);
    for (size_t box = 0; box < 8; ++box) schedule[round][box] = bits >> (42 - 6 * box) & 63;
  }
}

/// The sixteen rounds between the two permutations. `salt` marks the input bits that the first two
/// S-boxes trade with the fifth and sixth, which only crypt(3) does.
[[gnu::always_inline]] inline uint64_t Rounds(const Des::Schedule& schedule, uint64_t block,
                                              std::array<uint32_t, 2> salt = {}) {
  auto left = static_cast<uint32_t>(block >> 32), right = static_cast<uint32_t>(block);
  for (const auto& key : schedule) {
#pragma GCC unroll 8
    for (int box = 0; box < 8; ++box) {
      // The rotation stands in for the expansion E: for box 0 it brings the lowest bit of `right`
      // and its top five into the low six bits.
      uint32_t input = std::rotl(right, 4 * box + 5);
      // A further turn by 16 gives the input of the box four places on. Boxes 0 and 4 use the same
      // mask, as do 1 and 5, so the marked bits change places between them.
      if (box % 4 < 2) input ^= (input ^ std::rotl(input, 16)) & salt[box % 4];
      left ^= kRoundTables[box][(input & 63) ^ key[box]];
    }
    std::swap(left, right);
  }
  // Crossing the halves undoes the last swap. Rounds with the reversed schedule then invert this
  // run, and runs can follow each other directly, as the final and initial permutations between
  // them would cancel.
  return uint64_t{right} << 32 | left;
}

}  // namespace

// The key must have 8, 16 or 24 bytes, since each stage loads eight from its offset.
Des::Des(std::string_view key, CipherDirection direction)
    : BlockCipher(8, direction), stages_(key.size() == 8 ? 1 : 3) {
  for (size_t stage = 0; stage < stages_; ++stage) {
    Schedule& schedule = schedules_[encrypts() ? stage : stages_ - 1 - stage];
    // With 16 bytes the offsets are 0, 8 and 0, so the first key serves again as the third.
    ExpandKey(LoadBe<uint64_t>(&key[8 * stage % key.size()]), schedule);
    // Encryption reverses only the middle stage, which gives encrypt, decrypt, encrypt. Decryption
    // reverses the outer ones, or the sole stage of single DES.
    if (encrypts() == (stage == 1)) std::reverse(schedule.begin(), schedule.end());
  }
}

// The input is read in full before anything is stored, so `in` and `out` may be the same block.
void Des::ProcessBlock(const uint8_t* in, uint8_t* out) const {
  uint64_t block = Permute(kInitial, LoadBe<uint64_t>(in));
  for (size_t stage = 0; stage < stages_; ++stage) block = Rounds(schedules_[stage], block);
  StoreBe(out, Permute(kFinal, block));
}

namespace {

using Block = std::array<uint8_t, 8>;

// A short IV is filled up with zeros, and a long one is cut to eight bytes.
Block LoadIv(std::string_view iv) {
  Block block{};
  std::copy_n(iv.begin(), std::min(iv.size(), block.size()), block.begin());
  return block;
}

// A part that the key does not reach repeats the first: 16 bytes give K1, K2, K1, and 8 bytes give
// the same key three times, which equals single DES.
WipedArray<char, 24> TripleKey(std::string_view key) {
  WipedArray<char, 24> parts;
  for (size_t part = 0; part < 3; ++part) {
    const size_t from = key.size() > 8 * part ? 8 * part : 0;
    const std::string_view bytes = key.substr(std::min(from, key.size()), 8);
    std::copy(bytes.begin(), bytes.end(), parts.begin() + 8 * part);
  }
  return parts;
}

// Bytes after the last whole block stay as they are: of 20 bytes, the last 4 are not touched.
size_t WholeBlocks(std::span<uint8_t> data) { return data.size() / 8; }

void EcbInPlace(const Des& des, std::span<uint8_t> data) {
  des.ProcessBlocks(data.data(), data.data(), WholeBlocks(data));
}

void CbcEncryptInPlace(const Des& des, std::span<uint8_t> data, std::string_view iv) {
  Block chain = LoadIv(iv);
  des.CbcEncrypt(chain.data(), data.data(), data.data(), WholeBlocks(data));
}

void CbcDecryptInPlace(const Des& des, std::span<uint8_t> data, std::string_view iv) {
  Block chain = LoadIv(iv);
  for (size_t i = 0; i < WholeBlocks(data); ++i) {
    uint8_t* block = data.data() + 8 * i;
    // Decrypting in place overwrites the ciphertext, which the next block still needs as its chain
    // value.
    const Block cipher = std::to_array(*reinterpret_cast<uint8_t(*)[8]>(block));
    des.ProcessBlock(block, block);
    for (size_t j = 0; j < 8; ++j) block[j] ^= chain[j];
    chain = cipher;
  }
}

std::string_view SingleKey(std::string_view key) { return key.substr(0, 8); }

}  // namespace

void CryptDesEcbEncrypt(std::span<uint8_t> data, std::string_view key) {
  EcbInPlace(Des(SingleKey(key), CipherDirection::kEncrypt), data);
}

void CryptDesEcbDecrypt(std::span<uint8_t> data, std::string_view key) {
  EcbInPlace(Des(SingleKey(key), CipherDirection::kDecrypt), data);
}

void CryptDesCbcEncrypt(std::span<uint8_t> data, std::string_view key, std::string_view iv) {
  CbcEncryptInPlace(Des(SingleKey(key), CipherDirection::kEncrypt), data, iv);
}

void CryptDesCbcDecrypt(std::span<uint8_t> data, std::string_view key, std::string_view iv) {
  CbcDecryptInPlace(Des(SingleKey(key), CipherDirection::kDecrypt), data, iv);
}

void CryptTripleDesCbcEncrypt(std::span<uint8_t> data, std::string_view key, std::string_view iv) {
  const WipedArray<char, 24> parts = TripleKey(key);
  CbcEncryptInPlace(Des({parts.data(), parts.size()}, CipherDirection::kEncrypt), data, iv);
}

void CryptTripleDesCbcDecrypt(std::span<uint8_t> data, std::string_view key, std::string_view iv) {
  const WipedArray<char, 24> parts = TripleKey(key);
  CbcDecryptInPlace(Des({parts.data(), parts.size()}, CipherDirection::kDecrypt), data, iv);
}

ByteString UnixCrypt(std::string_view password, std::string_view salt) {
  constexpr std::string_view kAlphabet =
      "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  constexpr uint8_t kReversed[6] = {6, 5, 4, 3, 2, 1};

  uint64_t key = 0;
  for (size_t i = 0; i < 8 && i < password.size() && password[i] != '\0'; ++i) {
    // The seven bits go above the parity bit, which the key schedule ignores: 'A', 0x41, becomes
    // the byte 0x82.
    key |= uint64_t{ByteAt(password, i) & 0x7Fu} << (57 - 8 * i);
  }
  WipedArray<Des::Schedule, 1> schedule;
  ExpandKey(key, schedule[0]);

  // The hash opens with the salt's first two characters, up to a NUL and filled up with dots, so
  // "a" becomes "a.".
  ByteString hash = salt.substr(0, std::min<size_t>(salt.find('\0'), 2));
  hash.AppendRepeated(2 - hash.size(), '.');
  std::array<uint32_t, 2> trades{};
  for (size_t i = 0; i < 2; ++i) {
    // A character outside the alphabet trades no bits, just as a dot does, but stays in the hash
    // as given.
    const size_t value = kAlphabet.find(hash[i]);
    if (value != std::string_view::npos)
      trades[i] = static_cast<uint32_t>(SelectBits(value, 6, kReversed));
  }

  uint64_t block = 0;
  // The initial permutation is left out because it would turn the zero block into itself.
  for (int i = 0; i < 25; ++i) block = Rounds(schedule[0], block, trades);
  block = Permute(kFinal, block);
  // Eleven characters take 66 bits, so the last one holds the final 4 bits of the block and two
  // zeros.
  for (int i = 0; i < 11; ++i, block <<= 6) hash.AppendChar(kAlphabet[block >> 58]);
  return hash;
}

}  // namespace vellumark
