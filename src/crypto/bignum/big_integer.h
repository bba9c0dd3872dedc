#pragma once

#include <cstdint>
#include <string_view>

#include "core/inline_string.h"
#include "crypto/bignum/word_array.h"

namespace vellumark {

class RandomSource;

/// A signed integer of any size. Operations leave their operands alone, and a `result` may be one
/// of them. Only ModPow guards a secret against timing.
class BigInteger {
 public:
  BigInteger() = default;
  explicit BigInteger(int64_t value);
  explicit BigInteger(WordArray magnitude, bool negative = false);

  static const BigInteger& Zero();
  static const BigInteger& One();
  static BigInteger PowerOfTwo(int exponent) { return One().ShiftLeft(exponent); }

  /// Big-endian and unsigned; no bytes are zero.
  static BigInteger FromBytes(std::string_view bytes);
  /// Big-endian two's complement, as the content of a DER INTEGER.
  static BigInteger FromSignedBytes(std::string_view bytes);
  /// Digits in either case. Zero for a radix outside 2 to 32, or a character that is no digit or
  /// letter.
  static BigInteger FromText(std::string_view digits, int radix, bool negative = false);

  /// Big-endian two's complement in BitLength() / 8 + 1 bytes, so 128 is 00 80 and zero is 00.
  ByteString ToBytes() const;
  /// The magnitude, with no more leading zero bytes than it takes to reach `min_length`.
  ByteString ToUnsignedBytes(size_t min_length = 0) const;
  /// Letters are lower case in radix 16 and upper case otherwise. A radix outside 2 to 32 means 10.
  ByteString ToText(int radix = 10) const;
  /// The low 64 bits of the two's complement.
  int64_t LongValue() const;

  int sign() const { return words_.empty() ? 0 : negative_ ? -1 : 1; }
  bool IsZero() const { return words_.empty(); }
  bool IsOdd() const { return !words_.empty() && (words_[0] & 1) != 0; }
  /// The magnitude, without zero words at the top.
  WordSpan words() const { return words_; }
  /// These three look at the two's complement; BitLength does not count its sign bit.
  Word GetWord(size_t index) const;
  bool TestBit(size_t index) const;
  int BitLength() const;
  /// -1 for zero.
  int LowestSetBit() const;

  bool Equals(const BigInteger& other) const { return CompareTo(other) == 0; }
  /// -1, 0 or 1.
  int CompareTo(const BigInteger& other) const;

  BigInteger Negate() const { return BigInteger(words_, !negative_); }
  BigInteger Abs() const { return BigInteger(words_); }
  BigInteger Add(const BigInteger& b) const;
  BigInteger Subtract(const BigInteger& b) const { return Add(b.Negate()); }
  BigInteger Multiply(const BigInteger& b) const;
  BigInteger Square() const { return Multiply(*this); }
  /// Division truncates toward zero. Dividing by zero gives zero, with remainder zero.
  BigInteger DivideAndRemainder(const BigInteger& b, BigInteger& remainder) const;
  BigInteger Divide(const BigInteger& b) const;
  BigInteger Remainder(const BigInteger& b) const;
  /// Returns the remainder of the magnitude. `divisor` is not zero.
  Word DivideBySmall(Word divisor, BigInteger& quotient) const;
  /// A negative count shifts the other way. Shifting right rounds down.
  BigInteger ShiftLeft(int bits) const;
  BigInteger ShiftRight(int bits) const;
  /// kNegativeExponent.
  Status Pow(int exponent, BigInteger& result) const;

  // These give a result in 0 to m - 1, or kModulusNotPositive.

  Status Mod(const BigInteger& m, BigInteger& result) const;
  /// kNoInverse for a negative exponent of a base without an inverse. With an odd modulus, the time
  /// tells nothing but the length of an exponent longer than 64 bits.
  Status ModPow(const BigInteger& exponent, const BigInteger& m, BigInteger& result) const;
  /// As ModPow, but ignores the sign of the exponent.
  Status ModPowBinary(const BigInteger& exponent, const BigInteger& m, BigInteger& result) const {
    return ModPow(exponent.Abs(), m, result);
  }
  /// kNoInverse.
  Status ModInverse(const BigInteger& m, BigInteger& result) const;

  // These pass on a failure of the random source.

  /// Of exactly `bits` bits, at least 1.
  static Status RandomBits(int bits, RandomSource& random, BigInteger& result);
  /// Uniform in min to max, both included; kOutOfRange when there is no such number.
  static Status RandomInRange(const BigInteger& min, const BigInteger& max, RandomSource& random,
                              BigInteger& result);
  /// `certainty` rounds of Miller-Rabin, each of which a composite passes with a chance of at most
  /// a quarter. No even number passes, not even 2.
  Status TestProbablePrime(int certainty, RandomSource& random, bool& prime) const;
  /// The smallest odd prime in min to max that is `equiv` modulo `mod`; kFailed if there is none.
  static Status FindFirstPrime(const BigInteger& min, const BigInteger& max,
                               const BigInteger& equiv, const BigInteger& mod, RandomSource& random,
                               BigInteger& result);
  /// As FindFirstPrime for a random one.
  static Status GenerateRandomPrime(const BigInteger& min, const BigInteger& max,
                                    const BigInteger& equiv, const BigInteger& mod,
                                    RandomSource& random, BigInteger& result);
  /// A prime of exactly `bits` bits.
  static Status GenerateRandomPrime(int bits, RandomSource& random, BigInteger& result);

 private:
  WordArray words_;
  bool negative_ = false;
};

}  // namespace vellumark
