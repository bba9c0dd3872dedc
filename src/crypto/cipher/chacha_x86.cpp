// ChaCha20 on the 256-bit vectors of AVX2.

#include "crypto/cipher/internal/chacha_kernels.h"

#ifdef VM_X86_KERNELS

#include <immintrin.h>

namespace vellumark::chacha {
namespace {

// Eight blocks side by side: register i holds word i of every block, one block a 32-bit lane, so
// that the rounds need no shuffles; the blocks are turned back into rows at the end.

// The rounds are written out below, for the compiler cannot keep sixteen words and the
// temporaries of the rotations in sixteen registers. Unrolled whole (8 KB of code) it kept them,
// but its time beside OpenSSL's moved from 1.04 to 1.42 times from one run to the next, most likely
// as the body no longer fitted the decoded-instruction cache once another program shared the core;
// as a loop it spilled a dozen words a double round. Here twelve words stay in registers, words 8
// to 11 take turns in two more (the column rounds of words 0 and 1 and the diagonal rounds of
// words 2 and 3 need 8 and 9; the others need 10 and 11), and two registers hold what the
// rotations by 12 and 7 shift out: a double round stores and loads four words, and the loop is 140
// instructions.

// clang-format off
// One instruction of a quarter round (RFC 8439 section 2.1) on the named operands, in AT&T order.
#define VM_ADD(x, y) "vpaddd %[" #y "], %[" #x "], %[" #x "]\n\t"
#define VM_XOR(x, y) "vpxor %[" #y "], %[" #x "], %[" #x "]\n\t"
// Rotations by 16 and 8 move whole bytes, by the masks at offsets 0 and 32 of the work area.
#define VM_SHUFFLE(x, mask) "vpshufb " mask "+%[area], %[" #x "], %[" #x "]\n\t"
#define VM_ROTATE(x, left, right, t)               \
  "vpsrld $" #right ", %[" #x "], %%" #t "\n\t"    \
  "vpslld $" #left ", %[" #x "], %[" #x "]\n\t"    \
  "vpor %%" #t ", %[" #x "], %[" #x "]\n\t"
// Two quarter rounds, step by step side by side; t0 and t1 are their temporaries.
#define VM_TWO_QUARTER_ROUNDS(a0, b0, c0, d0, t0, a1, b1, c1, d1, t1)                      \
  VM_ADD(a0, b0) VM_ADD(a1, b1) VM_XOR(d0, a0) VM_XOR(d1, a1)                              \
  VM_SHUFFLE(d0, "0") VM_SHUFFLE(d1, "0")                                                  \
  VM_ADD(c0, d0) VM_ADD(c1, d1) VM_XOR(b0, c0) VM_XOR(b1, c1)                              \
  VM_ROTATE(b0, 12, 20, t0) VM_ROTATE(b1, 12, 20, t1)                                      \
  VM_ADD(a0, b0) VM_ADD(a1, b1) VM_XOR(d0, a0) VM_XOR(d1, a1)                              \
  VM_SHUFFLE(d0, "32") VM_SHUFFLE(d1, "32")                                                \
  VM_ADD(c0, d0) VM_ADD(c1, d1) VM_XOR(b0, c0) VM_XOR(b1, c1)                              \
  VM_ROTATE(b0, 7, 25, t0) VM_ROTATE(b1, 7, 25, t1)

// Each 128-bit lane's bytes of a word, turned by 16 and by 8 bits.
alignas(32) constexpr uint8_t kRotateMasks[64] = {
    2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,
    2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,
    3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14,
    3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14};
// clang-format on

/// The twenty rounds on words of eight blocks.
[[gnu::target("avx2"), gnu::always_inline]] inline void Rounds(__m256i (&x)[16]) {
  // The masks, then words 8 to 11 at offsets 64 to 160 while they are out of the registers.
  struct alignas(32) {
    __m256i masks[2];
    __m256i words[4];
  } area;
  area.masks[0] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kRotateMasks));
  area.masks[1] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kRotateMasks + 32));
  area.words[2] = x[10], area.words[3] = x[11];
  __m256i p = x[8], q = x[9];
  asm("mov $10, %%r11d\n\t"
      ".p2align 5\n"
      "1:\n\t"  // p and q hold words 8 and 9
      VM_TWO_QUARTER_ROUNDS(x0, x4, p, x12, ymm14, x1, x5, q, x13, ymm15)
      "vmovdqa %[p], 64+%[area]\n\t"
      "vmovdqa %[q], 96+%[area]\n\t"
      "vmovdqa 128+%[area], %[p]\n\t"
      "vmovdqa 160+%[area], %[q]\n\t"  // now words 10 and 11
      VM_TWO_QUARTER_ROUNDS(x2, x6, p, x14, ymm14, x3, x7, q, x15, ymm15)
      VM_TWO_QUARTER_ROUNDS(x0, x5, p, x15, ymm14, x1, x6, q, x12, ymm15)
      "vmovdqa %[p], 128+%[area]\n\t"
      "vmovdqa %[q], 160+%[area]\n\t"
      "vmovdqa 64+%[area], %[p]\n\t"
      "vmovdqa 96+%[area], %[q]\n\t"  // words 8 and 9 again
      VM_TWO_QUARTER_ROUNDS(x2, x7, p, x13, ymm14, x3, x4, q, x14, ymm15)
      "dec %%r11d\n\t"
      "jnz 1b"
      : [x0] "+x"(x[0]), [x1] "+x"(x[1]), [x2] "+x"(x[2]), [x3] "+x"(x[3]), [x4] "+x"(x[4]),
        [x5] "+x"(x[5]), [x6] "+x"(x[6]), [x7] "+x"(x[7]), [x12] "+x"(x[12]),
        [x13] "+x"(x[13]), [x14] "+x"(x[14]), [x15] "+x"(x[15]), [p] "+x"(p), [q] "+x"(q),
        [area] "+m"(area)
      :
      : "r11", "ymm14", "ymm15", "cc");
  x[8] = p, x[9] = q, x[10] = area.words[2], x[11] = area.words[3];
}

#undef VM_ADD
#undef VM_XOR
#undef VM_SHUFFLE
#undef VM_ROTATE
#undef VM_TWO_QUARTER_ROUNDS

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
    Rounds(x);
#pragma GCC unroll 16
    for (size_t i = 0; i < 16; ++i) x[i] = _mm256_add_epi32(x[i], start[i]);
    XorHalves<0>(x, in, out);
    XorHalves<8>(x, in, out);
    start[12] = _mm256_add_epi32(start[12], eight);
  }
}

}  // namespace vellumark::chacha

#endif
