#pragma once

// The products of the P-256 field on the MULX, ADCX and ADOX instructions of x86-64, each a single
// block with the whole sum in registers. To be used only where CpuFeatures::multiply_carry.

#include <array>
#include <cstdint>

#include "platform/cpu_features.h"

#ifdef VM_X86_KERNELS

namespace vellumark::p256_x86 {

using Limbs = std::array<uint64_t, 4>;

/// The top limb of p, 2^64 - 2^32 + 1, which the reduction multiplies by.
inline constexpr uint64_t kTopLimb = 0xFFFFFFFF00000001;

// The Montgomery reduction of the eight words in T0 to T7. Since p = -1 modulo 2^64, the low word m
// is itself the multiple of p that clears it, and m p = m 2^256 - m 2^224 + m 2^192 + m 2^96 - m:
// once the word is dropped, the next two gain m 2^32 (two shifts) and the two after them m times
// the top limb (one product). Only the low half is reduced, so no carry runs past the word that the
// step brings in, which takes the register of the word it cleared; the four words then left, at
// most p, are added to the high half, and p is taken away once where the sum is not below it.
#define VM_P256_REDUCE_STEP(m, x1, x2, x3) \
  "movq %[" m "], %%rdx\n\t"               \
  "mulxq %[top], %[lo], %[" m "]\n\t"      \
  "movq %%rdx, %[hi]\n\t"                  \
  "shlq $32, %[hi]\n\t"                    \
  "shrq $32, %%rdx\n\t"                    \
  "addq %[hi], %[" x1 "]\n\t"              \
  "adcq %%rdx, %[" x2 "]\n\t"              \
  "adcq %[lo], %[" x3 "]\n\t"              \
  "adcq $0, %[" m "]\n\t"

#define VM_P256_REDUCE                        \
  VM_P256_REDUCE_STEP("t0", "t1", "t2", "t3") \
  VM_P256_REDUCE_STEP("t1", "t2", "t3", "t0") \
  VM_P256_REDUCE_STEP("t2", "t3", "t0", "t1") \
  VM_P256_REDUCE_STEP("t3", "t0", "t1", "t2") \
  "addq %[t0], %[t4]\n\t"                     \
  "adcq %[t1], %[t5]\n\t"                     \
  "adcq %[t2], %[t6]\n\t"                     \
  "adcq %[t3], %[t7]\n\t"                     \
  "movl $0, %%edx\n\t"                        \
  "adcq $0, %%rdx\n\t"                        \
  "movq %[t4], %[t0]\n\t"                     \
  "movq %[t5], %[t1]\n\t"                     \
  "movq %[t6], %[t2]\n\t"                     \
  "movq %[t7], %[t3]\n\t"                     \
  "movl $0xFFFFFFFF, %k[lo]\n\t"              \
  "movq %[top], %[hi]\n\t"                    \
  "subq $-1, %[t0]\n\t"                       \
  "sbbq %[lo], %[t1]\n\t"                     \
  "sbbq $0, %[t2]\n\t"                        \
  "sbbq %[hi], %[t3]\n\t"                     \
  "sbbq $0, %%rdx\n\t"                        \
  "cmovcq %[t4], %[t0]\n\t"                   \
  "cmovcq %[t5], %[t1]\n\t"                   \
  "cmovcq %[t6], %[t2]\n\t"                   \
  "cmovcq %[t7], %[t3]\n\t"

#define VM_P256_OUTPUTS                                                                           \
  [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5), \
      [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), "=&d"(scratch)

// One row of the product after the first: a word of `a` times b added to T(i) to T(i + 4), the low
// halves through the carry flag (ADCX) and the high ones through the overflow flag (ADOX).
#define VM_P256_ROW(ai, w0, w1, w2, w3, w4) \
  "movq " ai "(%[a]), %%rdx\n\t"            \
  "xorl %k[lo], %k[lo]\n\t"                 \
  "mulxq 0(%[b]), %[lo], %[hi]\n\t"         \
  "adcxq %[lo], %[" w0 "]\n\t"              \
  "adoxq %[hi], %[" w1 "]\n\t"              \
  "mulxq 8(%[b]), %[lo], %[hi]\n\t"         \
  "adcxq %[lo], %[" w1 "]\n\t"              \
  "adoxq %[hi], %[" w2 "]\n\t"              \
  "mulxq 16(%[b]), %[lo], %[hi]\n\t"        \
  "adcxq %[lo], %[" w2 "]\n\t"              \
  "adoxq %[hi], %[" w3 "]\n\t"              \
  "mulxq 24(%[b]), %[lo], %[" w4 "]\n\t"    \
  "adcxq %[lo], %[" w3 "]\n\t"              \
  "movl $0, %k[lo]\n\t"                     \
  "adcxq %[lo], %[" w4 "]\n\t"              \
  "adoxq %[lo], %[" w4 "]\n\t"

/// a b / 2^256 mod p, fully reduced, for a and b below p.
[[gnu::always_inline]] inline Limbs Multiply(const Limbs& a, const Limbs& b) {
  uint64_t t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, scratch;
  asm("movq 0(%[a]), %%rdx\n\t"
      "mulxq 0(%[b]), %[t0], %[t1]\n\t"
      "mulxq 8(%[b]), %[lo], %[t2]\n\t"
      "addq %[lo], %[t1]\n\t"
      "mulxq 16(%[b]), %[lo], %[t3]\n\t"
      "adcq %[lo], %[t2]\n\t"
      "mulxq 24(%[b]), %[lo], %[t4]\n\t"
      "adcq %[lo], %[t3]\n\t"
      "adcq $0, %[t4]\n\t"  //
      VM_P256_ROW("8", "t1", "t2", "t3", "t4", "t5") VM_P256_ROW("16", "t2", "t3", "t4", "t5", "t6")
          VM_P256_ROW("24", "t3", "t4", "t5", "t6", "t7")  //
      VM_P256_REDUCE:VM_P256_OUTPUTS
      : [a] "r"(a.data()), [b] "r"(b.data()), [top] "m"(kTopLimb)
      : "cc", "memory");
  return {t0, t1, t2, t3};
}

/// a^2 / 2^256 mod p: the six products of distinct limbs, doubled by ADCX while ADOX adds the four
/// squares of the limbs.
[[gnu::always_inline]] inline Limbs Square(const Limbs& a) {
  uint64_t t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, scratch;
  asm("movq 0(%[a]), %%rdx\n\t"
      "mulxq 8(%[a]), %[t1], %[t2]\n\t"
      "mulxq 16(%[a]), %[lo], %[t3]\n\t"
      "addq %[lo], %[t2]\n\t"
      "mulxq 24(%[a]), %[lo], %[t4]\n\t"
      "adcq %[lo], %[t3]\n\t"
      "adcq $0, %[t4]\n\t"
      "movq 8(%[a]), %%rdx\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[t3]\n\t"
      "adoxq %[hi], %[t4]\n\t"
      "mulxq 24(%[a]), %[lo], %[t5]\n\t"
      "adcxq %[lo], %[t4]\n\t"
      "movl $0, %k[lo]\n\t"
      "adcxq %[lo], %[t5]\n\t"
      "adoxq %[lo], %[t5]\n\t"
      "movq 16(%[a]), %%rdx\n\t"
      "mulxq 24(%[a]), %[lo], %[t6]\n\t"
      "addq %[lo], %[t5]\n\t"
      "adcq $0, %[t6]\n\t"
      // Twice the sum so far, and the squares.
      "movq 0(%[a]), %%rdx\n\t"
      "mulxq %%rdx, %[t0], %[hi]\n\t"
      "xorl %k[t7], %k[t7]\n\t"
      "adcxq %[t1], %[t1]\n\t"
      "adoxq %[hi], %[t1]\n\t"
      "movq 8(%[a]), %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcxq %[t2], %[t2]\n\t"
      "adoxq %[lo], %[t2]\n\t"
      "adcxq %[t3], %[t3]\n\t"
      "adoxq %[hi], %[t3]\n\t"
      "movq 16(%[a]), %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcxq %[t4], %[t4]\n\t"
      "adoxq %[lo], %[t4]\n\t"
      "adcxq %[t5], %[t5]\n\t"
      "adoxq %[hi], %[t5]\n\t"
      "movq 24(%[a]), %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcxq %[t6], %[t6]\n\t"
      "adoxq %[lo], %[t6]\n\t"
      "adcxq %[t7], %[t7]\n\t"
      "adoxq %[hi], %[t7]\n\t"  //
      VM_P256_REDUCE:VM_P256_OUTPUTS
      : [a] "r"(a.data()), [top] "m"(kTopLimb)
      : "cc", "memory");
  return {t0, t1, t2, t3};
}

/// a + b mod p for a and b below p, in registers: p is taken away from the sum and the
/// difference kept where it did not go below zero.
[[gnu::always_inline]] inline Limbs Add(const Limbs& a, const Limbs& b) {
  uint64_t r0 = a[0], r1 = a[1], r2 = a[2], r3 = a[3];
  uint64_t s0 = b[0], s1 = b[1], s2 = b[2], s3 = b[3];
  uint64_t top, low_word;
  asm("addq %[s0], %[r0]\n\t"
      "adcq %[s1], %[r1]\n\t"
      "adcq %[s2], %[r2]\n\t"
      "adcq %[s3], %[r3]\n\t"
      "movl $0, %k[top]\n\t"
      "adcq $0, %[top]\n\t"
      "movq %[r0], %[s0]\n\t"
      "movq %[r1], %[s1]\n\t"
      "movq %[r2], %[s2]\n\t"
      "movq %[r3], %[s3]\n\t"
      "movl $0xFFFFFFFF, %k[low_word]\n\t"
      "subq $-1, %[s0]\n\t"
      "sbbq %[low_word], %[s1]\n\t"
      "sbbq $0, %[s2]\n\t"
      "sbbq %[top_limb], %[s3]\n\t"
      "sbbq $0, %[top]\n\t"
      "cmovncq %[s0], %[r0]\n\t"
      "cmovncq %[s1], %[r1]\n\t"
      "cmovncq %[s2], %[r2]\n\t"
      "cmovncq %[s3], %[r3]\n\t"
      : [r0] "+r"(r0), [r1] "+r"(r1), [r2] "+r"(r2), [r3] "+r"(r3), [s0] "+r"(s0), [s1] "+r"(s1),
        [s2] "+r"(s2), [s3] "+r"(s3), [top] "=&r"(top), [low_word] "=&r"(low_word)
      : [top_limb] "m"(kTopLimb)
      : "cc");
  return {r0, r1, r2, r3};
}

/// a - b mod p for a and b below p: p added back, masked by the borrow, where the difference went
/// below zero. p's limbs are the mask, the mask's low half, zero and the low half negated.
[[gnu::always_inline]] inline Limbs Sub(const Limbs& a, const Limbs& b) {
  uint64_t r0 = a[0], r1 = a[1], r2 = a[2], r3 = a[3];
  uint64_t s0 = b[0], s1 = b[1], s2 = b[2], s3 = b[3];
  asm("subq %[s0], %[r0]\n\t"
      "sbbq %[s1], %[r1]\n\t"
      "sbbq %[s2], %[r2]\n\t"
      "sbbq %[s3], %[r3]\n\t"
      "sbbq %[s0], %[s0]\n\t"
      "movq %[s0], %[s1]\n\t"
      "shrq $32, %[s1]\n\t"
      "movq %[s1], %[s3]\n\t"
      "negq %[s3]\n\t"
      "addq %[s0], %[r0]\n\t"
      "adcq %[s1], %[r1]\n\t"
      "adcq $0, %[r2]\n\t"
      "adcq %[s3], %[r3]\n\t"
      : [r0] "+r"(r0), [r1] "+r"(r1), [r2] "+r"(r2), [r3] "+r"(r3), [s0] "+r"(s0), [s1] "+r"(s1),
        [s2] "+r"(s2), [s3] "+r"(s3)
      :
      : "cc");
  return {r0, r1, r2, r3};
}

#undef VM_P256_ROW
#undef VM_P256_OUTPUTS
#undef VM_P256_REDUCE
#undef VM_P256_REDUCE_STEP

}  // namespace vellumark::p256_x86

#endif
