#pragma once

#include <cstddef>

#include "crypto/bignum/word_array.h"
#include "platform/cpu_features.h"

namespace vellumark::lanes52 {

/// What one of two exponentiations at once reads and writes, in words of 64 bits as the rest of
/// the library holds them; all but the exponent are n words long.
struct PowSide {
  const Word* modulus;
  /// -1 / m modulo 2^64; its low 52 bits are -1 / m modulo 2^52.
  Word negated_inverse;
  /// R64 = 2^(64n) modulo m, and 2^(104 L - 64n) modulo m for the L limbs of LimbsForWords(n),
  /// which takes a residue of R64 to one of 2^(52 L).
  const Word* one;
  const Word* enter;
  /// The base as a residue of R64, below m.
  const Word* base;
  const Word* exponent;
  /// base^exponent as a residue of R64, below 2m: n words and the bit above them.
  Word* out;
  Word* out_carry;
};

/// The limbs of 52 bits for a modulus of n words, with 2 bits to spare: m < 2^(52 L) / 4.
constexpr size_t LimbsForWords(size_t n) { return (64 * n + 2 + 51) / 52; }

/// The lengths in words that the kernels of two exponentiations at once take: the primes of RSA
/// keys of 2048, 3072 and 4096 bits.
inline bool TakesPair(size_t n) { return n == 16 || n == 24 || n == 32; }

#ifdef VM_X86_KERNELS
/// Both exponentiations, on AVX-512 IFMA, for moduli of n words where TakesPair(n), and exponents
/// of `exponent_words` words. To be called only where CpuFeatures::multiply_52.
void PowPairNative(const PowSide (&sides)[2], size_t n, size_t exponent_words);
#endif

}  // namespace vellumark::lanes52
