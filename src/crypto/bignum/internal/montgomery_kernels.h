#pragma once

#include <cstddef>

#include "crypto/bignum/word_array.h"
#include "platform/cpu_features.h"

namespace vellumark::montgomery {

/// The longest modulus, in words, that the kernels take; they keep the sum on the stack.
inline constexpr size_t kMaxKernelWords = 256;

#ifdef VM_X86_KERNELS
/// out = a * b / R modulo m, word by word with the reduction interleaved (the coarsely integrated
/// operand scanning of Koc, Acar and Kaliski, 1996), on MULX, ADCX and ADOX. For a multiple
/// of 4 words up to kMaxKernelWords; `out` may overlap neither input. With `below_modulus`, out is
/// below m where a * b < m * R. Without it, out is only below R where a and b are, which costs less
/// (the almost Montgomery multiplication of Gueron, 2012): for the steps of an exponentiation.
/// To be called only where CpuFeatures::multiply_carry.
void ProductMultiplyCarry(Word* out, const Word* a, const Word* b, const Word* m, size_t n,
                          Word negated_inverse, bool below_modulus);
/// As ProductMultiplyCarry for a * a, in about three quarters of the time.
void SquareMultiplyCarry(Word* out, const Word* a, const Word* m, size_t n, Word negated_inverse,
                         bool below_modulus);
#endif

}  // namespace vellumark::montgomery
