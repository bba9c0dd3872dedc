#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/status.h"

namespace vellumark {

class RandomSource;

/// A signed integer of up to 384 words of 32 bits held inside the object, so that arithmetic on it
/// needs no heap memory: the magnitude least significant word first, and a sign flag. Results are
/// trimmed to at least one word, except where an operation says otherwise; words at and above
/// `count` are not part of the value. The operations are static; an output may be one of the
/// inputs.
///
/// A result or an operand that does not fit the 384 words gives kFixedOverflow, and a zero modulus
/// or operand where one is needed kFixedZeroOperand; the output is then left as it was. The time of
/// every operation depends on the values, so no secret belongs in one.
struct FixedBigInt {
  static constexpr int kMaxWords = 384;
  using Words = std::array<uint32_t, kMaxWords>;

  /// The value 1, as a default value is.
  constexpr FixedBigInt() : FixedBigInt(1) {}
  constexpr explicit FixedBigInt(uint32_t word) : words{word} {}

  /// The process-wide constant 1.
  static const FixedBigInt& One();

  int count = 1;
  Words words;
  bool non_negative = true;

  /// Big-endian bytes into the words; no bytes give `count` 0. The sign and the words above the
  /// new count stay as they were.
  static Status FromBytes(std::string_view bytes, FixedBigInt& out);
  /// `n` words of random bytes, not trimmed, non-negative; the words above are cleared.
  static Status Random(FixedBigInt& out, int n, RandomSource& random);
  /// The value, with the words above it cleared.
  static void Copy(FixedBigInt& dst, const FixedBigInt& src);
  /// Zero in one word, every word cleared; the sign stays.
  static void SetZero(FixedBigInt& x);
  /// Drops zero words at the top, down to one.
  static void Trim(FixedBigInt& x);
  static void Swap(FixedBigInt*& a, FixedBigInt*& b);

  static bool IsZero(const FixedBigInt& x);
  static bool IsEven(const FixedBigInt& x);
  /// Bit `n` from 0; false for a negative `n`.
  static bool TestBit(const FixedBigInt& x, int n);
  /// Bit `n` - 1, with `n` counted from 1.
  static bool TestBitOneBased(const FixedBigInt& x, unsigned n);
  /// Raises `count` to the bit's word when that lies above it.
  static Status SetBit(FixedBigInt& x, unsigned n, bool value);
  /// 0 for zero.
  static int BitLength(const FixedBigInt& x);
  /// The magnitude of `a` strictly above that of `b`.
  static bool IsGreater(const FixedBigInt& a, const FixedBigInt& b);
  /// The same value; +0 equals -0.
  static bool Equals(const FixedBigInt& a, const FixedBigInt& b);

  static Status Add(const FixedBigInt& a, const FixedBigInt& b, FixedBigInt& out);
  static Status Subtract(const FixedBigInt& a, const FixedBigInt& b, FixedBigInt& out);
  /// x + 1.
  static Status Increment(FixedBigInt& x);
  /// The magnitude of `x` plus `w`; the sign of `out` stays.
  static Status AddWord(const FixedBigInt& x, uint32_t w, FixedBigInt& out);
  /// The magnitude of `x` times `w`; the sign of `out` stays.
  static Status MultiplyWord(const FixedBigInt& x, uint32_t w, FixedBigInt& out);
  /// A zero factor gives zero with every word cleared and the sign of `out` kept.
  static Status Multiply(const FixedBigInt& a, const FixedBigInt& b, FixedBigInt& out);
  /// The magnitude of `a` reduced modulo the magnitude of `m`, non-negative.
  static Status Mod(const FixedBigInt& a, const FixedBigInt& m, FixedBigInt& out);

  /// Times 2 in place; `count` grows when the top word overflows.
  static Status ShiftLeftOne(FixedBigInt& x);
  /// The magnitude halved, rounding down, in place.
  static void ShiftRightOne(FixedBigInt& x);
  static Status ShiftLeft(FixedBigInt& x, unsigned bits);
  /// A shift past every word gives zero.
  static void ShiftRight(FixedBigInt& x, unsigned bits);
  /// `x` shifted left into `out`, whose sign stays.
  static Status ShiftLeftInto(const FixedBigInt& x, unsigned bits, FixedBigInt& out);
  /// By `n` whole words in place, the lowest ones cleared.
  static Status ShiftLeftWords(FixedBigInt& x, int n);

  /// base^e mod m by Montgomery multiplication. An even `m` leaves `out` as it was and succeeds.
  static Status ModExp(const FixedBigInt& base, const FixedBigInt& e, const FixedBigInt& m,
                       FixedBigInt& out);
  /// The greatest common divisor of `a` and `b`, and the coefficient c in 0 to b - 1 with
  /// c * a = gcd modulo b: for coprime inputs, the inverse of `a` modulo `b`.
  static Status ExtendedGcd(const FixedBigInt& a, const FixedBigInt& b, FixedBigInt& gcd_out,
                            FixedBigInt& coefficient_out);
  /// a * b * 2^(-32 n) mod m, over `n` words of each operand, which the caller zero-extends; the
  /// result keeps `n` words. `m_prime` is -m^(-1) modulo 2^32.
  static Status MontgomeryMultiply(const FixedBigInt& a, const FixedBigInt& b, const FixedBigInt& m,
                                   uint32_t m_prime, int n, FixedBigInt& out);
};

}  // namespace vellumark
