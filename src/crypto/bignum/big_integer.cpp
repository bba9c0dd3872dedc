/*
 * Implements signed integers as a magnitude in 64-bit words, lowest first, plus a sign flag. The
 * arithmetic picks signs and array sizes here and leaves the word loops to the `words` functions.
 * Results pass through the constructor that trims zero top words and clears the sign of zero, and
 * comparison and the zero test depend on that form. Methods that look at bits or signed bytes
 * present the same value as two's complement.
 */
#include "crypto/bignum/big_integer.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "core/string_util.h"
#include "crypto/errors.h"

namespace vellumark {
namespace {

constexpr int kMinRadix = 2;
constexpr int kMaxRadix = 32;

/// A copy with `extra` zero words on top.
WordArray Widen(WordSpan value, size_t extra) {
  WordArray wide(value.size() + extra);
  std::copy(value.begin(), value.end(), wide.begin());
  return wide;
}

// Inverts and adds one, modulo the array's width: the words {5, 0} become {-5, ~0}.
void NegateWords(MutableWordSpan value) {
  for (Word& word : value) word = ~word;
  const Word one[] = {1};
  words::Add(value, one);
}

}  // namespace

// The negation is done on the unsigned word, so the lowest int64_t gives the magnitude 2^63
// without overflow.
BigInteger::BigInteger(int64_t value)
    : BigInteger(WordArray{value < 0 ? -static_cast<Word>(value) : static_cast<Word>(value)},
                 value < 0) {}

BigInteger::BigInteger(WordArray magnitude, bool negative) : words_(std::move(magnitude)) {
  words_.resize(words::Trim(words_).size());
  negative_ = negative && !words_.empty();
}

const BigInteger& BigInteger::Zero() {
  static const BigInteger zero;
  return zero;
}

const BigInteger& BigInteger::One() {
  static const BigInteger one(1);
  return one;
}

BigInteger BigInteger::FromBytes(std::string_view bytes) {
  // Rounds up to whole words, so 9 bytes take 2.
  WordArray magnitude((bytes.size() + 7) / 8);
  words::FromBytes(bytes, magnitude);
  return BigInteger(std::move(magnitude));
}

BigInteger BigInteger::FromSignedBytes(std::string_view bytes) {
  if (bytes.empty() || ByteAt(bytes, 0) < 0x80) return FromBytes(bytes);
  // A set top bit means a negative number, whose magnitude is the inverted bytes plus one: FF 7F
  // inverts to 00 80, or 128, and so gives -129.
  ByteString complement = bytes;
  for (uint8_t& byte : complement.mutable_bytes()) byte ^= 0xFF;
  return FromBytes(complement).Add(One()).Negate();
}

BigInteger BigInteger::FromText(std::string_view digits, int radix, bool negative) {
  if (radix < kMinRadix || radix > kMaxRadix) return {};
  const BigInteger base(radix);
  BigInteger value;
  for (const char c : digits) {
    if (!IsDigit(c) && !IsLetter(c)) return {};
    // Each character multiplies what came before by the radix: "ff" in radix 16 gives 15, then 15
    // * 16 + 15 = 255.
    value = value.Multiply(base).Add(BigInteger(IsDigit(c) ? c - '0' : ToLowerAscii(c) - 'a' + 10));
  }
  return negative ? value.Negate() : value;
}

ByteString BigInteger::ToBytes() const {
  // The extra word holds the sign extension. A magnitude with bit 63 set can need 9 bytes, and the
  // ninth comes from there.
  WordArray value = Widen(words_, 1);
  if (negative_) NegateWords(value);
  ByteString out;
  words::ToBytes(value, out.Extend(static_cast<size_t>(BitLength()) / 8 + 1));
  return out;
}

ByteString BigInteger::ToUnsignedBytes(size_t min_length) const {
  ByteString out;
  words::ToBytes(words_, out.Extend(std::max(min_length, (words::BitLength(words_) + 7) / 8)));
  return out;
}

ByteString BigInteger::ToText(int radix) const {
  if (radix < kMinRadix || radix > kMaxRadix) radix = 10;
  const char ten = radix == 16 ? 'a' : 'A';
  ByteString text;
  WordArray rest = words_;
  // Digits come out lowest first and are reversed at the end, the sign with them: -26 in radix 16
  // collects "a1-" and becomes "-1a". The loop runs at least once, so zero gives "0".
  do {
    const auto digit = static_cast<int>(words::DivideOneWord(rest, static_cast<Word>(radix)));
    text.AppendChar(static_cast<char>(digit < 10 ? '0' + digit : ten + digit - 10));
    rest.resize(words::Trim(rest).size());
  } while (!rest.empty());
  if (negative_) text.AppendChar('-');
  std::reverse(text.begin(), text.end());
  return text;
}

int64_t BigInteger::LongValue() const { return static_cast<int64_t>(GetWord(0)); }

Word BigInteger::GetWord(size_t index) const {
  const Word word = index < words_.size() ? words_[index] : 0;
  if (!negative_) return word;
  // Adding one to the inverted magnitude carries through the low zero words and stops at the first
  // nonzero one. Words up to there are negated, those above inverted, and those past the end are
  // all ones. For -2^64, word 0 is 0 and word 1 is all ones.
  return index <= static_cast<size_t>(LowestSetBit()) / kWordBits ? -word : ~word;
}

bool BigInteger::TestBit(size_t index) const {
  // The shift binds tighter than the `&`, and `%` tighter than the shift.
  return (GetWord(index / kWordBits) >> index % kWordBits & 1) != 0;
}

int BigInteger::BitLength() const {
  const auto bits = static_cast<int>(words::BitLength(words_));
  // A negative power of two needs one bit less: -128 has 7 bits, but -129 has 8.
  return negative_ && LowestSetBit() == bits - 1 ? bits - 1 : bits;
}

int BigInteger::LowestSetBit() const {
  for (size_t i = 0; i < words_.size(); ++i) {
    if (words_[i] != 0) return static_cast<int>(i * kWordBits) + std::countr_zero(words_[i]);
  }
  return -1;
}

int BigInteger::CompareTo(const BigInteger& other) const {
  if (sign() != other.sign()) return sign() < other.sign() ? -1 : 1;
  // For two negative numbers the sign turns the order of the magnitudes around.
  return sign() * words::Compare(words_, other.words_);
}

// With unlike signs the smaller magnitude is taken from the larger, so nothing is borrowed past
// the top, and the larger one's sign stands: 5 + -7 gives -(7 - 5). The extra word takes the carry
// of a sum.
BigInteger BigInteger::Add(const BigInteger& b) const {
  const bool b_is_larger = words::Compare(words_, b.words_) < 0;
  const BigInteger& larger = b_is_larger ? b : *this;
  const BigInteger& smaller = b_is_larger ? *this : b;
  WordArray result = Widen(larger.words_, 1);
  if (negative_ == b.negative_) {
    words::Add(result, smaller.words_);
  } else {
    words::Subtract(result, smaller.words_);
  }
  return BigInteger(std::move(result), larger.negative_);
}

BigInteger BigInteger::Multiply(const BigInteger& b) const {
  WordArray product(words_.size() + b.words_.size());
  words::Multiply(product, words_, b.words_);
  return BigInteger(std::move(product), negative_ != b.negative_);
}

// `remainder` may be this number or `b`, so the work is done on copies and the quotient is built,
// with both signs read, before `remainder` is written. The remainder takes the dividend's sign: -7
// by 2 gives -3 and -1.
BigInteger BigInteger::DivideAndRemainder(const BigInteger& b, BigInteger& remainder) const {
  if (b.IsZero() || words_.size() < b.words_.size()) {
    remainder = b.IsZero() ? Zero() : *this;
    return {};
  }
  WordArray rest = Widen(words_, 1);
  WordArray divisor = b.words_;
  WordArray digits(rest.size() - divisor.size());
  words::Divide(rest, divisor, digits);
  BigInteger quotient(std::move(digits), negative_ != b.negative_);
  remainder = BigInteger(std::move(rest), negative_);
  return quotient;
}

BigInteger BigInteger::Divide(const BigInteger& b) const {
  BigInteger remainder;
  return DivideAndRemainder(b, remainder);
}

BigInteger BigInteger::Remainder(const BigInteger& b) const {
  BigInteger remainder;
  DivideAndRemainder(b, remainder);
  return remainder;
}

// The sign goes to the quotient only: -7 by 2 returns 1 and sets -3.
Word BigInteger::DivideBySmall(Word divisor, BigInteger& quotient) const {
  WordArray digits = words_;
  const Word remainder = words::DivideOneWord(digits, divisor);
  quotient = BigInteger(std::move(digits), negative_);
  return remainder;
}

BigInteger BigInteger::ShiftLeft(int bits) const {
  if (bits < 0) return ShiftRight(-bits);
  // A shift by 70 adds two words, one for the whole word moved and one for the 6 bits that may
  // spill over.
  WordArray shifted = Widen(words_, static_cast<size_t>(bits) / kWordBits + 1);
  words::ShiftLeft(shifted, static_cast<size_t>(bits));
  return BigInteger(std::move(shifted), negative_);
}

BigInteger BigInteger::ShiftRight(int bits) const {
  if (bits < 0) return ShiftLeft(-bits);
  WordArray shifted = words_;
  words::ShiftRight(shifted, static_cast<size_t>(bits));
  const BigInteger truncated(std::move(shifted), negative_);
  // Shifting the magnitude rounds toward zero, so a negative number that loses a set bit goes one
  // lower: -5 by 1 gives -2, then -3, while -4 gives -2 exactly.
  return negative_ && LowestSetBit() < bits ? truncated.Subtract(One()) : truncated;
}

Status BigInteger::Pow(int exponent, BigInteger& result) const {
  if (exponent < 0) return error::kNegativeExponent;
  BigInteger power = One();
  // Takes the exponent's bits from the top, squaring for each and multiplying where one is set; 5,
  // binary 101, goes through x, x^2 and x^4 * x. Leading zeros only square 1, and an exponent of 0
  // gives 1.
  for (int bit = 30; bit >= 0; --bit) {
    power = power.Square();
    if ((exponent >> bit & 1) != 0) power = power.Multiply(*this);
  }
  result = std::move(power);
  return Status::Ok();
}

}  // namespace vellumark
