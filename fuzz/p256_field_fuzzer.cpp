// Holds the P-256 field, on the portable words and on MULX and ADX, limb for limb against
// BigInteger, and so the two paths against each other: products, squares, sums, differences,
// negations, inverses and the byte conversions, on values from the input and their neighbours
// where carries and the final subtraction change course (one less, one more, the negation).

#include <array>
#include <vector>

#include "crypto/bignum/big_integer.h"
#include "crypto/ec/p256_field.h"
#include "fuzzer.h"
#include "platform/cpu_features.h"

namespace vellumark {
namespace {

using Element = P256Field::Element;
constexpr size_t kSize = 32;

const BigInteger& Prime() {
  static const BigInteger p = BigInteger::FromBytes(P256Field::kPrime);
  return p;
}

BigInteger Reduce(const BigInteger& value) {
  BigInteger reduced;
  Require(value.Mod(Prime(), reduced).ok(), "the prime is positive");
  return reduced;
}

/// 2^-256 modulo p, which a Montgomery product carries.
const BigInteger& InverseOfR() {
  static const BigInteger inverse = [] {
    BigInteger result;
    Require(Reduce(BigInteger::PowerOfTwo(256)).ModInverse(Prime(), result).ok(),
            "2^256 is a unit");
    return result;
  }();
  return inverse;
}

Element ElementOf(const BigInteger& value) {
  return {value.GetWord(0), value.GetWord(1), value.GetWord(2), value.GetWord(3)};
}

/// The limbs of `expected`, which is below p: equal limbs also prove the result fully reduced.
void Expect(const Element& got, const BigInteger& expected, const char* promise) {
  Require(got == ElementOf(expected), promise);
}

/// Each operation of one field on raw Montgomery limbs below p, against BigInteger.
template <typename Field>
void CheckField(const Field& field, const std::vector<BigInteger>& values, std::string_view raw) {
  for (const BigInteger& x : values) {
    const Element a = ElementOf(x);
    for (const BigInteger& y : values) {
      const Element b = ElementOf(y);
      Expect(Field::Mul(a, b), Reduce(x.Multiply(y).Multiply(InverseOfR())), "Mul agrees");
      Expect(Field::Add(a, b), Reduce(x.Add(y)), "Add agrees");
      Expect(Field::Sub(a, b), Reduce(x.Subtract(y)), "Sub agrees");
    }
    Expect(Field::Square(a), Reduce(x.Square().Multiply(InverseOfR())), "Square agrees");
    Expect(Field::Neg(a), Reduce(x.Negate()), "Neg agrees");
  }
  // The inverse of the Montgomery form x of x / R is R^2 / x; an exponentiation, so only for the
  // first two values.
  for (size_t i = 0; i < 2; ++i) {
    const BigInteger& x = values[i];
    BigInteger inverse;
    if (!x.ModInverse(Prime(), inverse).ok()) inverse = BigInteger::Zero();
    Expect(Field::Invert(ElementOf(x)),
           Reduce(inverse.Multiply(Reduce(BigInteger::PowerOfTwo(512)))), "Invert agrees");
  }
  // Bytes in, reduced or refused, and back out.
  const BigInteger number = BigInteger::FromBytes(raw);
  const Element from = field.FromBytes(raw);
  Expect(from, Reduce(number.ShiftLeft(256)), "FromBytes agrees");
  Require(BigInteger::FromBytes(field.ToBytes(from)).Equals(Reduce(number)), "ToBytes agrees");
  Require(field.ToBytes(from).size() == kSize, "ToBytes gives 32 bytes");
  const auto canonical = field.FromCanonicalBytes(raw);
  Require(canonical.has_value() == (number.CompareTo(Prime()) < 0),
          "FromCanonicalBytes refuses exactly the values from p on");
  if (canonical) Require(*canonical == from, "FromCanonicalBytes agrees with FromBytes");
}

}  // namespace

void Fuzz(std::string_view input) {
  if (input.size() < 2 * kSize) return;
  const std::string_view left = input.substr(0, kSize), right = input.substr(kSize, kSize);
  const BigInteger x = Reduce(BigInteger::FromBytes(left)),
                   y = Reduce(BigInteger::FromBytes(right));
  const BigInteger one = BigInteger::One();
  // Neighbours that make sums land on p or 2^256 and differences on zero or below it.
  const std::vector<BigInteger> values = {
      x, y, Reduce(x.Subtract(one)), Reduce(y.Add(one)), Reduce(x.Negate()), Reduce(y.Negate()),
  };
  static const P256Field portable;
  CheckField(portable, values, left);
#ifdef VM_X86_KERNELS
  static const P256MultiplyCarryField multiply_carry;
  if (platform::GetCpuFeatures().multiply_carry) CheckField(multiply_carry, values, right);
#endif
}

}  // namespace vellumark
