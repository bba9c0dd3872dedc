/*
 * Compresses message blocks for MD2, MD4, MD5 and RIPEMD-160. MD2 stands on its own: it pads its
 * own data and keeps a checksum that goes in as a last block. The other three supply a Transform
 * over `count` blocks of 64 bytes, which works on copies of the state words and adds the result to
 * the state, so that one block's output feeds the next. Their buffering and length padding come
 * from MerkleDamgard.
 */
#include "crypto/hash/md.h"

#include <utility>

namespace vellumark {
namespace {

constexpr uint8_t kMd2Substitution[256] = {
    0x29, 0x2e, 0x43, 0xc9, 0xa2, 0xd8, 0x7c, 0x01, 0x3d, 0x36, 0x54, 0xa1, 0xec, 0xf0, 0x06, 0x13,
    0x62, 0xa7, 0x05, 0xf3, 0xc0, 0xc7, 0x73, 0x8c, 0x98, 0x93, 0x2b, 0xd9, 0xbc, 0x4c, 0x82, 0xca,
    0x1e, 0x9b, 0x57, 0x3c, 0xfd, 0xd4, 0xe0, 0x16, 0x67, 0x42, 0x6f, 0x18, 0x8a, 0x17, 0xe5, 0x12,
    0xbe, 0x4e, 0xc4, 0xd6, 0xda, 0x9e, 0xde, 0x49, 0xa0, 0xfb, 0xf5, 0x8e, 0xbb, 0x2f, 0xee, 0x7a,
    0xa9, 0x68, 0x79, 0x91, 0x15, 0xb2, 0x07, 0x3f, 0x94, 0xc2, 0x10, 0x89, 0x0b, 0x22, 0x5f, 0x21,
    0x80, 0x7f, 0x5d, 0x9a, 0x5a, 0x90, 0x32, 0x27, 0x35, 0x3e, 0xcc, 0xe7, 0xbf, 0xf7, 0x97, 0x03,
    0xff, 0x19, 0x30, 0xb3, 0x48, 0xa5, 0xb5, 0xd1, 0xd7, 0x5e, 0x92, 0x2a, 0xac, 0x56, 0xaa, 0xc6,
    0x4f, 0xb8, 0x38, 0xd2, 0x96, 0xa4, 0x7d, 0xb6, 0x76, 0xfc, 0x6b, 0xe2, 0x9c, 0x74, 0x04, 0xf1,
    0x45, 0x9d, 0x70, 0x59, 0x64, 0x71, 0x87, 0x20, 0x86, 0x5b, 0xcf, 0x65, 0xe6, 0x2d, 0xa8, 0x02,
    0x1b, 0x60, 0x25, 0xad, 0xae, 0xb0, 0xb9, 0xf6, 0x1c, 0x46, 0x61, 0x69, 0x34, 0x40, 0x7e, 0x0f,
    0x55, 0x47, 0xa3, 0x23, 0xdd, 0x51, 0xaf, 0x3a, 0xc3, 0x5c, 0xf9, 0xce, 0xba, 0xc5, 0xea, 0x26,
    0x2c, 0x53, 0x0d, 0x6e, 0x85, 0x28, 0x84, 0x09, 0xd3, 0xdf, 0xcd, 0xf4, 0x41, 0x81, 0x4d, 0x52,
    0x6a, 0xdc, 0x37, 0xc8, 0x6c, 0xc1, 0xab, 0xfa, 0x24, 0xe1, 0x7b, 0x08, 0x0c, 0xbd, 0xb1, 0x4a,
    0x78, 0x88, 0x95, 0x8b, 0xe3, 0x63, 0xe8, 0x6d, 0xe9, 0xcb, 0xd5, 0xfe, 0x3b, 0x00, 0x1d, 0x39,
    0xf2, 0xef, 0xb7, 0x0e, 0x66, 0x58, 0xd0, 0xe4, 0xa6, 0x77, 0x72, 0xf8, 0xeb, 0x75, 0x4b, 0x0a,
    0x31, 0x44, 0x50, 0xb4, 0x8f, 0xed, 0x1f, 0x1a, 0xdb, 0x99, 0x8d, 0x33, 0x9f, 0x11, 0x83, 0x14};

/// 2^32 * |sin(i + 1)|.
constexpr uint32_t kMd5Constants[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Little-endian words, as MD4, MD5 and RIPEMD-160 read them.
std::array<uint32_t, 16> LoadBlock(const uint8_t* block) {
  std::array<uint32_t, 16> words;
  for (size_t i = 0; i < 16; ++i) words[i] = LoadLe<uint32_t>(block + 4 * i);
  return words;
}

// Takes the bits of `a` where `mask` is 1 and those of `b` where it is 0, without computing ~mask.
constexpr uint32_t Choose(uint32_t mask, uint32_t a, uint32_t b) { return b ^ (mask & (a ^ b)); }

/// The message word and rotation of each step in one of the two lines of RIPEMD-160.
struct RipemdLine {
  // `word` and `shift` go by step, `constant` by round of 16 steps: step 37 uses constant[2].
  uint8_t word[80];
  uint8_t shift[80];
  uint32_t constant[5];
};

constexpr RipemdLine MakeRipemdLine(bool right, const std::array<uint32_t, 5>& constants) {
  constexpr uint8_t kRho[16] = {7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8};
  // Indexed by round and message word, not by step: the right line starts with word 5 and so
  // rotates by 8.
  constexpr uint8_t kShiftOfWord[5][16] = {
      {11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8},
      {12, 13, 11, 15, 6, 9, 9, 7, 12, 15, 11, 13, 7, 8, 7, 7},
      {13, 15, 14, 11, 7, 7, 6, 8, 13, 14, 13, 12, 5, 5, 6, 9},
      {14, 11, 12, 14, 8, 6, 5, 5, 15, 12, 15, 14, 9, 9, 8, 6},
      {15, 12, 13, 13, 9, 5, 8, 6, 14, 11, 12, 11, 8, 6, 5, 5},
  };
  RipemdLine line{};
  for (size_t i = 0; i < 80; ++i) {
    line.word[i] = i >= 16 ? kRho[line.word[i - 16]] : right ? (9 * i + 5) % 16 : i;
    line.shift[i] = kShiftOfWord[i / 16][line.word[i]];
    line.constant[i / 16] = constants[i / 16];
  }
  return line;
}

constexpr RipemdLine kRipemdLines[2] = {
    MakeRipemdLine(false, {0, 0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xa953fd4e}),
    MakeRipemdLine(true, {0x50a28be6, 0x5c4dd124, 0x6d703ef3, 0x7a6d76e9, 0}),
};

// The left line goes through the kinds from 0 up to 4, the right line from 4 down to 0.
constexpr uint32_t RipemdMix(size_t kind, uint32_t x, uint32_t y, uint32_t z) {
  if (kind == 0) return x ^ y ^ z;
  if (kind == 1) return Choose(x, y, z);
  if (kind == 2) return (x | ~y) ^ z;
  if (kind == 3) return Choose(z, x, y);
  return x ^ (y | ~z);
}

template <bool kRight>
std::array<uint32_t, 5> RunRipemdLine(const uint32_t* state, const std::array<uint32_t, 16>& x) {
  constexpr const RipemdLine& kLine = kRipemdLines[kRight];
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
#pragma GCC unroll 80
  for (size_t i = 0; i < 80; ++i) {
    const uint32_t mixed = RipemdMix(kRight ? 4 - i / 16 : i / 16, b, c, d);
    const uint32_t next =
        std::rotl(a + mixed + x[kLine.word[i]] + kLine.constant[i / 16], kLine.shift[i]) + e;
    // The words move on one place: a gets the old e, e the old d, and d the old c rotated by 10.
    // This has to read c before the next line puts the old b there.
    a = std::exchange(e, std::exchange(d, std::rotl(c, 10)));
    c = std::exchange(b, next);
  }
  return {a, b, c, d, e};
}

}  // namespace

void Md2::Update(std::string_view data) {
  buffer_.Feed(AsBytes(data), [this](const uint8_t* blocks, size_t count) {
    for (size_t i = 0; i < count; ++i) Transform(blocks + i * kBlockSize);
  });
}

void Md2::Final(MutableByteSpan digest) {
  // From 1 to 16 bytes, each holding the count: 13 buffered bytes are followed by three bytes of
  // 3, and a message that ends on a block boundary gets a whole block of 16s.
  const size_t padding = kBlockSize - buffer_.size();
  uint8_t* block = buffer_.TakePadded();
  std::fill_n(block + kBlockSize - padding, padding, static_cast<uint8_t>(padding));
  Transform(block);
  // Taken after the padding block, which the checksum has to cover, and copied because Transform
  // writes checksum_ while it reads its block.
  const auto checksum = checksum_;
  Transform(checksum.data());
  std::copy_n(state_.begin(), digest.size(), digest.begin());
}

void Md2::Transform(const uint8_t* block) {
  // The checksum chains on from its own last byte, so the result depends on the order of the
  // blocks.
  uint8_t last = checksum_.back();
  for (size_t i = 0; i < kBlockSize; ++i) {
    state_[16 + i] = block[i];
    state_[32 + i] = block[i] ^ state_[i];
    last = checksum_[i] ^= kMd2Substitution[block[i] ^ last];
  }
  // t runs on from byte to byte and from round to round, and adding `round` wraps at 256.
  uint8_t t = 0;
  for (uint8_t round = 0; round < 18; ++round) {
    for (uint8_t& byte : state_) t = byte ^= kMd2Substitution[t];
    t += round;
  }
}

void Md4Function::Transform(Word* state, const uint8_t* blocks, size_t count) {
  constexpr int kShifts[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
  // The step with its four bits reversed: step 1 (0001) takes word 8 (1000).
  constexpr uint8_t kLastOrder[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (; count > 0; --count, blocks += 64) {
    const auto x = LoadBlock(blocks);
    Word a = state[0], b = state[1], c = state[2], d = state[3];
    for (size_t i = 0; i < 48; ++i) {
      const size_t step = i % 16;
      if (i < 16) {
        a += Choose(b, c, d) + x[step];
      } else if (i < 32) {
        // The majority of b, c and d: where b and c differ, d decides; elsewhere c has their
        // common value. The words are read in the order 0, 4, 8, 12, 1 and so on.
        a += Choose(b ^ c, d, c) + x[step % 4 * 4 + step / 4] + 0x5a827999;
      } else {
        a += (b ^ c ^ d) + x[kLastOrder[step]] + 0x6ed9eba1;
      }
      const Word next = std::rotl(a, kShifts[i / 16][i % 4]);
      // b gets the new word, c the old b, d the old c and a the old d. The 48 steps are a multiple
      // of four, so the names are back in line with the state words for the sums below.
      a = std::exchange(d, std::exchange(c, std::exchange(b, next)));
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  }
}

void Md5Function::Transform(Word* state, const uint8_t* blocks, size_t count) {
  constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  for (; count > 0; --count, blocks += 64) {
    const auto x = LoadBlock(blocks);
    Word a = state[0], b = state[1], c = state[2], d = state[3];
#pragma GCC unroll 64
    for (size_t i = 0; i < 64; ++i) {
      a += kMd5Constants[i];
      if (i < 16) {
        a += x[i] + Choose(b, c, d);
      } else if (i < 32) {
        // Reads words 1, 6, 11, 0 and on from step 16; the third round starts with 5, 8, 11 and
        // the last with 0, 7, 14.
        a += x[(5 * i + 1) % 16] + Choose(d, b, c);
      } else if (i < 48) {
        a += x[(3 * i + 5) % 16] + (b ^ c ^ d);
      } else {
        a += x[7 * i % 16] + (c ^ (b | ~d));
      }
      // Unlike MD4, MD5 adds b after the rotation.
      const Word next = b + std::rotl(a, kShifts[i / 16][i % 4]);
      a = std::exchange(d, std::exchange(c, std::exchange(b, next)));
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  }
}

void Ripemd160Function::Transform(Word* state, const uint8_t* blocks, size_t count) {
  for (; count > 0; --count, blocks += 64) {
    const auto x = LoadBlock(blocks);
    const auto left = RunRipemdLine<false>(state, x);
    const auto right = RunRipemdLine<true>(state, x);
    // Both lines must have read the state by now. After this, state[0] holds the old state[1] and
    // gets left[2] and right[3], while state[4] holds the old state[0] and gets left[1] and
    // right[2].
    std::rotate(state, state + 1, state + 5);
    for (size_t i = 0; i < 5; ++i) state[i] += left[(i + 2) % 5] + right[(i + 3) % 5];
  }
}

}  // namespace vellumark
