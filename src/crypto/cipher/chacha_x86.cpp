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

[[gnu::target("avx2"), gnu::always_inline]] inline void XorStore(const uint8_t* in, uint8_t* out,
                                                                 __m256i value) {
  const __m256i data = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_xor_si256(data, value));
}

/// Words kFirst to kFirst + 7 of the eight blocks, turned from columns into rows, XORed with
/// bytes 4 * kFirst on of each block of `in` into `out`. All of it stays in registers.
template <size_t kFirst>
[[gnu::target("avx2"), gnu::always_inline]] inline void XorHalves(const __m256i (&x)[16],
                                                                  const uint8_t* in, uint8_t* out) {
  const __m256i t0 = _mm256_unpacklo_epi32(x[kFirst + 0], x[kFirst + 1]);
  const __m256i t1 = _mm256_unpackhi_epi32(x[kFirst + 0], x[kFirst + 1]);
  const __m256i t2 = _mm256_unpacklo_epi32(x[kFirst + 2], x[kFirst + 3]);
  const __m256i t3 = _mm256_unpackhi_epi32(x[kFirst + 2], x[kFirst + 3]);
  const __m256i t4 = _mm256_unpacklo_epi32(x[kFirst + 4], x[kFirst + 5]);
  const __m256i t5 = _mm256_unpackhi_epi32(x[kFirst + 4], x[kFirst + 5]);
  const __m256i t6 = _mm256_unpacklo_epi32(x[kFirst + 6], x[kFirst + 7]);
  const __m256i t7 = _mm256_unpackhi_epi32(x[kFirst + 6], x[kFirst + 7]);
  // u_k holds words 0 to 3 of blocks k and k + 4, and v_k words 4 to 7.
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i v0 = _mm256_unpacklo_epi64(t4, t6), v1 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i v2 = _mm256_unpacklo_epi64(t5, t7), v3 = _mm256_unpackhi_epi64(t5, t7);
  in += 4 * kFirst, out += 4 * kFirst;
  XorStore(in, out, _mm256_permute2x128_si256(u0, v0, 0x20));
  XorStore(in + 64, out + 64, _mm256_permute2x128_si256(u1, v1, 0x20));
  XorStore(in + 128, out + 128, _mm256_permute2x128_si256(u2, v2, 0x20));
  XorStore(in + 192, out + 192, _mm256_permute2x128_si256(u3, v3, 0x20));
  XorStore(in + 256, out + 256, _mm256_permute2x128_si256(u0, v0, 0x31));
  XorStore(in + 320, out + 320, _mm256_permute2x128_si256(u1, v1, 0x31));
  XorStore(in + 384, out + 384, _mm256_permute2x128_si256(u2, v2, 0x31));
  XorStore(in + 448, out + 448, _mm256_permute2x128_si256(u3, v3, 0x31));
}

}  // namespace

[[gnu::target("avx2")]] void XorAvx2(const uint32_t* state, const uint8_t* in, uint8_t* out,
                                     size_t count) {
  __m256i start[16];
#pragma GCC unroll 16
  for (size_t i = 0; i < 16; ++i) start[i] = _mm256_set1_epi32(static_cast<int>(state[i]));
  // Block j counts j more.
  start[12] = _mm256_add_epi32(start[12], _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i eight = _mm256_set1_epi32(static_cast<int>(kVectorBlocks));
  for (; count >= kVectorBlocks;
       count -= kVectorBlocks, in += 64 * kVectorBlocks, out += 64 * kVectorBlocks) {
    __m256i x[16];
#pragma GCC unroll 16
    for (size_t i = 0; i < 16; ++i) x[i] = start[i];
      // Unrolled whole: around the loop's back edge the compiler would spill a dozen words each
      // double round, as it cannot keep every word in the same register from one turn to the next.
#pragma GCC unroll 10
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
#pragma GCC unroll 16
    for (size_t i = 0; i < 16; ++i) x[i] = _mm256_add_epi32(x[i], start[i]);
    XorHalves<0>(x, in, out);
    XorHalves<8>(x, in, out);
    start[12] = _mm256_add_epi32(start[12], eight);
  }
}

}  // namespace vellumark::chacha

#endif
