// ChaCha20 on the 256-bit vectors of AVX2.

#include "crypto/cipher/internal/chacha_kernels.h"

#ifdef VM_X86_KERNELS

#include <immintrin.h>

namespace vellumark::chacha {
namespace {

// Each register holds one row of the state of two blocks, one in each 128-bit half; four such
// pairs go side by side to hide the latency of each step.
constexpr size_t kPairs = kVectorBlocks / 2;

struct Rows {
  __m256i a[kPairs], b[kPairs], c[kPairs], d[kPairs];
};

template <int kBits>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i RotateLeft(__m256i x) {
  if constexpr (kBits == 16) {
    return _mm256_shuffle_epi8(
        x, _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7,
                            4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
  } else if constexpr (kBits == 8) {
    return _mm256_shuffle_epi8(
        x, _mm256_setr_epi8(3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14, 3, 0, 1, 2, 7, 4,
                            5, 6, 11, 8, 9, 10, 15, 12, 13, 14));
  } else {
    return _mm256_or_si256(_mm256_slli_epi32(x, kBits), _mm256_srli_epi32(x, 32 - kBits));
  }
}

/// The four quarter rounds of RFC 8439 section 2.1 on the columns of every pair.
[[gnu::target("avx2"), gnu::always_inline]] inline void QuarterRounds(Rows& x) {
#pragma GCC unroll 4
  for (size_t i = 0; i < kPairs; ++i) {
    x.a[i] = _mm256_add_epi32(x.a[i], x.b[i]);
    x.d[i] = RotateLeft<16>(_mm256_xor_si256(x.d[i], x.a[i]));
    x.c[i] = _mm256_add_epi32(x.c[i], x.d[i]);
    x.b[i] = RotateLeft<12>(_mm256_xor_si256(x.b[i], x.c[i]));
    x.a[i] = _mm256_add_epi32(x.a[i], x.b[i]);
    x.d[i] = RotateLeft<8>(_mm256_xor_si256(x.d[i], x.a[i]));
    x.c[i] = _mm256_add_epi32(x.c[i], x.d[i]);
    x.b[i] = RotateLeft<7>(_mm256_xor_si256(x.b[i], x.c[i]));
  }
}

/// Turns the rows of each block so that the diagonals line up as columns (`kBy` = 1), or back
/// (`kBy` = 3).
template <int kBy>
[[gnu::target("avx2"), gnu::always_inline]] inline void TurnRows(Rows& x) {
  constexpr int kB = kBy == 1 ? 0x39 : 0x93;
  constexpr int kD = kBy == 1 ? 0x93 : 0x39;
#pragma GCC unroll 4
  for (size_t i = 0; i < kPairs; ++i) {
    x.b[i] = _mm256_shuffle_epi32(x.b[i], kB);
    x.c[i] = _mm256_shuffle_epi32(x.c[i], 0x4e);
    x.d[i] = _mm256_shuffle_epi32(x.d[i], kD);
  }
}

[[gnu::target("avx2"), gnu::always_inline]] inline void Store(uint8_t* to, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), value);
}

/// Row `index` of the state, for both blocks of a pair.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Row(const uint32_t* state,
                                                               size_t index) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4 * index)));
}

}  // namespace

[[gnu::target("avx2")]] void GenerateAvx2(const uint32_t* state, uint8_t* out, size_t count) {
  const __m256i a = Row(state, 0), b = Row(state, 1), c = Row(state, 2);
  // The second block of a pair counts one more.
  __m256i d = _mm256_add_epi32(Row(state, 3), _mm256_setr_epi32(0, 0, 0, 0, 1, 0, 0, 0));
  const __m256i two = _mm256_setr_epi32(2, 0, 0, 0, 2, 0, 0, 0);
  for (; count >= kVectorBlocks; count -= kVectorBlocks, out += 64 * kVectorBlocks) {
    Rows start;
    for (size_t i = 0; i < kPairs; ++i) {
      start.a[i] = a, start.b[i] = b, start.c[i] = c, start.d[i] = d;
      d = _mm256_add_epi32(d, two);
    }
    Rows x = start;
    for (int double_round = 0; double_round < 10; ++double_round) {
      QuarterRounds(x);
      TurnRows<1>(x);
      QuarterRounds(x);
      TurnRows<3>(x);
    }
    for (size_t i = 0; i < kPairs; ++i) {
      const __m256i x0 = _mm256_add_epi32(x.a[i], start.a[i]);
      const __m256i x1 = _mm256_add_epi32(x.b[i], start.b[i]);
      const __m256i x2 = _mm256_add_epi32(x.c[i], start.c[i]);
      const __m256i x3 = _mm256_add_epi32(x.d[i], start.d[i]);
      uint8_t* pair = out + 128 * i;
      Store(pair, _mm256_permute2x128_si256(x0, x1, 0x20));
      Store(pair + 32, _mm256_permute2x128_si256(x2, x3, 0x20));
      Store(pair + 64, _mm256_permute2x128_si256(x0, x1, 0x31));
      Store(pair + 96, _mm256_permute2x128_si256(x2, x3, 0x31));
    }
  }
}

}  // namespace vellumark::chacha

#endif
