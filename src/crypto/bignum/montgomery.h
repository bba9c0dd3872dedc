#pragma once

#include "crypto/bignum/big_integer.h"

namespace vellumark {

/// Arithmetic modulo one odd number m without division. A residue x is held as x * R mod m, in as
/// many words as m has, R being the word base to the power of that count. The time and the memory
/// touched depend on the lengths of the arguments, never on their values.
class Montgomery {
 public:
  explicit Montgomery(const BigInteger& odd_modulus);
  /// For a modulus that is a secret, such as a prime of an RSA key: only its length in words, whose
  /// top one is not zero, may show in the time.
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
  /// Faster for a short exponent, whose bits its time gives away.
  WordArray PowPublic(WordSpan base, WordSpan exponent) const;
  /// The residue of 2 to the power of a secret, as Pow gives it for the base 2 (the generator of
  /// the Diffie-Hellman groups of RFC 3526 and RFC 7919): each bit of the exponent costs a square
  /// and a doubling, with no table and no product.
  WordArray PowOfTwo(WordSpan exponent) const;

  /// -1 / m modulo the word base, from the lowest word of m.
  static Word NegatedInverse(Word odd);
  /// out = a * b / R mod m, for a * b < m * R. All have the length of m; `out` overlaps neither.
  /// The portable code; the objects also use the processor's instructions where it has them.
  static void Product(Word* out, const Word* a, const Word* b, WordSpan m, Word negated_inverse);

 private:
  explicit Montgomery(WordArray modulus);

  /// As Product, on the fastest code that this processor has.
  void ProductInto(Word* out, const Word* a, const Word* b) const;
  /// x = x * factor, which may be x.
  void MultiplyBy(WordArray& x, WordSpan factor, WordArray& scratch) const;
  /// x = x * x.
  void Square(WordArray& x, WordArray& scratch) const;

  WordArray modulus_;
  Word negated_inverse_;
  WordArray r_squared_;
  bool multiply_carry_;
};

}  // namespace vellumark
