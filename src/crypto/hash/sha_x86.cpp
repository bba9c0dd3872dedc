// SHA-1 and SHA-256 on the SHA extensions of x86-64.

#include "crypto/hash/internal/sha_kernels.h"
#include "platform/cpu_features.h"

#ifdef VM_X86_KERNELS

#include <immintrin.h>

#include <algorithm>
#include <bit>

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

template <int kBits>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i RotateRight(__m256i x) {
  if constexpr (kBits == 8) {
    return _mm256_shuffle_epi8(
        x, _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1, 2, 3, 4, 5, 6,
                            7, 0, 9, 10, 11, 12, 13, 14, 15, 8));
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

/// The words 2i and 2i + 1 of the schedules of two blocks, one in each half of w[i % 8], and with
/// their constants added into `first` and `second`.
[[gnu::target("avx2"), gnu::always_inline]] inline void SchedulePairs(const uint8_t* first_block,
                                                                      const uint8_t* second_block,
                                                                      __m256i (&w)[8],
                                                                      uint64_t* first,
                                                                      uint64_t* second, size_t i) {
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
  const __m256i sum =
      _mm256_add_epi64(w[i % 8], _mm256_broadcastsi128_si256(Load(&kSha512Constants[2 * i])));
  Store(&first[2 * i], _mm256_castsi256_si128(sum));
  Store(&second[2 * i], _mm256_extracti128_si256(sum, 1));
}

// One round of FIPS 180-4 section 6.4.2 on named registers, with the word and its constant at
// `offset` from %[words]. The next round names the registers one place on, so that nothing moves:
// h becomes a, and d becomes e. Maj(a, b, c) is b ^ ((a ^ b) & (b ^ c)), and b ^ c is the last
// round's a ^ b, which waits in `last`; this round's goes to `next`.
#define VM_SHA512_ROUND(a, b, c, d, e, f, g, h, last, next, offset) \
  "rorxq $14, %[" e                                                 \
  "], %[t1]\n\t"                                                    \
  "rorxq $18, %[" e                                                 \
  "], %[t2]\n\t"                                                    \
  "xorq %[t2], %[t1]\n\t"                                           \
  "rorxq $41, %[" e                                                 \
  "], %[t2]\n\t"                                                    \
  "xorq %[t2], %[t1]\n\t"                                           \
  "addq " offset "(%[words]), %[" h                                 \
  "]\n\t"                                                           \
  "movq %[" f                                                       \
  "], %[t2]\n\t"                                                    \
  "xorq %[" g                                                       \
  "], %[t2]\n\t"                                                    \
  "andq %[" e                                                       \
  "], %[t2]\n\t"                                                    \
  "xorq %[" g                                                       \
  "], %[t2]\n\t"                                                    \
  "addq %[t2], %[" h                                                \
  "]\n\t"                                                           \
  "addq %[t1], %[" h                                                \
  "]\n\t"                                                           \
  "addq %[" h "], %[" d                                             \
  "]\n\t"                                                           \
  "rorxq $28, %[" a                                                 \
  "], %[t1]\n\t"                                                    \
  "rorxq $34, %[" a                                                 \
  "], %[t2]\n\t"                                                    \
  "xorq %[t2], %[t1]\n\t"                                           \
  "rorxq $39, %[" a                                                 \
  "], %[t2]\n\t"                                                    \
  "xorq %[t2], %[t1]\n\t"                                           \
  "addq %[t1], %[" h                                                \
  "]\n\t"                                                           \
  "movq %[" a "], %[" next                                          \
  "]\n\t"                                                           \
  "xorq %[" b "], %[" next                                          \
  "]\n\t"                                                           \
  "andq %[" next "], %[" last                                       \
  "]\n\t"                                                           \
  "xorq %[" b "], %[" last                                          \
  "]\n\t"                                                           \
  "addq %[" last "], %[" h "]\n\t"

/// The state's eight words in registers, and the last round's a ^ b.
struct Sha512Registers {
  uint64_t a, b, c, d, e, f, g, h, last, next;
};

/// Eight rounds, after which every word is back in its own register.
[[gnu::always_inline]] inline void Sha512EightRounds(Sha512Registers& r, const uint64_t* words) {
  uint64_t t1, t2;
  __asm__(
      VM_SHA512_ROUND("a", "b", "c", "d", "e", "f", "g", "h", "x", "y", "0") VM_SHA512_ROUND(
          "h", "a", "b", "c", "d", "e", "f", "g", "y", "x", "8")
          VM_SHA512_ROUND("g", "h", "a", "b", "c", "d", "e", "f", "x", "y", "16") VM_SHA512_ROUND(
              "f", "g", "h", "a", "b", "c", "d", "e", "y", "x", "24")
              VM_SHA512_ROUND("e", "f", "g", "h", "a", "b", "c", "d", "x", "y", "32")
                  VM_SHA512_ROUND("d", "e", "f", "g", "h", "a", "b", "c", "y", "x", "40")
                      VM_SHA512_ROUND("c", "d", "e", "f", "g", "h", "a", "b", "x", "y", "48")
                          VM_SHA512_ROUND("b", "c", "d", "e", "f", "g", "h", "a", "y", "x", "56")
      : [a] "+r"(r.a), [b] "+r"(r.b), [c] "+r"(r.c), [d] "+r"(r.d), [e] "+r"(r.e), [f] "+r"(r.f),
        [g] "+r"(r.g), [h] "+r"(r.h), [x] "+r"(r.last), [y] "+r"(r.next), [t1] "=&r"(t1),
        [t2] "=&r"(t2)
      // Thirteen registers already; a memory operand for the words would want one more, which a
      // build that keeps the frame pointer does not have.
      : [words] "r"(words)
      : "cc", "memory");
}

#undef VM_SHA512_ROUND

}  // namespace

// The rounds wait on each other; the schedule waits only on its block. So the schedule goes to
// vectors, for two blocks at once, two words of each a step, and is made for the next two blocks
// between the groups of eight rounds of these, whose gaps it fills. The rounds read each word with
// its constant added.
[[gnu::target("avx2,bmi2")]] void Sha512Vector(uint64_t* state, const uint8_t* blocks,
                                               size_t count) {
  // Two blocks' schedules, and the next two's; an odd last block is scheduled twice.
  alignas(16) uint64_t scheduled[4][80];
  __m256i w[8];
  const uint8_t* second = count > 1 ? blocks + 128 : blocks;
#pragma GCC unroll 40
  for (size_t i = 0; i < 40; ++i) SchedulePairs(blocks, second, w, scheduled[0], scheduled[1], i);
  for (size_t pair = 0; 2 * pair < count; ++pair) {
    uint64_t(*now)[80] = &scheduled[2 * (pair % 2)];
    uint64_t(*next)[80] = &scheduled[2 * ((pair + 1) % 2)];
    const size_t next_index = 2 * pair + 2;
    const bool more = next_index < count;
    const uint8_t* next_first = blocks + 128 * next_index;
    const uint8_t* next_second = next_index + 1 < count ? next_first + 128 : next_first;
#pragma GCC unroll 2
    for (size_t half = 0; half < 2; ++half) {
      if (2 * pair + half == count) break;
      Sha512Registers r = {state[0], state[1], state[2],
                           state[3], state[4], state[5],
                           state[6], state[7], state[1] ^ state[2],
                           0};
#pragma GCC unroll 10
      for (size_t group = 0; group < 10; ++group) {
        Sha512EightRounds(r, now[half] + 8 * group);
        if (more) {
#pragma GCC unroll 2
          for (size_t i = 20 * half + 2 * group; i < 20 * half + 2 * group + 2; ++i) {
            SchedulePairs(next_first, next_second, w, next[0], next[1], i);
          }
        }
      }
      state[0] += r.a, state[1] += r.b, state[2] += r.c, state[3] += r.d;
      state[4] += r.e, state[5] += r.f, state[6] += r.g, state[7] += r.h;
    }
  }
}

}  // namespace vellumark::sha

#endif
