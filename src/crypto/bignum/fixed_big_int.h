#pragma once

#include <string_view>

#include "core/status.h"
#include "crypto/bignum/word_array.h"
#include "crypto/wiped.h"

namespace vellumark {

class RandomSource;

/// A signed integer of up to 12,288 bits that never touches the heap. An output may be one of the
/// inputs. A result that does not fit gives kFixedOverflow and leaves the output as it was.
///
/// The time depends on the values, so secrets belong in Montgomery or in a curve's own field.
class FixedBigInt {
 public:
  static constexpr size_t kMaxBits = 12288;

  explicit FixedBigInt(Word value = 0) { words_[0] = value; }

  /// Big-endian and unsigned.
  static Status FromBytes(std::string_view bytes, FixedBigInt& out);
  /// Uniform below 2 to the power of `bits`.
  static Status Random(size_t bits, RandomSource& random, FixedBigInt& out);

  /// The magnitude, without zero words at the top. Bits, shifts and IsGreater look only at it.
  WordSpan words() const { return words::Trim(words_); }
  bool negative() const { return negative_; }
  bool IsZero() const { return words().empty(); }
  bool IsEven() const { return !TestBit(0); }
  size_t BitLength() const { return words::BitLength(words_); }
  bool TestBit(size_t index) const;
  Status SetBit(size_t index, bool value);
  Status ShiftLeft(size_t bits);
  void ShiftRight(size_t bits);
  bool IsGreater(const FixedBigInt& other) const {
    return words::Compare(words_, other.words_) > 0;
  }
  bool Equals(const FixedBigInt& other) const;

  static Status Add(const FixedBigInt& a, const FixedBigInt& b, FixedBigInt& out);
  static Status Subtract(const FixedBigInt& a, const FixedBigInt& b, FixedBigInt& out);
  static Status Multiply(const FixedBigInt& a, const FixedBigInt& b, FixedBigInt& out);

  // These ignore signs, and give kFixedZeroOperand for a modulus of zero.

  static Status Mod(const FixedBigInt& a, const FixedBigInt& m, FixedBigInt& out);
  /// The modulus must be odd.
  static Status ModExp(const FixedBigInt& base, const FixedBigInt& exponent, const FixedBigInt& m,
                       FixedBigInt& out);
  /// coefficient * a = gcd modulo m, with the coefficient in 0 to m - 1; `a` is not zero either.
  static Status ExtendedGcd(const FixedBigInt& a, const FixedBigInt& m, FixedBigInt& gcd,
                            FixedBigInt& coefficient);

 private:
  static constexpr size_t kMaxWords = kMaxBits / kWordBits;
  /// Room for a product, and for the spare word of a division.
  using Wide = WipedArray<Word, 2 * kMaxWords + 1>;

  Status Assign(WordSpan magnitude, bool negative = false);
  /// Divides `value` times the word base to the power of `shift` by `m`, which is not zero.
  static FixedBigInt Remainder(WordSpan value, size_t shift, FixedBigInt m,
                               FixedBigInt* quotient = nullptr);

  WipedArray<Word, kMaxWords> words_;
  bool negative_ = false;
};

}  // namespace vellumark
