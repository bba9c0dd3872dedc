// Poly1305 on the 256-bit vectors of AVX2: four sums side by side in one register, each taking
// every fourth block.

#include "crypto/cipher/internal/chacha_kernels.h"

#ifdef VM_X86_KERNELS

#include <immintrin.h>

#include "core/bytes.h"

// GCC's replacement of temporary expressions would make every partial product of a step before it
// adds any, so that the sums no longer fit in the sixteen registers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-ter")
#endif

namespace vellumark::chacha {
namespace {

// Numbers modulo 2^130 - 5 as five limbs of 26 bits, whose products fit in 64 bits with room for
// the sums of the twenty that a limb takes in a step of sixteen blocks. 2^130 is 5 in this field,
// so a product's part from 2^130 up comes back down times 5.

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

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i mul(__m256i a, __m256i b) {
  return _mm256_mul_epu32(a, b);
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i add(__m256i a, __m256i b) {
  return _mm256_add_epi64(a, b);
}

/// d += x * f, limb by limb and not carried. With the limbs of x below 2^27 and a little and those
/// of f below 2^26 and a little, each limb of d grows by less than 21 * 2^53, or 2^58.
[[gnu::target("avx2"), gnu::always_inline]] inline void MultiplyAdd(__m256i (&d)[5],
                                                                    const __m256i (&x)[5],
                                                                    const Factor& f) {
  d[0] = add(d[0], add(add(add(mul(x[0], f.R(0)), mul(x[1], f.S(4))),
                           add(mul(x[2], f.S(3)), mul(x[3], f.S(2)))),
                       mul(x[4], f.S(1))));
  d[1] = add(d[1], add(add(add(mul(x[0], f.R(1)), mul(x[1], f.R(0))),
                           add(mul(x[2], f.S(4)), mul(x[3], f.S(3)))),
                       mul(x[4], f.S(2))));
  d[2] = add(d[2], add(add(add(mul(x[0], f.R(2)), mul(x[1], f.R(1))),
                           add(mul(x[2], f.R(0)), mul(x[3], f.S(4)))),
                       mul(x[4], f.S(3))));
  d[3] = add(d[3], add(add(add(mul(x[0], f.R(3)), mul(x[1], f.R(2))),
                           add(mul(x[2], f.R(1)), mul(x[3], f.R(0)))),
                       mul(x[4], f.S(4))));
  d[4] = add(d[4], add(add(add(mul(x[0], f.R(4)), mul(x[1], f.R(3))),
                           add(mul(x[2], f.R(2)), mul(x[3], f.R(1)))),
                       mul(x[4], f.R(0))));
}

/// h = d carried once round: limbs below 2^60 come back below 2^26 and a little, so that with a
/// block added they are again what MultiplyAdd takes.
[[gnu::target("avx2"), gnu::always_inline]] inline void Carry(__m256i (&h)[5], __m256i (&d)[5]) {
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

/// h = (h + blocks 0 to 3) * f[0] + (blocks 4 to 7) * f[1] and so on, for four blocks a factor:
/// the products are summed before the one carry that they all need.
template <size_t kFactors>
[[gnu::target("avx2"), gnu::always_inline]] inline void Step(__m256i (&h)[5], const uint8_t* blocks,
                                                             const Factor* const (&f)[kFactors]) {
  AddBlocks(h, blocks);
  __m256i d[5] = {};
  MultiplyAdd(d, h, *f[0]);
#pragma GCC unroll 4
  for (size_t k = 1; k < kFactors; ++k) {
    __m256i m[5] = {};
    AddBlocks(m, blocks + 64 * k);
    MultiplyAdd(d, m, *f[k]);
  }
  Carry(h, d);
}

/// Four 32-bit limbs from `limbs` on, one in each 64-bit lane.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Widen(const uint32_t* limbs) {
  return _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(limbs)));
}

/// a * b in every lane, for a and b the same in every lane.
[[gnu::target("avx2")]] Factor Product(const Factor& a, const Factor& b) {
  const __m256i x[5] = {a.R(0), a.R(1), a.R(2), a.R(3), a.R(4)};
  __m256i d[5] = {};
  MultiplyAdd(d, x, b);
  __m256i h[5];
  Carry(h, d);
  Factor f;
  for (size_t i = 0; i < 5; ++i) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(f.r[i]), h[i]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(f.s[i]),
                       _mm256_add_epi64(h[i], _mm256_slli_epi64(h[i], 2)));
  }
  return f;
}

/// Lane 0 of f in every lane.
[[gnu::target("avx2")]] Factor FirstLane(const Factor& f) {
  Factor g;
  for (size_t i = 0; i < 5; ++i) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(g.r[i]), _mm256_permute4x64_epi64(f.R(i), 0));
    _mm256_store_si256(reinterpret_cast<__m256i*>(g.s[i]), _mm256_permute4x64_epi64(f.S(i), 0));
  }
  return g;
}

}  // namespace

// In three words by PolyStep, whose product with the clamped r takes four products of words where
// five limbs take twenty-five. Each power is made canonical before it is cut into limbs of 26 bits;
// the vector kernel makes the higher powers from these four.
void Poly1305Powers(const PolyKey& r, uint32_t* powers) {
  static constexpr uint8_t kZero[16] = {};
  // The lane of r^(k + 1), in the order of the blocks that the lanes take.
  static constexpr size_t kLane[4] = {3, 1, 2, 0};
  uint64_t h[3] = {r.low, r.high, 0};
  for (size_t k = 0; k < 4; ++k) {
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
      powers[4 * i + kLane[k]] = static_cast<uint32_t>(limbs[i]);
      powers[20 + 4 * i + kLane[k]] = static_cast<uint32_t>(limbs[i] * 5);
    }
  }
}

// Lane j takes blocks j, j + 4, j + 8 and so on, and each step multiplies what it has by the power
// of r that makes up for the blocks after it; the last step multiplies by r^(8 - j) and r^(4 - j),
// so that the four sums add up to what one sum would have been.
[[gnu::target("avx2")]] void Poly1305BlocksAvx2(uint64_t* sum, const uint32_t* powers,
                                                const uint8_t* blocks, size_t count) {
  // The sum so far goes into the lane of the first block.
  const Wide low = Wide{sum[1]} << 64 | sum[0];
  const uint64_t start[5] = {
      static_cast<uint64_t>(low) & kLimbMask, static_cast<uint64_t>(low >> 26) & kLimbMask,
      static_cast<uint64_t>(low >> 52) & kLimbMask, static_cast<uint64_t>(low >> 78) & kLimbMask,
      static_cast<uint64_t>(low >> 104) | sum[2] << 24};
  __m256i h[5];
  for (size_t i = 0; i < 5; ++i) h[i] = _mm256_setr_epi64x(static_cast<int64_t>(start[i]), 0, 0, 0);

  // The lanes hold blocks 0, 2, 1 and 3 of each four. A step of sixteen blocks carries once where
  // two steps of eight carry twice, which shortens the chain of dependent work that sets the pace;
  // longer steps gained nothing more.
  Factor factors[6];
  Factor &eighth = factors[0], &fourth = factors[1], &last = factors[2], &first = factors[3];
  for (size_t i = 0; i < 5; ++i) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(first.r[i]), Widen(powers + 4 * i));
    _mm256_store_si256(reinterpret_cast<__m256i*>(first.s[i]), Widen(powers + 20 + 4 * i));
  }
  // first holds r^4, r^2, r^3 and r; last r^8, r^6, r^7 and r^5.
  fourth = FirstLane(first);
  last = Product(fourth, first);
  eighth = FirstLane(last);
  // Each loop leaves at least the eight blocks of the last step.
  constexpr size_t kStep = kPolyStepBlocks;
  if (count > 2 * kStep) {
    factors[4] = Product(eighth, eighth);
    factors[5] = Product(eighth, fourth);
    for (; count > 2 * kStep; count -= 2 * kStep, blocks += 32 * kStep) {
      Step(h, blocks, {&factors[4], &factors[5], &eighth, &fourth});
    }
  }
  for (; count > kStep; count -= kStep, blocks += 16 * kStep) Step(h, blocks, {&eighth, &fourth});
  Step(h, blocks, {&last, &first});

  alignas(32) uint64_t lanes[5][4];
  uint64_t limbs[5];
  for (size_t i = 0; i < 5; ++i) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[i]), h[i]);
    limbs[i] = lanes[i][0] + lanes[i][1] + lanes[i][2] + lanes[i][3];
  }
  // Each limb is below 2^30, so the lower four make less than 2^108, and the bits from 2^104 up
  // fit in a word with the top limb. No comparison: the carry could become a branch on the sum.
  const Wide value =
      limbs[0] + (Wide{limbs[1]} << 26) + (Wide{limbs[2]} << 52) + (Wide{limbs[3]} << 78);
  const uint64_t top = static_cast<uint64_t>(value >> 104) + limbs[4];
  const Wide total = (value & ((Wide{1} << 104) - 1)) | Wide{top} << 104;
  sum[0] = static_cast<uint64_t>(total);
  sum[1] = static_cast<uint64_t>(total >> 64);
  sum[2] = top >> 24;
  SecureZero(lanes, sizeof lanes);
  SecureZero(factors, sizeof factors);
}

}  // namespace vellumark::chacha

#endif
