// Montgomery multiplication on the MULX, ADCX and ADOX instructions of x86-64.

#include "crypto/bignum/internal/montgomery_kernels.h"

#ifdef VM_X86_KERNELS

#include <algorithm>

#include "core/bytes.h"
#include "crypto/bignum/constant_time.h"

namespace vellumark::montgomery {
namespace {

// Both rows keep two carry chains apart: ADCX adds the low words of the products through the carry
// flag and ADOX the high words through the overflow flag, so that neither waits for the other. The
// loops take four words a turn and count up to zero in RCX by LEA and JRCXZ, which leave both flags
// alone. `t` has n + 2 words, the last below 2; n is a multiple of 4.

// One word: the low half of v[j] * x goes into the running word t[j], which is then stored at
// `store` and replaced by t[j + 1] with the high half added.
#define VM_ROW_STEP_AT(load, store, next) \
  "mulxq " load                           \
  "(%[v_end], %[i], 8), %%rax, %%r9\n\t"  \
  "adcxq %%rax, %%r10\n\t"                \
  "movq %%r10, " store                    \
  "(%[t_end], %[i], 8)\n\t"               \
  "movq " next                            \
  "(%[t_end], %[i], 8), %%r10\n\t"        \
  "adoxq %%r9, %%r10\n\t"

#define VM_ROW_STEP(load, store, next) \
  "mulxq " load                        \
  "(%[v], %[i], 8), %%rax, %%r9\n\t"   \
  "adcxq %%rax, %%r10\n\t"             \
  "movq %%r10, " store                 \
  "(%[t], %[i], 8)\n\t"                \
  "movq " next                         \
  "(%[t], %[i], 8), %%r10\n\t"         \
  "adoxq %%r9, %%r10\n\t"

/// t += x * v.
void AddRow(Word* t, const Word* v, size_t n, Word x) {
  auto index = -static_cast<int64_t>(n);
  __asm__ volatile(
      "xorl %%r8d, %%r8d\n\t"
      "movq (%[t], %[i], 8), %%r10\n"
      "1:\n\t"                       //
      VM_ROW_STEP("0", "0", "8")     //
      VM_ROW_STEP("8", "8", "16")    //
      VM_ROW_STEP("16", "16", "24")  //
      VM_ROW_STEP("24", "24", "32")  //
      "leaq 4(%[i]), %[i]\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "adcxq %%r8, %%r10\n\t"
      "movq %%r10, (%[t])\n\t"
      "movq 8(%[t]), %%r10\n\t"
      "adcxq %%r8, %%r10\n\t"
      "adoxq %%r8, %%r10\n\t"
      "movq %%r10, 8(%[t])\n\t"
      : [i] "+c"(index)
      : [t] "r"(t + n), [v] "r"(v + n), "d"(x)
      : "rax", "r8", "r9", "r10", "cc", "memory");
}

/// t = (t + x * v) / 2^64, for the x that makes the division exact: each word is stored one place
/// lower, and the lowest, which is zero, not at all.
void AddRowAndShift(Word* t, const Word* v, size_t n, Word x) {
  auto index = -static_cast<int64_t>(n);
  __asm__ volatile(
      "xorl %%r8d, %%r8d\n\t"
      "movq (%[t], %[i], 8), %%r10\n\t"
      "mulxq (%[v], %[i], 8), %%rax, %%r9\n\t"
      "adcxq %%rax, %%r10\n\t"
      "movq 8(%[t], %[i], 8), %%r10\n\t"
      "adoxq %%r9, %%r10\n\t" VM_ROW_STEP("8", "0", "16")  //
      VM_ROW_STEP("16", "8", "24")                         //
      VM_ROW_STEP("24", "16", "32")                        //
      "leaq 4(%[i]), %[i]\n\t"
      "jrcxz 2f\n"
      "1:\n\t"                       //
      VM_ROW_STEP("0", "-8", "8")    //
      VM_ROW_STEP("8", "0", "16")    //
      VM_ROW_STEP("16", "8", "24")   //
      VM_ROW_STEP("24", "16", "32")  //
      "leaq 4(%[i]), %[i]\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "adcxq %%r8, %%r10\n\t"
      "movq %%r10, -8(%[t])\n\t"
      "movq 8(%[t]), %%r10\n\t"
      "adcxq %%r8, %%r10\n\t"
      "adoxq %%r8, %%r10\n\t"
      "movq %%r10, (%[t])\n\t"
      "movq %%r8, 8(%[t])\n\t"
      : [i] "+c"(index)
      : [t] "r"(t + n), [v] "r"(v + n), "d"(x)
      : "rax", "r8", "r9", "r10", "cc", "memory");
}

/// As AddRow for any n from 1 on: the n % 4 words first, one a turn, then four a turn.
void AddRowOfAnyLength(Word* t, const Word* v, size_t n, Word x) {
  const size_t single = n % 4;
  auto index = -static_cast<int64_t>(single);
  const auto fours = -static_cast<int64_t>(n - single);
  __asm__ volatile(
      "xorl %%r8d, %%r8d\n\t"
      "movq (%[t], %[i], 8), %%r10\n\t"
      "jrcxz 3f\n"
      "1:\n\t"                    //
      VM_ROW_STEP("0", "0", "8")  //
      "leaq 1(%[i]), %[i]\n\t"
      "jrcxz 3f\n\t"
      "jmp 1b\n"
      "3:\n\t"
      "movq %[fours], %[i]\n\t"
      "jrcxz 5f\n"
      "4:\n\t"                          //
      VM_ROW_STEP_AT("0", "0", "8")     //
      VM_ROW_STEP_AT("8", "8", "16")    //
      VM_ROW_STEP_AT("16", "16", "24")  //
      VM_ROW_STEP_AT("24", "24", "32")  //
      "leaq 4(%[i]), %[i]\n\t"
      "jrcxz 5f\n\t"
      "jmp 4b\n"
      "5:\n\t"
      "adcxq %%r8, %%r10\n\t"
      "movq %%r10, (%[t_end])\n\t"
      "movq 8(%[t_end]), %%r10\n\t"
      "adcxq %%r8, %%r10\n\t"
      "adoxq %%r8, %%r10\n\t"
      "movq %%r10, 8(%[t_end])\n\t"
      : [i] "+c"(index)
      : [t] "r"(t + single), [v] "r"(v + single), [t_end] "r"(t + n), [v_end] "r"(v + n),
        [fours] "m"(fours), "d"(x)
      : "rax", "r8", "r9", "r10", "cc", "memory");
}

#undef VM_ROW_STEP
#undef VM_ROW_STEP_AT

/// out = t mod m for t < 2m, where t has n + 1 words.
void ReduceOnce(Word* out, const Word* t, const Word* m, size_t n) {
  Word borrow = 0;
  for (size_t j = 0; j < n; ++j) {
    const DoubleWord difference = DoubleWord{t[j]} - m[j] - borrow;
    out[j] = static_cast<Word>(difference);
    borrow = static_cast<Word>(difference >> kWordBits) & 1;
  }
  // The subtraction went below zero just when t was below m already.
  const Word subtracted = MaskIfZero(borrow ^ t[n]);
  for (size_t j = 0; j < n; ++j) out[j] = SelectByMask(subtracted, out[j], t[j]);
}

}  // namespace

void ProductMultiplyCarry(Word* out, const Word* a, const Word* b, const Word* m, size_t n,
                          Word negated_inverse) {
  Word t[kMaxKernelWords + 2];
  std::fill_n(t, n + 2, 0);
  for (size_t i = 0; i < n; ++i) {
    AddRow(t, b, n, a[i]);
    AddRowAndShift(t, m, n, t[0] * negated_inverse);
  }
  ReduceOnce(out, t, m, n);
  if (WipeFlag()) SecureZero(t, (n + 2) * sizeof(Word));
}

// The square first, from each product of two different words once, doubled, and the squares of
// the words; then Montgomery's reduction of it, a word a row.
void SquareMultiplyCarry(Word* out, const Word* a, const Word* m, size_t n, Word negated_inverse) {
  Word square[2 * kMaxKernelWords + 2];
  std::fill_n(square, 2 * n + 2, 0);
  for (size_t i = 0; i + 1 < n; ++i)
    AddRowOfAnyLength(&square[2 * i + 1], &a[i + 1], n - 1 - i, a[i]);
  Word shifted_out = 0;
  Word carry = 0;
  for (size_t i = 0; i < n; ++i) {
    const DoubleWord word_square = DoubleWord{a[i]} * a[i];
    const Word low = square[2 * i] << 1 | shifted_out;
    const Word high = square[2 * i + 1] << 1 | square[2 * i] >> (kWordBits - 1);
    shifted_out = square[2 * i + 1] >> (kWordBits - 1);
    DoubleWord sum = DoubleWord{low} + static_cast<Word>(word_square) + carry;
    square[2 * i] = static_cast<Word>(sum);
    sum = DoubleWord{high} + static_cast<Word>(word_square >> kWordBits) + (sum >> kWordBits);
    square[2 * i + 1] = static_cast<Word>(sum);
    carry = static_cast<Word>(sum >> kWordBits);
  }

  // t runs along the square: after each row, its word n - 1 is the next word of the upper half.
  // It stays below 3 * 2^(64n).
  Word t[kMaxKernelWords + 2];
  std::copy_n(square, n, t);
  t[n] = t[n + 1] = 0;
  for (size_t i = 0; i < n; ++i) {
    AddRowAndShift(t, m, n, t[0] * negated_inverse);
    const DoubleWord sum = DoubleWord{t[n - 1]} + square[n + i];
    t[n - 1] = static_cast<Word>(sum);
    t[n] += static_cast<Word>(sum >> kWordBits);
  }
  ReduceOnce(out, t, m, n);
  if (WipeFlag()) {
    SecureZero(t, (n + 2) * sizeof(Word));
    SecureZero(square, (2 * n + 2) * sizeof(Word));
  }
}

}  // namespace vellumark::montgomery

#endif
