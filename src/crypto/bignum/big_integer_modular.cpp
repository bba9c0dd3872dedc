#include <algorithm>
#include <bit>
#include <utility>

#include "crypto/bignum/big_integer.h"
#include "crypto/bignum/montgomery.h"
#include "crypto/errors.h"

namespace vellumark {
namespace {

bool IsZeroWords(WordSpan a) { return words::Trim(a).empty(); }
bool IsOneWords(WordSpan a) { return words::Trim(a).size() == 1 && a[0] == 1; }

/// value >>= bits, for bits below 64.
void ShiftDown(WordArray& value, unsigned bits) {
  for (size_t i = 0; i + 1 < value.size(); ++i) {
    value[i] = value[i] >> bits | value[i + 1] << (kWordBits - bits);
  }
  value.back() >>= bits;
}

/// The inverse of a (below m) modulo an odd m > 1, by the binary algorithm on words in place,
/// which is many times faster than Euclid's with divisions. Modulo m, x1 * a is u and x2 * a is v
/// throughout. False where there is none.
bool ModInverseOdd(WordSpan a, WordSpan m, WordArray& inverse) {
  const size_t n = m.size();
  const Word negated_inverse = Montgomery::NegatedInverse(m[0]);
  WordArray u(n), v(m.begin(), m.end());
  std::copy(a.begin(), a.end(), u.begin());
  // x + k * m takes two words more, which the division brings back.
  WordArray x1(n + 2), x2(n + 2), multiple(n + 1);
  x1[0] = 1;
  // Takes the factors 2 out of `value`, and divides x by as many: x + k * m with the k that clears
  // its low bits is divisible by them, as in Montgomery's reduction.
  const auto halve = [&](WordArray& value, WordArray& x) {
    while ((value[0] & 1) == 0) {
      const auto bits = static_cast<unsigned>(std::min(std::countr_zero(value[0]), 63));
      ShiftDown(value, bits);
      const Word k = x[0] * negated_inverse & ((Word{1} << bits) - 1);
      words::Multiply(multiple, m, {&k, 1});
      words::Add(x, multiple);
      ShiftDown(x, bits);
    }
  };
  // x -= y modulo m, both below m.
  const auto subtract = [&m](WordArray& x, const WordArray& y) {
    if (words::Subtract(x, y) != 0) words::Add(x, m);
  };
  while (!IsOneWords(u) && !IsOneWords(v)) {
    // Both even can not be, as m is odd; u reaches zero only when the two share a factor.
    if (IsZeroWords(u)) return false;
    halve(u, x1);
    halve(v, x2);
    if (words::Compare(u, v) >= 0) {
      words::Subtract(u, v);
      subtract(x1, x2);
    } else {
      words::Subtract(v, u);
      subtract(x2, x1);
    }
  }
  inverse = IsOneWords(u) ? std::move(x1) : std::move(x2);
  return true;
}

}  // namespace

Status BigInteger::Mod(const BigInteger& m, BigInteger& result) const {
  if (m.sign() < 1) return error::kModulusNotPositive;
  BigInteger remainder = Remainder(m);
  result = remainder.negative_ ? remainder.Add(m) : std::move(remainder);
  return Status::Ok();
}

Status BigInteger::ModPow(const BigInteger& exponent, const BigInteger& m,
                          BigInteger& result) const {
  BigInteger base;
  VM_TRY(exponent.negative_ ? ModInverse(m, base) : Mod(m, base));

  if (m.IsOdd()) {
    const Montgomery ring(m);
    result = BigInteger(ring.Leave(ring.PowPublic(ring.Enter(base.words_), exponent.words_)));
    return Status::Ok();
  }

  // No sound key has an even modulus, so this needs to be neither fast nor discreet.
  const BigInteger bits = exponent.Abs();
  BigInteger power = One();
  for (size_t bit = words::BitLength(bits.words_); bit-- > 0;) {
    power = power.Square().Remainder(m);
    if (bits.TestBit(bit)) power = power.Multiply(base).Remainder(m);
  }
  result = std::move(power);
  return Status::Ok();
}

Status BigInteger::ModInverse(const BigInteger& m, BigInteger& result) const {
  if (m.IsOdd() && !m.Equals(One())) {
    BigInteger reduced;
    VM_TRY(Mod(m, reduced));
    WordArray inverse;
    if (!ModInverseOdd(reduced.words_, m.words_, inverse)) return error::kNoInverse;
    result = BigInteger(std::move(inverse));
    return Status::Ok();
  }
  // Euclid's algorithm. Modulo m, a is this number times a_factor, and likewise b.
  BigInteger a = m;
  BigInteger b;
  VM_TRY(Mod(m, b));
  BigInteger a_factor;
  BigInteger b_factor = One();
  while (!b.IsZero()) {
    const BigInteger quotient = a.DivideAndRemainder(b, a);
    a_factor = a_factor.Subtract(quotient.Multiply(b_factor));
    std::swap(a, b);
    std::swap(a_factor, b_factor);
  }
  if (!a.Equals(One())) return error::kNoInverse;
  return a_factor.Mod(m, result);
}

}  // namespace vellumark
