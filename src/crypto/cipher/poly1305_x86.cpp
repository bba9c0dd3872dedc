// Poly1305 on the 256-bit vectors of AVX2: eight sums side by side, in two registers of four, each
// taking every eighth block.

#include "crypto/cipher/internal/chacha_kernels.h"

#ifdef VM_X86_KERNELS

#include <immintrin.h>

#include "core/bytes.h"

namespace vellumark::chacha {
namespace {

// Numbers modulo 2^130 - 5 as five limbs of 26 bits, whose products fit in 64 bits with room for
// the sums of five of them. 2^130 is 5 in this field, so a product's part from 2^130 up comes
// back down times 5.

constexpr uint64_t kLimbMask = (uint64_t{1} << 26) - 1;
__extension__ using Wide = unsigned __int128;

/// The five limbs of one number in each lane, and the multiples by 5 of the upper four. It lives
/// in memory: the rounds read it as operands, for the sums need every register.
struct alignas(32) Factor {
  uint64_t r[5][4];
  uint64_t s[5][4];

  [[gnu::target("avx2"), gnu::always_inline]] __m256i R(size_t i) const {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(r[i]));
  }
  [[gnu::target("avx2"), gnu::always_inline]] __m256i S(size_t i) const {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(s[i]));
  }
};

Factor MakeFactor(const uint32_t* powers, const int (&power)[4]) {
  Factor f;
  for (size_t i = 0; i < 5; ++i) {
    for (size_t lane = 0; lane < 4; ++lane) {
      f.r[i][lane] = powers[10 * power[lane] + i];
      f.s[i][lane] = powers[10 * power[lane] + 5 + i];
    }
  }
  return f;
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i mul(__m256i a, __m256i b) {
  return _mm256_mul_epu32(a, b);
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i add(__m256i a, __m256i b) {
  return _mm256_add_epi64(a, b);
}

/// h = h * f, carried once round; the limbs stay below 2^27.
[[gnu::target("avx2"), gnu::always_inline]] inline void MultiplyLanes(__m256i (&h)[5],
                                                                      const Factor& f) {
  __m256i d[5];
  d[0] =
      add(add(add(mul(h[0], f.R(0)), mul(h[1], f.S(4))), add(mul(h[2], f.S(3)), mul(h[3], f.S(2)))),
          mul(h[4], f.S(1)));
  d[1] =
      add(add(add(mul(h[0], f.R(1)), mul(h[1], f.R(0))), add(mul(h[2], f.S(4)), mul(h[3], f.S(3)))),
          mul(h[4], f.S(2)));
  d[2] =
      add(add(add(mul(h[0], f.R(2)), mul(h[1], f.R(1))), add(mul(h[2], f.R(0)), mul(h[3], f.S(4)))),
          mul(h[4], f.S(3)));
  d[3] =
      add(add(add(mul(h[0], f.R(3)), mul(h[1], f.R(2))), add(mul(h[2], f.R(1)), mul(h[3], f.R(0)))),
          mul(h[4], f.S(4)));
  d[4] =
      add(add(add(mul(h[0], f.R(4)), mul(h[1], f.R(3))), add(mul(h[2], f.R(2)), mul(h[3], f.R(1)))),
          mul(h[4], f.R(0)));
  const __m256i mask = _mm256_set1_epi64x(kLimbMask);
  // Two chains of carries at once: from limb 0 and from limb 3.
  __m256i c0 = _mm256_srli_epi64(d[0], 26), c3 = _mm256_srli_epi64(d[3], 26);
  d[0] = _mm256_and_si256(d[0], mask), d[3] = _mm256_and_si256(d[3], mask);
  d[1] = add(d[1], c0), d[4] = add(d[4], c3);
  __m256i c1 = _mm256_srli_epi64(d[1], 26), c4 = _mm256_srli_epi64(d[4], 26);
  d[1] = _mm256_and_si256(d[1], mask), d[4] = _mm256_and_si256(d[4], mask);
  d[2] = add(d[2], c1), d[0] = add(d[0], add(c4, _mm256_slli_epi64(c4, 2)));
  __m256i c2 = _mm256_srli_epi64(d[2], 26);
  c0 = _mm256_srli_epi64(d[0], 26);
  d[2] = _mm256_and_si256(d[2], mask), d[0] = _mm256_and_si256(d[0], mask);
  d[3] = add(d[3], c2), d[1] = add(d[1], c0);
  c3 = _mm256_srli_epi64(d[3], 26);
  d[3] = _mm256_and_si256(d[3], mask);
  d[4] = add(d[4], c3);
  // One by one: as a loop, the compiler copies the array through general registers.
  h[0] = d[0], h[1] = d[1], h[2] = d[2], h[3] = d[3], h[4] = d[4];
}

/// h += four blocks, one a lane, with the bit above each block.
[[gnu::target("avx2"), gnu::always_inline]] inline void AddBlocks(__m256i (&h)[5],
                                                                  const uint8_t* blocks) {
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks));
  const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks + 32));
  // Lanes 0 to 3 take blocks 0, 2, 1 and 3.
  const __m256i low = _mm256_unpacklo_epi64(first, second);
  const __m256i high = _mm256_unpackhi_epi64(first, second);
  const __m256i mask = _mm256_set1_epi64x(kLimbMask);
  h[0] = _mm256_add_epi64(h[0], _mm256_and_si256(low, mask));
  h[1] = _mm256_add_epi64(h[1], _mm256_and_si256(_mm256_srli_epi64(low, 26), mask));
  h[2] = _mm256_add_epi64(
      h[2], _mm256_and_si256(
                _mm256_or_si256(_mm256_srli_epi64(low, 52), _mm256_slli_epi64(high, 12)), mask));
  h[3] = _mm256_add_epi64(h[3], _mm256_and_si256(_mm256_srli_epi64(high, 14), mask));
  h[4] = _mm256_add_epi64(
      h[4], _mm256_or_si256(_mm256_srli_epi64(high, 40), _mm256_set1_epi64x(uint64_t{1} << 24)));
}

}  // namespace

// In three words by PolyStep, whose product with the clamped r takes four products of words where
// five limbs take twenty-five. Each power is made canonical before it is cut into limbs of 26 bits.
void Poly1305Powers(const PolyKey& r, uint32_t* powers) {
  static constexpr uint8_t kZero[16] = {};
  uint64_t h[3] = {r.low, r.high, 0};
  for (size_t k = 0; k < kPolyLanes; ++k) {
    if (k > 0) PolyStep(h, r, kZero, 0);
    const uint64_t h0 = h[0], h1 = h[1], h2 = h[2];
    // Less the prime where that stays above zero, that is where h + 5 reaches 2^130.
    const Wide plus_five = Wide{h0} + 5;
    const Wide plus_five_high = Wide{h1} + static_cast<uint64_t>(plus_five >> 64);
    const uint64_t top = h2 + static_cast<uint64_t>(plus_five_high >> 64);
    const uint64_t take = 0 - (top >> 2);
    const uint64_t c0 = (h0 & ~take) | (static_cast<uint64_t>(plus_five) & take);
    const uint64_t c1 = (h1 & ~take) | (static_cast<uint64_t>(plus_five_high) & take);
    const uint64_t c2 = (h2 & ~take) | (top & 3 & take);
    const uint64_t limbs[5] = {c0 & kLimbMask, c0 >> 26 & kLimbMask,
                               (c0 >> 52 | c1 << 12) & kLimbMask, c1 >> 14 & kLimbMask,
                               c1 >> 40 | c2 << 24};
    for (size_t i = 0; i < 5; ++i) {
      powers[10 * k + i] = static_cast<uint32_t>(limbs[i]);
      powers[10 * k + 5 + i] = static_cast<uint32_t>(limbs[i] * 5);
    }
  }
}

// Lane j takes blocks j, j + 8, j + 16 and so on: it adds each and multiplies by r^8, but by
// r^(8 - j) at its last, so that the eight sums add up to what one sum would have been. Two
// registers of four lanes each keep two chains of work in flight.
[[gnu::target("avx2")]] void Poly1305BlocksAvx2(uint64_t* sum, const uint32_t* powers,
                                                const uint8_t* blocks, size_t count) {
  // The sum so far goes into the lane of the first block.
  const Wide low = Wide{sum[1]} << 64 | sum[0];
  const uint64_t start[5] = {
      static_cast<uint64_t>(low) & kLimbMask, static_cast<uint64_t>(low >> 26) & kLimbMask,
      static_cast<uint64_t>(low >> 52) & kLimbMask, static_cast<uint64_t>(low >> 78) & kLimbMask,
      static_cast<uint64_t>(low >> 104) | sum[2] << 24};
  __m256i first[5], second[5];
  for (size_t i = 0; i < 5; ++i) {
    first[i] = _mm256_setr_epi64x(static_cast<int64_t>(start[i]), 0, 0, 0);
    second[i] = _mm256_setzero_si256();
  }

  // The lanes hold blocks 0, 2, 1, 3 and 4, 6, 5, 7 of each eight; powers[k] is r^(k + 1).
  Factor eighth = MakeFactor(powers, {7, 7, 7, 7});
  Factor first_last = MakeFactor(powers, {7, 5, 6, 4});
  Factor second_last = MakeFactor(powers, {3, 1, 2, 0});
  for (; count > kPolyLanes; count -= kPolyLanes, blocks += 16 * kPolyLanes) {
    AddBlocks(first, blocks);
    AddBlocks(second, blocks + 64);
    MultiplyLanes(first, eighth);
    MultiplyLanes(second, eighth);
  }
  AddBlocks(first, blocks);
  AddBlocks(second, blocks + 64);
  MultiplyLanes(first, first_last);
  MultiplyLanes(second, second_last);
  __m256i h[5];
  for (size_t i = 0; i < 5; ++i) h[i] = _mm256_add_epi64(first[i], second[i]);

  alignas(32) uint64_t lanes[5][4];
  uint64_t limbs[5];
  for (size_t i = 0; i < 5; ++i) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[i]), h[i]);
    limbs[i] = lanes[i][0] + lanes[i][1] + lanes[i][2] + lanes[i][3];
  }
  // Each limb is below 2^30, so all but the part of the top one from 2^128 up fits in 128 bits.
  const Wide value =
      limbs[0] + (Wide{limbs[1]} << 26) + (Wide{limbs[2]} << 52) + (Wide{limbs[3]} << 78);
  const Wide total = value + (Wide{limbs[4] & 0xFFFFFF} << 104);
  sum[0] = static_cast<uint64_t>(total);
  sum[1] = static_cast<uint64_t>(total >> 64);
  sum[2] = (limbs[4] >> 24) + (total < value);
  SecureZero(lanes, sizeof lanes);
  for (Factor* factor : {&eighth, &first_last, &second_last}) SecureZero(factor, sizeof *factor);
}

}  // namespace vellumark::chacha

#endif
