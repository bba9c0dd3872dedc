// Holds X25519 on four words with MULX and ADX against the same ladder on five limbs of 51 bits,
// and the four-word field, on any words below 2^256, against BigInteger.

#include <array>

#include "crypto/bignum/big_integer.h"
#include "crypto/ec/field25519_x86.h"
#include "crypto/ec/montgomery_curve.h"
#include "fuzzer.h"
#include "platform/cpu_features.h"

namespace vellumark {
namespace {

constexpr size_t kSize = 32;

#ifdef VM_X86_KERNELS
using Words = Field25519Words;

BigInteger ValueOf(const Words::Element& a) { return BigInteger(WordArray(a.begin(), a.end())); }

// Little-endian: byte 9, for example, goes to word 1, shifted left by 8. Nothing is reduced, so
// values from the prime up to 2^256 - 1 reach the field too.
Words::Element ElementOf(std::string_view bytes) {
  Words::Element a{};
  for (size_t i = 0; i < kSize; ++i) a[i / 8] |= uint64_t{ByteAt(bytes, i)} << (i % 8 * 8);
  return a;
}

void CheckField(std::string_view left, std::string_view right) {
  static const BigInteger p = BigInteger::PowerOfTwo(255).Subtract(BigInteger(int64_t{19}));
  static const BigInteger product_bound =
      BigInteger::PowerOfTwo(255).Add(BigInteger::PowerOfTwo(40));
  const auto reduce = [](const BigInteger& value) {
    BigInteger reduced;
    Require(value.Mod(p, reduced).ok(), "the prime is positive");
    return reduced;
  };
  // Compares the bytes with a number already reduced, so ToBytes has to give the one form below
  // the prime.
  const auto same = [](const Words::Element& a, const BigInteger& expected) {
    return BigInteger::FromBytes(Words::ToBytes(a)).Equals(expected);
  };
  // A product need not be fully reduced, but its raw words must stay below 2^255 + 2^40. Sums and
  // differences are held to their value only.
  const auto product = [&](const Words::Element& a, const BigInteger& expected) {
    return same(a, expected) && ValueOf(a).CompareTo(product_bound) < 0;
  };
  const Words::Element a = ElementOf(left), b = ElementOf(right);
  const BigInteger x = ValueOf(a), y = ValueOf(b);
  Require(product(Words::Mul(a, b), reduce(x.Multiply(y))), "Mul agrees");
  Require(product(Words::Square(a), reduce(x.Square())), "Square agrees");
  // The shift leaves a factor below 2^32, which the cast to int64_t keeps positive.
  Require(
      product(Words::MulWord(a, b[0] >> 32), reduce(x.Multiply(BigInteger(int64_t(b[0] >> 32))))),
      "MulWord agrees");
  Require(same(Words::Add(a, b), reduce(x.Add(y))), "Add agrees");
  Require(same(Words::Sub(a, b), reduce(x.Subtract(y))), "Sub agrees");
  // The operands that the products give, as AddForProduct and SubForProduct take them.
  const Words::Element c = Words::Mul(a, b), d = Words::Square(b);
  const BigInteger z = ValueOf(c), w = ValueOf(d);
  Require(same(Words::AddForProduct(c, d), reduce(z.Add(w))), "AddForProduct agrees");
  Require(same(Words::SubForProduct(c, d), reduce(z.Subtract(w))), "SubForProduct agrees");
}
#endif

}  // namespace

void Fuzz(std::string_view input) {
  // Takes 32 bytes of scalar and 32 of u; anything after the first 64 is ignored.
  if (input.size() < 2 * kSize) return;
  const std::string_view scalar = input.substr(0, kSize), u = input.substr(kSize, kSize);
#ifdef VM_X86_KERNELS
  // The four-word functions are called directly here, so the processor must have the instructions
  // they use.
  if (platform::GetCpuFeatures().multiply_carry) CheckField(scalar, u);
#endif
  ByteString native, portable;
  const Status native_status = EdwardsMath::X25519(scalar, u, native);
  // With the features hidden, the same call takes the portable path. They are shown again before
  // the checks; left hidden, they would make later inputs compare the portable path with itself.
  platform::HideCpuFeaturesForTesting(true);
  const Status portable_status = EdwardsMath::X25519(scalar, u, portable);
  platform::HideCpuFeaturesForTesting(false);
  // An input that one path refuses must be refused by the other, with the same status.
  Require(native_status == portable_status, "both paths give the same status");
  Require(native == portable, "both paths agree");
}

}  // namespace vellumark
