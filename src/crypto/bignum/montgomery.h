#pragma once

#include "crypto/bignum/big_integer.h"

namespace vellumark {

namespace lanes52 {
struct PowSide;
}  // namespace lanes52

/// Arithmetic modulo one odd number m without division. A residue x is held as x * R mod m, in as
/// many words as m has, R being the word base to the power of that count. The time and the memory
/// touched depend on the lengths of the arguments, never on their values.
class Montgomery {
 public:
  explicit Montgomery(const BigInteger& odd_modulus);
  /// For a modulus that is a secret, such as a prime of an RSA key: only its length in words, whose
  /// top one is not zero, and whether its top bit is set may show in the time.
  static Montgomery ForSecretModulus(WordSpan odd_modulus);

  size_t size() const { return modulus_.size(); }

  /// The residue of a number of any length, and the number of a residue.
  WordArray Enter(WordSpan number) const;
  WordArray Leave(WordSpan residue) const;

  WordArray Add(WordSpan a, WordSpan b) const;
  WordArray Subtract(WordSpan a, WordSpan b) const;
  WordArray Multiply(WordSpan a, WordSpan b) const;
  /// By a fixed window: every window of the exponent costs the same, and reads every power.
  WordArray Pow(WordSpan base, WordSpan exponent) const;
  /// base_a^exponent_a in ring a and base_b^exponent_b in ring b, each as Pow gives it: the two
  /// halves of an RSA private operation. Where both rings have 16, 24 or 32 words and the processor
  /// has AVX-512 IFMA, which passed a check in this process, both at once on it.
  static void PowPair(const Montgomery& a, WordSpan base_a, WordSpan exponent_a, WordArray& out_a,
                      const Montgomery& b, WordSpan base_b, WordSpan exponent_b, WordArray& out_b);
  /// A kernel of two exponentiations at once in limbs of 52 bits, for rings of `n` words.
  using PairKernel = void (*)(const lanes52::PowSide (&sides)[2], size_t n, size_t exponent_words);
  /// As PowPair on the given kernel, for rings of the same length that it takes: so that the tests
  /// run the kernel of every processor.
  static void PowPairOn(PairKernel kernel, const Montgomery& a, WordSpan base_a,
                        WordSpan exponent_a, WordArray& out_a, const Montgomery& b, WordSpan base_b,
                        WordSpan exponent_b, WordArray& out_b);
  /// Whether `kernel` gives what Pow gives for fixed odd moduli of each length that such kernels
  /// take. PowPair asks it once a process of the processor's kernel, and keeps off one that errs.
  static bool PairKernelAgrees(PairKernel kernel);
  /// Makes PowPair use `kernel` for the lengths that it takes, whatever the processor has; none
  /// restores the choice by the processor.
  static void UsePairKernelForTesting(PairKernel kernel);
  /// Faster for a short exponent, whose bits its time gives away.
  WordArray PowPublic(WordSpan base, WordSpan exponent) const;
  /// The residue of 2 to the power of a secret, as Pow gives it for the base 2 (the generator of
  /// the Diffie-Hellman groups of RFC 3526 and RFC 7919): each bit of the exponent costs a square
  /// and a doubling, with no table and no product.
  WordArray PowOfTwo(WordSpan exponent) const;

  /// The windows of the exponent that PowFromTable reads, and how many windows apart its table's
  /// rows lie.
  static constexpr size_t kTableWindowBits = 4;
  static constexpr size_t kTableInterleave = 4;
  /// The residue of b to the power of a secret exponent below 2^bits, for a base b whose powers
  /// were made ahead of time. Row k of `table` holds the residues of b^(d * 2^(16k)) for d from 0
  /// to 15, each as long as the modulus, and the rows must reach bit `bits`. About bits / 4
  /// products and 12 squares, against one square a bit by PowOfTwo. The time depends on `bits`
  /// alone, and every entry of a row is read for each window.
  WordArray PowFromTable(WordSpan table, WordSpan exponent, size_t bits) const;

  /// -1 / m modulo the word base, from the lowest word of m.
  static Word NegatedInverse(Word odd);
  /// out = a * b / R mod m, for a * b < m * R. All have the length of m; `out` overlaps neither.
  /// The portable code; the objects also use the processor's instructions where it has them.
  static void Product(Word* out, const Word* a, const Word* b, WordSpan m, Word negated_inverse);

 private:
  explicit Montgomery(WordArray modulus);

  /// As Product, on the fastest code that this processor has. Without `below_modulus`, the result
  /// need only be below R where the inputs are, which the steps of Pow take when `steps_below_r_`.
  void ProductInto(Word* out, const Word* a, const Word* b, bool below_modulus = true) const;
  /// x = x * factor, which may be x.
  void MultiplyBy(WordArray& x, WordSpan factor, WordArray& scratch,
                  bool below_modulus = true) const;
  /// x = x * x.
  void Square(WordArray& x, WordArray& scratch, bool below_modulus = true) const;

  WordArray modulus_;
  Word negated_inverse_;
  WordArray r_squared_;
  bool multiply_carry_;
  /// Whether the top bit of m is set, so that R < 2m and a number below R is below m after at most
  /// one subtraction: Pow then keeps its steps below R only, and reduces once at the end.
  bool steps_below_r_;
  /// Whether the powers are read from their table four words a step.
  bool wide_select_;
};

}  // namespace vellumark
