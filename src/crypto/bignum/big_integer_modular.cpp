#include <utility>

#include "crypto/bignum/big_integer.h"
#include "crypto/bignum/montgomery.h"
#include "crypto/errors.h"

namespace vellumark {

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
