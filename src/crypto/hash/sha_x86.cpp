// SHA-1 and SHA-256 on the SHA extensions of x86-64.

#include "crypto/hash/internal/sha_kernels.h"
#include "platform/cpu_features.h"

#ifdef VM_X86_KERNELS

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <utility>

namespace vellumark::sha {
namespace {

__m128i Load(const void* from) { return _mm_loadu_si128(static_cast<const __m128i*>(from)); }
void Store(void* to, __m128i value) { _mm_storeu_si128(static_cast<__m128i*>(to), value); }

/// Twenty rounds, four at a time. The instruction takes the stage only as a constant.
template <int kStage>
[[gnu::target("sha,sse4.1"), gnu::always_inline]] inline void Sha1Stage(__m128i (&w)[4],
                                                                        __m128i& abcd,
                                                                        __m128i& previous) {
#pragma GCC unroll 5
  for (int i = 5 * kStage; i < 5 * kStage + 5; ++i) {
    __m128i& words = w[i % 4];
    if (i >= 4) {
      words = _mm_xor_si128(_mm_sha1msg1_epu32(words, w[(i + 1) % 4]), w[(i + 2) % 4]);
      words = _mm_sha1msg2_epu32(words, w[(i + 3) % 4]);
    }
    // At first `previous` is e itself; later e follows from the a of four rounds ago.
    const __m128i e =
        i == 0 ? _mm_add_epi32(previous, words) : _mm_sha1nexte_epu32(previous, words);
    previous = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, kStage);
  }
}

}  // namespace

[[gnu::target("sha,sse4.1")]] void Sha1Hardware(uint32_t* state, const uint8_t* blocks,
                                                size_t count) {
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607, 0x08090a0b0c0d0e0f);
  __m128i abcd = _mm_shuffle_epi32(Load(state), 0x1B);
  __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count > 0; --count, blocks += 64) {
    __m128i w[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) w[i] = _mm_shuffle_epi8(Load(blocks + 16 * i), reverse);
    const __m128i abcd_before = abcd;
    __m128i previous = e;
    Sha1Stage<0>(w, abcd, previous);
    Sha1Stage<1>(w, abcd, previous);
    Sha1Stage<2>(w, abcd, previous);
    Sha1Stage<3>(w, abcd, previous);
    e = _mm_sha1nexte_epu32(previous, e);
    abcd = _mm_add_epi32(abcd, abcd_before);
  }
  Store(state, _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}

[[gnu::target("sha,sse4.1")]] void Sha256Hardware(uint32_t* state, const uint8_t* blocks,
                                                  size_t count) {
  const __m128i swap_words = _mm_set_epi64x(0x0c0d0e0f08090a0b, 0x0405060700010203);
  // The names list the lanes from the highest down.
  __m128i abcd = _mm_shuffle_epi32(Load(state), 0x1B);
  __m128i efgh = _mm_shuffle_epi32(Load(state + 4), 0x1B);
  __m128i abef = _mm_unpackhi_epi64(efgh, abcd);
  __m128i cdgh = _mm_unpacklo_epi64(efgh, abcd);
  for (; count > 0; --count, blocks += 64) {
    const __m128i abef_before = abef, cdgh_before = cdgh;
    __m128i w[4] = {};
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
      __m128i& words = w[i % 4];
      if (i < 4) {
        words = _mm_shuffle_epi8(Load(blocks + 16 * i), swap_words);
      } else {
        words = _mm_sha256msg1_epu32(words, w[(i + 1) % 4]);
        words = _mm_add_epi32(words, _mm_alignr_epi8(w[(i + 3) % 4], w[(i + 2) % 4], 4));
        words = _mm_sha256msg2_epu32(words, w[(i + 3) % 4]);
      }
      const __m128i input = _mm_add_epi32(words, Load(&kSha256Constants[4 * i]));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, input);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(input, 0x0E));
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  abcd = _mm_unpackhi_epi64(cdgh, abef);
  efgh = _mm_unpacklo_epi64(cdgh, abef);
  Store(state, _mm_shuffle_epi32(abcd, 0x1B));
  Store(state + 4, _mm_shuffle_epi32(efgh, 0x1B));
}

namespace {

/// The bytes of each word turned by eight bits, for vpshufb.
alignas(32) constexpr uint8_t kRotate8[32] = {1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8,
                                              1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8};

template <int kBits>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i RotateRight(__m256i x) {
  if constexpr (kBits == 8) {
    return _mm256_shuffle_epi8(x, _mm256_load_si256(reinterpret_cast<const __m256i*>(kRotate8)));
  } else {
    return _mm256_or_si256(_mm256_srli_epi64(x, kBits), _mm256_slli_epi64(x, 64 - kBits));
  }
}

/// The small sigmas of FIPS 180-4 section 4.1.3 on four words.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i SmallSigma0(__m256i x) {
  return _mm256_xor_si256(_mm256_xor_si256(RotateRight<1>(x), RotateRight<8>(x)),
                          _mm256_srli_epi64(x, 7));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i SmallSigma1(__m256i x) {
  return _mm256_xor_si256(_mm256_xor_si256(RotateRight<19>(x), RotateRight<61>(x)),
                          _mm256_srli_epi64(x, 6));
}

/// The constants in pairs, each pair twice, as the two blocks of a step take them.
alignas(32) constexpr auto kSha512ConstantPairs = [] {
  std::array<uint64_t, 160> pairs{};
  for (size_t i = 0; i < 160; ++i) pairs[i] = kSha512Constants[2 * (i / 4) + i % 2];
  return pairs;
}();

/// The words 2i and 2i + 1 of the schedules of two blocks, one in each half of w[i % 8], and with
/// their constants added into pairs[i]: the first block's two, then the second's.
[[gnu::target("avx2"), gnu::always_inline]] inline void SchedulePairs(const uint8_t* first_block,
                                                                      const uint8_t* second_block,
                                                                      __m256i (&w)[8],
                                                                      uint64_t (*pairs)[4],
                                                                      size_t i) {
  if (i < 8) {
    const __m256i swap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7,
                                          6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    w[i] = _mm256_shuffle_epi8(
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(second_block + 16 * i),
                            reinterpret_cast<const __m128i*>(first_block + 16 * i)),
        swap);
  } else {
    const __m256i back15 = _mm256_alignr_epi8(w[(i - 7) % 8], w[i % 8], 8);
    const __m256i back7 = _mm256_alignr_epi8(w[(i - 3) % 8], w[(i - 4) % 8], 8);
    w[i % 8] = _mm256_add_epi64(_mm256_add_epi64(w[i % 8], SmallSigma0(back15)),
                                _mm256_add_epi64(back7, SmallSigma1(w[(i - 1) % 8])));
  }
  const __m256i sum = _mm256_add_epi64(
      w[i % 8], _mm256_load_si256(reinterpret_cast<const __m256i*>(&kSha512ConstantPairs[4 * i])));
  _mm256_store_si256(reinterpret_cast<__m256i*>(pairs[i]), sum);
}

// One round of FIPS 180-4 section 6.4.2 on named registers, with the word and its constant at
// `offset` from %[words]. The next round names the registers one place on, so that nothing moves:
// h becomes a, and d becomes e. Maj(a, b, c) is b ^ ((a ^ b) & (b ^ c)), and b ^ c is the last
// round's a ^ b, which waits in `last`; this round's goes to `next`, and `last`, once Maj is added,
// is the second scratch register. Ch(e, f, g) is g ^ (e & (f ^ g)). The new e is d + h + Ch, which
// waits only on e's Ch, plus Sigma1(e): adding Sigma1 to both d and h costs one addition more and
// takes one step off the path from one round's e to the next.
// clang-format off
#define VM_SHA512_ROUND(a, b, d, e, f, g, h, last, next, offset) \
  "movq %[" a "], %[" next "]\n\t"                               \
  "xorq %[" b "], %[" next "]\n\t"                               \
  "andq %[" next "], %[" last "]\n\t"                            \
  "xorq %[" b "], %[" last "]\n\t"                               \
  "addq " offset "(%[words]), %[" h "]\n\t"                      \
  "movq %[" f "], %[t]\n\t"                                      \
  "xorq %[" g "], %[t]\n\t"                                      \
  "andq %[" e "], %[t]\n\t"                                      \
  "xorq %[" g "], %[t]\n\t"                                      \
  "addq %[t], %[" h "]\n\t"                                      \
  "addq %[" h "], %[" d "]\n\t"                                  \
  "addq %[" last "], %[" h "]\n\t"                               \
  "rorxq $14, %[" e "], %[t]\n\t"                                \
  "rorxq $18, %[" e "], %[" last "]\n\t"                         \
  "xorq %[" last "], %[t]\n\t"                                   \
  "rorxq $41, %[" e "], %[" last "]\n\t"                         \
  "xorq %[" last "], %[t]\n\t"                                   \
  "addq %[t], %[" h "]\n\t"                                      \
  "addq %[t], %[" d "]\n\t"                                      \
  "rorxq $28, %[" a "], %[t]\n\t"                                \
  "rorxq $34, %[" a "], %[" last "]\n\t"                         \
  "xorq %[" last "], %[t]\n\t"                                   \
  "rorxq $39, %[" a "], %[" last "]\n\t"                         \
  "xorq %[" last "], %[t]\n\t"                                   \
  "addq %[t], %[" h "]\n\t"
// clang-format on

/// The working variables of a block, and the last round's a ^ b in x or y.
struct Sha512Registers {
  uint64_t a, b, c, d, e, f, g, h, x, y;
};

/// Four rounds from `words`, the pairs as SchedulePairs leaves them, with the registers named from
/// a when kFromA and from e otherwise: after four rounds the new a is in e's register.
template <bool kFromA>
[[gnu::always_inline]] inline void Sha512FourRounds(Sha512Registers& r, const uint64_t* words) {
  uint64_t t;
  uint64_t& a = kFromA ? r.a : r.e;
  uint64_t& b = kFromA ? r.b : r.f;
  uint64_t& c = kFromA ? r.c : r.g;
  uint64_t& d = kFromA ? r.d : r.h;
  uint64_t& e = kFromA ? r.e : r.a;
  uint64_t& f = kFromA ? r.f : r.b;
  uint64_t& g = kFromA ? r.g : r.c;
  uint64_t& h = kFromA ? r.h : r.d;
  __asm__(VM_SHA512_ROUND("a", "b", "d", "e", "f", "g", "h", "x", "y", "0")
              VM_SHA512_ROUND("h", "a", "c", "d", "e", "f", "g", "y", "x", "8")
                  VM_SHA512_ROUND("g", "h", "b", "c", "d", "e", "f", "x", "y", "32")
                      VM_SHA512_ROUND("f", "g", "a", "b", "c", "d", "e", "y", "x", "40")
          : [a] "+r"(a), [b] "+r"(b), [c] "+r"(c), [d] "+r"(d), [e] "+r"(e), [f] "+r"(f),
            [g] "+r"(g), [h] "+r"(h), [x] "+r"(r.x), [y] "+r"(r.y), [t] "=&r"(t)
          : [words] "r"(words)
          : "cc", "memory");
}

#undef VM_SHA512_ROUND

/// One step of the schedule in vectors, as SchedulePairs makes it. `w` is w[i % 8], and the others
/// the pairs that hold the words back 15, 7 and 2 from it: w[(i - 7) % 8], w[(i - 4) % 8],
/// w[(i - 3) % 8] and w[(i - 1) % 8]. The sum with the constants, which lie forty rows before the
/// row, goes to `row`.
[[gnu::target("avx2"), gnu::always_inline]] inline void Sha512Step(__m256i& w, __m256i w7,
                                                                   __m256i w4, __m256i w3,
                                                                   __m256i w1, uint64_t (*row)[4]) {
  __m256i v0, v1, v2;
  __asm__(
      "vpalignr $8, %[w], %[w7], %[v0]\n\t"
      "vpsrlq $1, %[v0], %[v1]\n\t"
      "vpsllq $63, %[v0], %[v2]\n\t"
      "vpxor %[v2], %[v1], %[v1]\n\t"
      "vpsrlq $7, %[v0], %[v2]\n\t"
      "vpxor %[v2], %[v1], %[v1]\n\t"
      "vpshufb %[rotate8], %[v0], %[v2]\n\t"
      "vpxor %[v2], %[v1], %[v1]\n\t"
      "vpaddq %[v1], %[w], %[w]\n\t"
      "vpalignr $8, %[w4], %[w3], %[v0]\n\t"
      "vpaddq %[v0], %[w], %[w]\n\t"
      "vpsrlq $19, %[w1], %[v1]\n\t"
      "vpsllq $45, %[w1], %[v2]\n\t"
      "vpxor %[v2], %[v1], %[v1]\n\t"
      "vpsrlq $61, %[w1], %[v2]\n\t"
      "vpxor %[v2], %[v1], %[v1]\n\t"
      "vpsllq $3, %[w1], %[v2]\n\t"
      "vpxor %[v2], %[v1], %[v1]\n\t"
      "vpsrlq $6, %[w1], %[v2]\n\t"
      "vpxor %[v2], %[v1], %[v1]\n\t"
      "vpaddq %[v1], %[w], %[w]\n\t"
      "vpaddq %[k], %[w], %[v0]\n\t"
      "vmovdqa %[v0], %[row]"
      : [w] "+x"(w), [v0] "=&x"(v0), [v1] "=&x"(v1), [v2] "=&x"(v2),
        [row] "=m"(*reinterpret_cast<__m256i*>(row))
      : [w7] "x"(w7), [w4] "x"(w4), [w3] "x"(w3), [w1] "x"(w1), [rotate8] "m"(kRotate8),
        [k] "m"(*reinterpret_cast<const __m256i*>(row - 40)));
}

/// Rounds 4 kBlock to 4 kBlock + 3 of forty, and after them, where kSchedule, step kBlock of eight.
template <bool kSchedule, int kBlock>
[[gnu::target("avx2,bmi2"), gnu::always_inline]] inline void Sha512FourOfForty(
    Sha512Registers& r, const uint64_t* words, __m256i (&w)[8], uint64_t (*rows)[4]) {
  Sha512FourRounds<kBlock % 2 == 0>(r, words + 8 * kBlock);
  if constexpr (kSchedule && kBlock < 8) {
    Sha512Step(w[kBlock], w[(kBlock + 1) % 8], w[(kBlock + 4) % 8], w[(kBlock + 5) % 8],
               w[(kBlock + 7) % 8], rows + kBlock);
  }
}

/// Forty rounds of one block from `words`, and, where kSchedule, eight steps of the schedule of the
/// next blocks into the rows from `rows`. Forty rounds leave the working variables in their
/// registers, and eight steps the vectors in theirs, so the loops around run one copy of this.
template <bool kSchedule, int... kBlock>
[[gnu::target("avx2,bmi2"), gnu::always_inline]] inline void Sha512FortyRounds(
    Sha512Registers& r, const uint64_t* words, __m256i (&w)[8], uint64_t (*rows)[4],
    std::integer_sequence<int, kBlock...> /*blocks*/) {
  (Sha512FourOfForty<kSchedule, kBlock>(r, words, w, rows), ...);
}

constexpr auto kFourRoundBlocks = std::make_integer_sequence<int, 10>();

}  // namespace

// The rounds wait on each other; the schedule waits only on its block. So the schedule goes to
// vectors, for two blocks at once, two words of each a step, and is made for the next two blocks
// among the rounds of these, while the integer units are busy. The rounds read each word with its
// constant added. The loops stay short: unrolled whole, the rounds would outgrow the processor's
// cache of decoded instructions, and its decoders would set the pace.
[[gnu::target("avx2,bmi2")]] void Sha512Vector(uint64_t* state, const uint8_t* blocks,
                                               size_t count) {
  // Forty rows of constants, two blocks' schedules, forty rows of constants again and the next two
  // blocks' schedules: the steps among the rounds find a row's constants forty rows before it. An
  // odd last block is scheduled twice.
  alignas(32) uint64_t rows[160][4];
  uint64_t(*const buffers[2])[4] = {rows + 40, rows + 120};
  __m256i w[8];
  const uint8_t* second = count > 1 ? blocks + 128 : blocks;
#pragma GCC unroll 40
  for (size_t i = 0; i < 40; ++i) SchedulePairs(blocks, second, w, buffers[0], i);
  if (count > 2) {
    std::copy_n(kSha512ConstantPairs.data(), kSha512ConstantPairs.size(), &rows[0][0]);
    std::copy_n(kSha512ConstantPairs.data(), kSha512ConstantPairs.size(), &rows[80][0]);
  }
#pragma GCC unroll 1
  for (size_t pair = 0; 2 * pair < count; ++pair) {
    uint64_t(*now)[4] = buffers[pair % 2];
    uint64_t(*next)[4] = buffers[(pair + 1) % 2];
    const size_t next_index = 2 * pair + 2;
    const bool more = next_index < count;
    if (more) {
      const uint8_t* next_first = blocks + 128 * next_index;
      const uint8_t* next_second = next_index + 1 < count ? next_first + 128 : next_first;
#pragma GCC unroll 8
      for (size_t i = 0; i < 8; ++i) SchedulePairs(next_first, next_second, w, next, i);
    }
    for (size_t half = 0; half < 2 && 2 * pair + half < count; ++half) {
      Sha512Registers r = {state[0], state[1], state[2],
                           state[3], state[4], state[5],
                           state[6], state[7], state[1] ^ state[2],
                           0};
      for (size_t part = 0; part < 2; ++part) {
        // Hidden from the compiler, which would otherwise unroll the loop: one copy of forty
        // rounds is what stays in the processor's cache of decoded instructions.
        __asm__("" : "+r"(part));
        const uint64_t* words = &now[20 * part][2 * half];
        uint64_t(*step_rows)[4] = next + 8 + 16 * half + 8 * part;
        if (more) {
          Sha512FortyRounds<true>(r, words, w, step_rows, kFourRoundBlocks);
        } else {
          Sha512FortyRounds<false>(r, words, w, step_rows, kFourRoundBlocks);
        }
      }
      state[0] += r.a, state[1] += r.b, state[2] += r.c, state[3] += r.d;
      state[4] += r.e, state[5] += r.f, state[6] += r.g, state[7] += r.h;
    }
  }
}

}  // namespace vellumark::sha

#endif
