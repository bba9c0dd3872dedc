#include "crypto/bignum/fixed_big_int.h"

#include <algorithm>
#include <utility>

#include "core/number_util.h"
#include "crypto/bignum/montgomery.h"
#include "crypto/errors.h"
#include "crypto/random/random_source.h"

namespace vellumark {

Status FixedBigInt::Assign(WordSpan magnitude, bool negative) {
  magnitude = words::Trim(magnitude);
  if (magnitude.size() > kMaxWords) return error::kFixedOverflow;
  std::fill(std::copy(magnitude.begin(), magnitude.end(), words_.begin()), words_.end(), 0);
  negative_ = negative && !magnitude.empty();
  return Status::Ok();
}

Status FixedBigInt::FromBytes(std::string_view bytes, FixedBigInt& out) {
  bytes = StripLeadingZeros(bytes);
  if (bytes.size() > kMaxBits / 8) return error::kFixedOverflow;
  words::FromBytes(bytes, out.words_);
  out.negative_ = false;
  return Status::Ok();
}

Status FixedBigInt::Random(size_t bits, RandomSource& random, FixedBigInt& out) {
  if (bits > kMaxBits) return error::kFixedOverflow;
  WipedArray<uint8_t, kMaxBits / 8> buffer;
  const MutableByteSpan bytes = MutableByteSpan(buffer).first((bits + 7) / 8);
  VM_TRY(random.Fill(bytes));
  VM_TRY(FromBytes(AsText(bytes), out));
  out.ShiftRight(8 * bytes.size() - bits);
  return Status::Ok();
}

bool FixedBigInt::TestBit(size_t index) const {
  return index < kMaxBits && (words_[index / kWordBits] >> index % kWordBits & 1) != 0;
}

Status FixedBigInt::SetBit(size_t index, bool value) {
  if (TestBit(index) == value) return Status::Ok();
  if (index >= kMaxBits) return error::kFixedOverflow;
  words_[index / kWordBits] ^= Word{1} << index % kWordBits;
  negative_ = negative_ && !IsZero();
  return Status::Ok();
}

Status FixedBigInt::ShiftLeft(size_t bits) {
  if (bits > kMaxBits - BitLength()) return error::kFixedOverflow;
  words::ShiftLeft(words_, bits);
  return Status::Ok();
}

void FixedBigInt::ShiftRight(size_t bits) {
  words::ShiftRight(words_, bits);
  negative_ = negative_ && !IsZero();
}

bool FixedBigInt::Equals(const FixedBigInt& other) const {
  return negative_ == other.negative_ && words::Compare(words_, other.words_) == 0;
}

Status FixedBigInt::Add(const FixedBigInt& a, const FixedBigInt& b, FixedBigInt& out) {
  const bool b_is_larger = b.IsGreater(a);
  FixedBigInt sum = b_is_larger ? b : a;
  const auto combine = a.negative_ == b.negative_ ? words::Add : words::Subtract;
  if (combine(sum.words_, (b_is_larger ? a : b).words()) != 0) return error::kFixedOverflow;
  return out.Assign(sum.words_, sum.negative_);
}

Status FixedBigInt::Subtract(const FixedBigInt& a, const FixedBigInt& b, FixedBigInt& out) {
  FixedBigInt negated = b;
  negated.negative_ = !b.negative_;
  return Add(a, negated, out);
}

Status FixedBigInt::Multiply(const FixedBigInt& a, const FixedBigInt& b, FixedBigInt& out) {
  Wide product;
  words::Multiply(MutableWordSpan(product).first(a.words().size() + b.words().size()), a.words(),
                  b.words());
  return out.Assign(product, a.negative_ != b.negative_);
}

FixedBigInt FixedBigInt::Remainder(WordSpan value, size_t shift, FixedBigInt m,
                                   FixedBigInt* quotient) {
  const size_t n = m.words().size();
  const size_t size = std::max(value.size() + shift, n) + 1;
  Wide rest;
  std::copy(value.begin(), value.end(), rest.begin() + shift);
  words::Divide(MutableWordSpan(rest).first(size), MutableWordSpan(m.words_).first(n),
                quotient ? MutableWordSpan(quotient->words_).first(size - n) : MutableWordSpan());
  FixedBigInt remainder;
  std::copy_n(rest.begin(), n, remainder.words_.begin());
  return remainder;
}

Status FixedBigInt::Mod(const FixedBigInt& a, const FixedBigInt& m, FixedBigInt& out) {
  if (m.IsZero()) return error::kFixedZeroOperand;
  out = Remainder(a.words(), 0, m);
  return Status::Ok();
}

Status FixedBigInt::ModExp(const FixedBigInt& base, const FixedBigInt& exponent,
                           const FixedBigInt& m, FixedBigInt& out) {
  if (m.IsEven()) return error::kFixedZeroOperand;
  const WordSpan modulus = m.words();
  const Word inverse = Montgomery::NegatedInverse(modulus[0]);
  const auto multiply = [&](const FixedBigInt& a, const FixedBigInt& b) {
    FixedBigInt product;
    Montgomery::Product(product.words_.data(), a.words_.data(), b.words_.data(), modulus, inverse);
    return product;
  };

  const FixedBigInt one(1);
  const FixedBigInt factor = Remainder(base.words(), modulus.size(), m);
  FixedBigInt power = Remainder(one.words(), modulus.size(), m);
  for (size_t bit = exponent.BitLength(); bit-- > 0;) {
    power = multiply(power, power);
    if (exponent.TestBit(bit)) power = multiply(power, factor);
  }
  out = multiply(power, one);
  return Status::Ok();
}

Status FixedBigInt::ExtendedGcd(const FixedBigInt& a, const FixedBigInt& m, FixedBigInt& gcd,
                                FixedBigInt& coefficient) {
  if (a.IsZero() || m.IsZero()) return error::kFixedZeroOperand;
  FixedBigInt modulus = m;
  modulus.negative_ = false;

  // Modulo m, u is a times u_factor, and likewise v.
  FixedBigInt u = modulus;
  FixedBigInt v = Remainder(a.words(), 0, m);
  FixedBigInt u_factor(0);
  FixedBigInt v_factor(1);
  while (!v.IsZero()) {
    FixedBigInt step;
    u = Remainder(u.words(), 0, v, &step);
    VM_TRY(Multiply(step, v_factor, step));
    VM_TRY(Subtract(u_factor, step, u_factor));
    std::swap(u, v);
    std::swap(u_factor, v_factor);
  }
  if (u_factor.negative_) VM_TRY(Add(u_factor, modulus, u_factor));
  gcd = u;
  coefficient = u_factor;
  return Status::Ok();
}

}  // namespace vellumark
