#pragma once

#include <cstddef>

#include "crypto/bignum/word_array.h"
#include "platform/cpu_features.h"

namespace vellumark::montgomery {

/// The longest modulus, in words, that the kernels take; they keep the sum on the stack.
inline constexpr size_t kMaxKernelWords = 256;

#ifdef VM_X86_KERNELS
/// out = a * b / R modulo m on MULX, ADCX and ADOX: where TakesWindows(n), the product and then its
/// reduction (the separated operand scanning of Koc, Acar and Kaliski, 1996), eight words of the
/// sum in registers; otherwise word by word with the reduction interleaved (their coarsely
/// integrated operand scanning). For a multiple of 4 words up to kMaxKernelWords; `out` may
/// overlap neither input. With `below_modulus`, out is
/// below m where a * b < m * R. Without it, out is only below R where a and b are, which costs less
/// (the almost Montgomery multiplication of Gueron, 2012): for the steps of an exponentiation.
/// To be called only where CpuFeatures::multiply_carry.
void ProductMultiplyCarry(Word* out, const Word* a, const Word* b, const Word* m, size_t n,
                          Word negated_inverse, bool below_modulus);
/// As ProductMultiplyCarry for a * a, in about five sixths of the time: each product of two
/// different words is made once and doubled.
void SquareMultiplyCarry(Word* out, const Word* a, const Word* m, size_t n, Word negated_inverse,
                         bool below_modulus);

/// Whether the kernels below take n words: blocks of eight, at least two of them.
inline bool TakesWindows(size_t n) { return n % 8 == 0 && n >= 16; }
/// product = a * b, 2n words and a zero above them, with eight words of the sum held in registers.
void MultiplyInWindows(Word* product, const Word* a, const Word* b, size_t n);
/// For a of 16 words, square[0..31] = the sum of each product of two different words of a once.
void CrossProductsInWindows(Word* square, const Word* a);
/// Montgomery's reduction of t, 2n words below m * R: t's words n to 2n take t / R modulo m, below
/// 2m, and below R + m where t is below R * R.
void ReduceInWindows(Word* t, const Word* m, size_t n, Word negated_inverse);
#endif

}  // namespace vellumark::montgomery
