// Montgomery multiplication on the MULX, ADCX and ADOX instructions of x86-64.

#include "crypto/bignum/internal/montgomery_kernels.h"

#ifdef VM_X86_KERNELS

#include <algorithm>
#include <array>
#include <utility>

#include "core/bytes.h"
#include "crypto/bignum/constant_time.h"

namespace vellumark::montgomery {
namespace {

// Both rows keep two carry chains apart: ADCX adds the low words of the products through the carry
// flag and ADOX the high words through the overflow flag, so that neither waits for the other. The
// loops take four words a turn and count up to zero in RCX by LEA and JRCXZ, which leave both flags
// alone. `t` has n + 2 words, the last below 2; n is a multiple of 4.

// One word: the low half of the product at `load` and x goes into the running word in R10, which
// is then stored at `store` and replaced by the word at `next` with the high half added.
#define VM_ROW_WORD(load, store, next) \
  "mulxq " load                        \
  ", %%rax, %%r9\n\t"                  \
  "adcxq %%rax, %%r10\n\t"             \
  "movq %%r10, " store                 \
  "\n\t"                               \
  "movq " next                         \
  ", %%r10\n\t"                        \
  "adoxq %%r9, %%r10\n\t"

// The same by index from the ends `t` and `v`, offsets in bytes; four of them make a turn of the
// loop, whose stores lie one word lower where the row is shifted.
#define VM_AT(offset, base) offset "(" base ", %[i], 8)"
#define VM_ROW_STEP(t, v, load, store, next) \
  VM_ROW_WORD(VM_AT(load, v), VM_AT(store, t), VM_AT(next, t))
#define VM_ROW_TURN(t, v, s0, s1, s2, s3) \
  VM_ROW_STEP(t, v, "0", s0, "8")         \
  VM_ROW_STEP(t, v, "8", s1, "16")        \
  VM_ROW_STEP(t, v, "16", s2, "24")       \
  VM_ROW_STEP(t, v, "24", s3, "32")       \
  "leaq 4(%[i]), %[i]\n\t"

// The end of a row: the last carry of the low words goes into R10, stored at `low`; the word at
// `high` then takes both carries in R10. R8 is zero.
#define VM_ROW_CARRY(low, high) \
  "adcxq %%r8, %%r10\n\t"       \
  "movq %%r10, " low            \
  "\n\t"                        \
  "movq " high                  \
  ", %%r10\n\t"                 \
  "adcxq %%r8, %%r10\n\t"       \
  "adoxq %%r8, %%r10\n\t"

/// t += x * v.
void AddRow(MutableWordSpan t, const Word* v, size_t n, Word x) {
  auto index = -static_cast<int64_t>(n);
  __asm__ volatile(
      "xorl %%r8d, %%r8d\n\t"
      "movq (%[t], %[i], 8), %%r10\n"
      "1:\n\t"  //
      VM_ROW_TURN("%[t]", "%[v]", "0", "8", "16", "24")
      "jrcxz 2f\n\t"
      "jmp 1b\n"
      "2:\n\t"  //
      VM_ROW_CARRY("(%[t])", "8(%[t])")
      "movq %%r10, 8(%[t])\n\t"
      : [i] "+c"(index)
      : [t] "r"(t.data() + n), [v] "r"(v + n), "d"(x)
      : "rax", "r8", "r9", "r10", "cc", "memory");
}

/// t = (t + x * v) / 2^64, for the x that makes the division exact: each word is stored one place
/// lower, and the lowest, which is zero, not at all.
void AddRowAndShift(MutableWordSpan t, const Word* v, size_t n, Word x) {
  auto index = -static_cast<int64_t>(n);
  __asm__ volatile(
      "xorl %%r8d, %%r8d\n\t"
      "movq (%[t], %[i], 8), %%r10\n\t"
      "mulxq (%[v], %[i], 8), %%rax, %%r9\n\t"
      "adcxq %%rax, %%r10\n\t"
      "movq 8(%[t], %[i], 8), %%r10\n\t"
      "adoxq %%r9, %%r10\n\t"  //
      VM_ROW_STEP("%[t]", "%[v]", "8", "0", "16")
      VM_ROW_STEP("%[t]", "%[v]", "16", "8", "24")
      VM_ROW_STEP("%[t]", "%[v]", "24", "16", "32")
      "leaq 4(%[i]), %[i]\n\t"
      "jrcxz 2f\n"
      "1:\n\t"  //
      VM_ROW_TURN("%[t]", "%[v]", "-8", "0", "8", "16")
      "jrcxz 2f\n\t"
      "jmp 1b\n"
      "2:\n\t"  //
      VM_ROW_CARRY("-8(%[t])", "8(%[t])")
      "movq %%r10, (%[t])\n\t"
      "movq %%r8, 8(%[t])\n\t"
      : [i] "+c"(index)
      : [t] "r"(t.data() + n), [v] "r"(v + n), "d"(x)
      : "rax", "r8", "r9", "r10", "cc", "memory");
}

/// As AddRow for any n from 1 on: the n % 4 words first, one a turn, then four a turn.
void AddRowOfAnyLength(MutableWordSpan t, const Word* v, size_t n, Word x) {
  const size_t single = n % 4;
  auto index = -static_cast<int64_t>(single);
  const auto fours = -static_cast<int64_t>(n - single);
  __asm__ volatile(
      "xorl %%r8d, %%r8d\n\t"
      "movq (%[t], %[i], 8), %%r10\n\t"
      "jrcxz 3f\n"
      "1:\n\t"  //
      VM_ROW_STEP("%[t]", "%[v]", "0", "0", "8")
      "leaq 1(%[i]), %[i]\n\t"
      "jrcxz 3f\n\t"
      "jmp 1b\n"
      "3:\n\t"
      "movq %[fours], %[i]\n\t"
      "jrcxz 5f\n"
      "4:\n\t"  //
      VM_ROW_TURN("%[t_end]", "%[v_end]", "0", "8", "16", "24")
      "jrcxz 5f\n\t"
      "jmp 4b\n"
      "5:\n\t"  //
      VM_ROW_CARRY("(%[t_end])", "8(%[t_end])")
      "movq %%r10, 8(%[t_end])\n\t"
      : [i] "+c"(index)
      : [t] "r"(t.data() + single), [v] "r"(v + single), [t_end] "r"(t.data() + n),
        [v_end] "r"(v + n),
        [fours] "m"(fours), "d"(x)
      : "rax", "r8", "r9", "r10", "cc", "memory");
}

// The same rows unrolled whole, for a length known when compiling: the assembler repeats one word's
// instructions, with the offset in a symbol of its own.

template <size_t kWords>
void AddRowFixed(MutableWordSpan t, const Word* v, Word x) {
  __asm__ volatile(
      "xorl %%r8d, %%r8d\n\t"
      "movq (%[t]), %%r10\n\t"
      ".set vm_offset, 0\n\t"
      ".rept %c[words]\n\t"  //
      VM_ROW_WORD("vm_offset(%[v])", "vm_offset(%[t])", "vm_offset+8(%[t])")
      ".set vm_offset, vm_offset+8\n\t"
      ".endr\n\t"  //
      VM_ROW_CARRY("vm_offset(%[t])", "vm_offset+8(%[t])")
      "movq %%r10, vm_offset+8(%[t])\n\t"
      :
      : [t] "r"(t.data()), [v] "r"(v), "d"(x), [words] "i"(kWords)
      : "rax", "r8", "r9", "r10", "cc", "memory");
}

#undef VM_ROW_CARRY
#undef VM_ROW_TURN
#undef VM_ROW_STEP
#undef VM_AT
#undef VM_ROW_WORD

/// The unrolled rows of 1 to kFixedWords - 1 words, which the squares take, at their lengths.
constexpr size_t kFixedWords = 48;
using Row = void (*)(MutableWordSpan, const Word*, Word);

template <size_t... kLengths>
constexpr std::array<Row, sizeof...(kLengths) + 1> MakeRows(std::index_sequence<kLengths...>) {
  return {nullptr, &AddRowFixed<kLengths + 1>...};
}

constexpr auto kRows = MakeRows(std::make_index_sequence<kFixedWords - 1>());

/// out = t mod m for t < 2m, where t has n + 1 words: t - m by one chain of borrows, then t where
/// that went below zero.
void ReduceOnce(Word* out, const Word* t, const Word* m, size_t n) {
  auto index = -static_cast<int64_t>(n);
  Word borrow;
  __asm__ volatile(
      "clc\n"
      "1:\n\t"
      "movq (%[t], %[i], 8), %%rax\n\t"
      "sbbq (%[m], %[i], 8), %%rax\n\t"
      "movq %%rax, (%[out], %[i], 8)\n\t"
      "leaq 1(%[i]), %[i]\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n"
      "2:\n\t"
      "sbbq %[borrow], %[borrow]\n\t"
      : [i] "+c"(index), [borrow] "=r"(borrow)
      : [t] "r"(t + n), [m] "r"(m + n), [out] "r"(out + n)
      : "rax", "cc", "memory");
  // The subtraction went below zero just when t was below m already.
  const Word subtracted = MaskIfZero((borrow & 1) ^ t[n]);
  for (size_t j = 0; j < n; ++j) out[j] = SelectByMask(subtracted, out[j], t[j]);
}

/// square = 2 * square + the squares of the words of a, which has half as many: one chain of
/// carries for the doubling, and one for the squares.
void DoubleAndAddSquares(Word* square, const Word* a, size_t n) {
  auto index = -static_cast<int64_t>(2 * n);
  __asm__ volatile(
      "clc\n"
      "1:\n\t"
      "movq (%[s], %[i], 8), %%rax\n\t"
      "adcq %%rax, (%[s], %[i], 8)\n\t"
      "leaq 1(%[i]), %[i]\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n"
      "2:\n\t"
      : [i] "+c"(index)
      : [s] "r"(square + 2 * n)
      : "rax", "cc", "memory");
  // Word 2k of the square is at (s + k words) + 8 * (k - n) bytes, s starting n words in.
  index = -static_cast<int64_t>(n);
  Word* s = square + n;
  __asm__ volatile(
      "clc\n"
      "1:\n\t"
      "movq (%[a], %[i], 8), %%rdx\n\t"
      "mulxq %%rdx, %%rax, %%rdx\n\t"
      "adcq %%rax, (%[s], %[i], 8)\n\t"
      "adcq %%rdx, 8(%[s], %[i], 8)\n\t"
      "leaq 1(%[i]), %[i]\n\t"
      "leaq 8(%[s]), %[s]\n\t"
      "jrcxz 2f\n\t"
      "jmp 1b\n"
      "2:\n\t"
      : [i] "+c"(index), [s] "+r"(s)
      : [a] "r"(a + n)
      : "rax", "rdx", "cc", "memory");
}

template <size_t kWords>
void ReduceOnceFixed(Word* out, const Word* t, const Word* m) {
  Word borrow;
  __asm__ volatile(
      "clc\n\t"
      ".set vm_offset, 0\n\t"
      ".rept %c[words]\n\t"
      "movq vm_offset(%[t]), %%rax\n\t"
      "sbbq vm_offset(%[m]), %%rax\n\t"
      "movq %%rax, vm_offset(%[out])\n\t"
      ".set vm_offset, vm_offset+8\n\t"
      ".endr\n\t"
      "sbbq %[borrow], %[borrow]\n\t"
      : [borrow] "=r"(borrow)
      : [t] "r"(t), [m] "r"(m), [out] "r"(out), [words] "i"(kWords)
      : "rax", "cc", "memory");
  const Word subtracted = MaskIfZero((borrow & 1) ^ t[kWords]);
  for (size_t j = 0; j < kWords; ++j) out[j] = SelectByMask(subtracted, out[j], t[j]);
}

/// out = t - m where t has reached R = 2^(64n), else t, for t < R + m: below R either way. This is
/// all that the steps of an exponentiation need, so that only its result must be brought below m;
/// it saves the comparison with m, and the select.
void SubtractIfCarry(Word* out, const Word* t, const Word* m, size_t n) {
  const Word take = ~MaskIfZero(t[n]);
  Word borrow = 0;
  for (size_t j = 0; j < n; ++j) {
    const DoubleWord difference = DoubleWord{t[j]} - (m[j] & take) - borrow;
    out[j] = static_cast<Word>(difference);
    borrow = static_cast<Word>(difference >> kWordBits) & 1;
  }
}

template <size_t kWords>
void SubtractIfCarryFixed(MutableWordSpan out, const Word* t, const Word* m) {
  const Word take = ~MaskIfZero(t[kWords]);
  Word subtrahend[kWords];
  for (size_t j = 0; j < kWords; ++j) subtrahend[j] = m[j] & take;
  __asm__ volatile(
      "clc\n\t"
      ".set vm_offset, 0\n\t"
      ".rept %c[words]\n\t"
      "movq vm_offset(%[t]), %%rax\n\t"
      "sbbq vm_offset(%[m]), %%rax\n\t"
      "movq %%rax, vm_offset(%[out])\n\t"
      ".set vm_offset, vm_offset+8\n\t"
      ".endr\n\t"
      :
      : [t] "r"(t), [m] "r"(subtrahend), [out] "r"(out.data()), [words] "i"(kWords)
      : "rax", "cc", "memory");
}

/// Brings t, which has n + 1 words, below m, or only below R, as the caller asked.
template <size_t kWords>
void FinishFixed(Word* out, const Word* t, const Word* m, bool below_modulus) {
  if (below_modulus) {
    ReduceOnceFixed<kWords>(out, t, m);
  } else {
    SubtractIfCarryFixed<kWords>({out, kWords}, t, m);
  }
}

/// The same in one pass: each pair of words of the square is doubled on the carry flag and takes
/// the square of its word of a on the overflow flag, so that it is loaded and stored once.
template <size_t kWords>
void DoubleAndAddSquaresFixed(MutableWordSpan square, const Word* a) {
  __asm__ volatile(
      "xorl %%eax, %%eax\n\t"
      ".set vm_offset, 0\n\t"
      ".rept %c[words]\n\t"
      "movq vm_offset(%[a]), %%rdx\n\t"
      "mulxq %%rdx, %%rax, %%rdx\n\t"
      "movq 2*vm_offset(%[s]), %%r8\n\t"
      "movq 2*vm_offset+8(%[s]), %%r9\n\t"
      "adcxq %%r8, %%r8\n\t"
      "adcxq %%r9, %%r9\n\t"
      "adoxq %%rax, %%r8\n\t"
      "adoxq %%rdx, %%r9\n\t"
      "movq %%r8, 2*vm_offset(%[s])\n\t"
      "movq %%r9, 2*vm_offset+8(%[s])\n\t"
      ".set vm_offset, vm_offset+8\n\t"
      ".endr\n\t"
      :
      : [s] "r"(square.data()), [a] "r"(a), [words] "i"(kWords)
      : "rax", "rdx", "r8", "r9", "cc", "memory");
}

/// Each product of two different words of a once: row i is a[i] times the words above it, placed
/// at word 2i + 1. Unrolled whole, so that no row is a call of its own.
template <size_t kWords, size_t... kRowIndex>
void AddCrossProducts(Word* square, const Word* a, std::index_sequence<kRowIndex...>) {
  (AddRowFixed<kWords - 1 - kRowIndex>({&square[2 * kRowIndex + 1], kWords + 1 - kRowIndex},
                                       &a[kRowIndex + 1], a[kRowIndex]),
   ...);
}

/// Calls `fixed` with kWords = n where n is a length with unrolled kernels, the moduli of 1024,
/// 1536, 2048 and 3072 bits; false for any other n.
template <typename Fixed>
bool CallFixed(size_t n, const Fixed& fixed) {
  switch (n) {
    case 16:
      fixed.template operator()<16>();
      return true;
    case 24:
      fixed.template operator()<24>();
      return true;
    case 32:
      fixed.template operator()<32>();
      return true;
    case 48:
      fixed.template operator()<48>();
      return true;
    default:
      return false;
  }
}

/// square = a * a for the lengths that CrossProductsInWindows does not take: each product of two
/// different words once, by rows, doubled, and the squares of the words added.
[[gnu::always_inline]] inline void SquareByRows(Word* square, const Word* a, size_t n) {
  std::fill_n(square, 2 * n + 2, 0);
  const bool fixed = CallFixed(n, [&]<size_t kWords>() {
    AddCrossProducts<kWords>(square, a, std::make_index_sequence<kWords - 1>());
    DoubleAndAddSquaresFixed<kWords>({square, 2 * kWords}, a);
  });
  if (!fixed) {
    for (size_t i = 0; i + 1 < n; ++i) {
      const size_t length = n - 1 - i;
      if (length < kFixedWords) {
        kRows[length]({&square[2 * i + 1], length + 2}, &a[i + 1], a[i]);
      } else {
        AddRowOfAnyLength({&square[2 * i + 1], length + 2}, &a[i + 1], length, a[i]);
      }
    }
    DoubleAndAddSquares(square, a, n);
  }
}

/// As FinishFixed for any n.
void Finish(Word* out, const Word* t, const Word* m, size_t n, bool below_modulus) {
  const bool fixed =
      CallFixed(n, [&]<size_t kWords>() { FinishFixed<kWords>(out, t, m, below_modulus); });
  if (fixed) return;
  if (below_modulus) {
    ReduceOnce(out, t, m, n);
  } else {
    SubtractIfCarry(out, t, m, n);
  }
}

/// The sums of ProductMultiplyCarry and SquareMultiplyCarry, held on the stack for a modulus of up
/// to kCapacity words.
template <size_t kCapacity>
void ProductWithin(Word* out, const Word* a, const Word* b, const Word* m, size_t n,
                   Word negated_inverse, bool below_modulus) {
  if (TakesWindows(n)) {
    Word t[2 * kCapacity + 1];
    MultiplyInWindows(t, a, b, n);
    ReduceInWindows(t, m, n, negated_inverse);
    Finish(out, &t[n], m, n, below_modulus);
    if (WipeFlag()) SecureZero(t, (2 * n + 1) * sizeof(Word));
    return;
  }
  Word t[kCapacity + 2];
  std::fill_n(t, n + 2, 0);
  for (size_t i = 0; i < n; ++i) {
    AddRow({t, n + 2}, b, n, a[i]);
    AddRowAndShift({t, n + 2}, m, n, t[0] * negated_inverse);
  }
  Finish(out, t, m, n, below_modulus);
  if (WipeFlag()) SecureZero(t, (n + 2) * sizeof(Word));
}

// The square first, from each product of two different words once, doubled, and the squares of
// the words; then Montgomery's reduction of it.
template <size_t kCapacity>
void SquareWithin(Word* out, const Word* a, const Word* m, size_t n, Word negated_inverse,
                  bool below_modulus) {
  Word square[2 * kCapacity + 2];
  if (n == 16) {
    CrossProductsInWindows(square, a);
    DoubleAndAddSquaresFixed<16>({square, 32}, a);
    square[32] = square[33] = 0;
  } else {
    SquareByRows(square, a, n);
  }
  if (TakesWindows(n)) {
    ReduceInWindows(square, m, n, negated_inverse);
    Finish(out, &square[n], m, n, below_modulus);
  } else {
    // t runs along the square: after each row, its word n - 1 takes the next word of the upper
    // half. It stays below 3 * 2^(64n).
    Word t[kCapacity + 2];
    std::copy_n(square, n, t);
    t[n] = t[n + 1] = 0;
    for (size_t i = 0; i < n; ++i) {
      AddRowAndShift({t, n + 2}, m, n, t[0] * negated_inverse);
      const DoubleWord sum = DoubleWord{t[n - 1]} + square[n + i];
      t[n - 1] = static_cast<Word>(sum);
      t[n] += static_cast<Word>(sum >> kWordBits);
    }
    Finish(out, t, m, n, below_modulus);
    if (WipeFlag()) SecureZero(t, (n + 2) * sizeof(Word));
  }
  if (WipeFlag()) SecureZero(square, (2 * n + 2) * sizeof(Word));
}

/// Calls `within` with the least of the capacities that hold n words, so that a product of a
/// key's primes takes under a kilobyte of stack, not the six of the largest modulus: a host may
/// sign on a thread of 16 KB.
template <typename Within>
void CallWithin(size_t n, const Within& within) {
  if (n <= 32) return within.template operator()<32>();
  if (n <= 64) return within.template operator()<64>();
  within.template operator()<kMaxKernelWords>();
}

}  // namespace

void ProductMultiplyCarry(Word* out, const Word* a, const Word* b, const Word* m, size_t n,
                          Word negated_inverse, bool below_modulus) {
  CallWithin(n, [&]<size_t kCapacity>() {
    ProductWithin<kCapacity>(out, a, b, m, n, negated_inverse, below_modulus);
  });
}

void SquareMultiplyCarry(Word* out, const Word* a, const Word* m, size_t n, Word negated_inverse,
                         bool below_modulus) {
  CallWithin(n, [&]<size_t kCapacity>() {
    SquareWithin<kCapacity>(out, a, m, n, negated_inverse, below_modulus);
  });
}

}  // namespace vellumark::montgomery

#endif
