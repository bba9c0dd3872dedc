// ChaCha20 on the 256-bit vectors of AVX2.

#include "crypto/cipher/internal/chacha_kernels.h"

#ifdef VM_X86_KERNELS

#include <immintrin.h>

namespace vellumark::chacha {
namespace {

// Eight blocks side by side: register i holds word i of every block, one block a 32-bit lane, so
// that the rounds need no shuffles; the blocks are turned back into rows at the end.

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

/// The quarter round of RFC 8439 section 2.1 on words a, b, c and d of every block.
[[gnu::target("avx2"), gnu::always_inline]] inline void QuarterRound(__m256i (&x)[16], int a, int b,
                                                                     int c, int d) {
  x[a] = _mm256_add_epi32(x[a], x[b]);
  x[d] = RotateLeft<16>(_mm256_xor_si256(x[d], x[a]));
  x[c] = _mm256_add_epi32(x[c], x[d]);
  x[b] = RotateLeft<12>(_mm256_xor_si256(x[b], x[c]));
  x[a] = _mm256_add_epi32(x[a], x[b]);
  x[d] = RotateLeft<8>(_mm256_xor_si256(x[d], x[a]));
  x[c] = _mm256_add_epi32(x[c], x[d]);
  x[b] = RotateLeft<7>(_mm256_xor_si256(x[b], x[c]));
}

[[gnu::target("avx2"), gnu::always_inline]] inline void Store(uint8_t* to, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), value);
}

/// Words `first` to `first` + 7 of the eight blocks, turned from columns into rows, to bytes
/// 4 * first on of each block.
[[gnu::target("avx2"), gnu::always_inline]] inline void StoreHalves(const __m256i* x,
                                                                    uint8_t* out) {
  const __m256i t0 = _mm256_unpacklo_epi32(x[0], x[1]), t1 = _mm256_unpackhi_epi32(x[0], x[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(x[2], x[3]), t3 = _mm256_unpackhi_epi32(x[2], x[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(x[4], x[5]), t5 = _mm256_unpackhi_epi32(x[4], x[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(x[6], x[7]), t7 = _mm256_unpackhi_epi32(x[6], x[7]);
  // u[k] holds words 0 to 3 of blocks k and k + 4, and v[k] words 4 to 7.
  const __m256i u[4] = {_mm256_unpacklo_epi64(t0, t2), _mm256_unpackhi_epi64(t0, t2),
                        _mm256_unpacklo_epi64(t1, t3), _mm256_unpackhi_epi64(t1, t3)};
  const __m256i v[4] = {_mm256_unpacklo_epi64(t4, t6), _mm256_unpackhi_epi64(t4, t6),
                        _mm256_unpacklo_epi64(t5, t7), _mm256_unpackhi_epi64(t5, t7)};
  for (size_t k = 0; k < 4; ++k) {
    Store(out + 64 * k, _mm256_permute2x128_si256(u[k], v[k], 0x20));
    Store(out + 64 * (k + 4), _mm256_permute2x128_si256(u[k], v[k], 0x31));
  }
}

}  // namespace

[[gnu::target("avx2")]] void GenerateAvx2(const uint32_t* state, uint8_t* out, size_t count) {
  __m256i start[16];
  for (size_t i = 0; i < 16; ++i) start[i] = _mm256_set1_epi32(static_cast<int>(state[i]));
  // Block j counts j more.
  start[12] = _mm256_add_epi32(start[12], _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i eight = _mm256_set1_epi32(static_cast<int>(kVectorBlocks));
  for (; count >= kVectorBlocks; count -= kVectorBlocks, out += 64 * kVectorBlocks) {
    __m256i x[16];
    for (size_t i = 0; i < 16; ++i) x[i] = start[i];
    for (int double_round = 0; double_round < 10; ++double_round) {
      QuarterRound(x, 0, 4, 8, 12);
      QuarterRound(x, 1, 5, 9, 13);
      QuarterRound(x, 2, 6, 10, 14);
      QuarterRound(x, 3, 7, 11, 15);
      QuarterRound(x, 0, 5, 10, 15);
      QuarterRound(x, 1, 6, 11, 12);
      QuarterRound(x, 2, 7, 8, 13);
      QuarterRound(x, 3, 4, 9, 14);
    }
    for (size_t i = 0; i < 16; ++i) x[i] = _mm256_add_epi32(x[i], start[i]);
    StoreHalves(&x[0], out);
    StoreHalves(&x[8], out + 32);
    start[12] = _mm256_add_epi32(start[12], eight);
  }
}

}  // namespace vellumark::chacha

#endif
