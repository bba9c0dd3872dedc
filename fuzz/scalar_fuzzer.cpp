// Holds the inverses by division steps, for any odd modulus of up to 256 bits, and the P-256
// scalars' products and inverses against BigInteger.

#include <array>

#include "crypto/bignum/big_integer.h"
#include "crypto/ec/divstep_inverse.h"
#include "crypto/ec/p256_field.h"
#include "fuzzer.h"

namespace vellumark {
namespace {

/// The next 32 bytes of the input as a number, fewer where it runs out.
BigInteger TakeNumber(std::string_view& input) {
  const std::string_view bytes = input.substr(0, 32);
  input.remove_prefix(bytes.size());
  return BigInteger::FromBytes(bytes);
}

BigInteger Reduce(const BigInteger& value, const BigInteger& m) {
  BigInteger reduced;
  Require(value.Mod(m, reduced).ok(), "the modulus is positive");
  return reduced;
}

DivstepInverse::Words ToWords(const BigInteger& value) {
  return {value.GetWord(0), value.GetWord(1), value.GetWord(2), value.GetWord(3)};
}

BigInteger FromWords(const DivstepInverse::Result& words) {
  return BigInteger(WordArray(words.begin(), words.end()));
}

/// An odd modulus from the input, and a value below it.
void CheckDivsteps(const BigInteger& raw_modulus, const BigInteger& raw_value) {
  const BigInteger m =
      raw_modulus.ShiftLeft(1).Add(BigInteger::One()).Remainder(BigInteger::PowerOfTwo(256));
  if (m.Equals(BigInteger::One())) return;
  const BigInteger a = Reduce(raw_value, m);
  BigInteger expected;
  if (!a.ModInverse(m, expected).ok()) return;
  const DivstepInverse inverse(ToWords(m));
  for (const bool is_public : {false, true}) {
    const DivstepInverse::Result result =
        is_public ? inverse.InvertPublic(ToWords(a)) : inverse.Invert(ToWords(a));
    const BigInteger got = FromWords(result);
    Require(got.CompareTo(BigInteger::PowerOfTwo(262)) < 0, "the inverse is below 2^262");
    Require(Reduce(got, m).Equals(expected), "the inverse agrees");
  }
}

void CheckScalars(const BigInteger& x, const BigInteger& y) {
  static const P256OrderField scalars;
  const BigInteger n = BigInteger::FromBytes(P256OrderField::kOrder);
  const auto a = scalars.FromBytes(x.ToBytes());
  const auto b = scalars.FromBytes(y.ToBytes());
  const auto same = [&](const P256OrderField::Element& element, const BigInteger& expected) {
    return BigInteger::FromBytes(scalars.ToBytes(element)).Equals(expected);
  };
  Require(same(scalars.Mul(a, b), Reduce(x.Multiply(y), n)), "the product agrees");
  BigInteger inverse;
  if (!Reduce(x, n).ModInverse(n, inverse).ok()) inverse = BigInteger::Zero();
  Require(same(scalars.Invert(a), inverse), "the inverse agrees");
  Require(same(scalars.InvertPublic(a), inverse), "the public inverse agrees");
}

}  // namespace

void Fuzz(std::string_view input) {
  const BigInteger first = TakeNumber(input);
  const BigInteger second = TakeNumber(input);
  CheckScalars(first, second);
  CheckDivsteps(first, second);
}

}  // namespace vellumark
