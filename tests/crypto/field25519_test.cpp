#include <random>

#include "crypto/bignum/big_integer.h"
#include "crypto/ec/field25519_x86.h"
#include "platform/cpu_features.h"
#include "support/expect.h"
#include "support/tools.h"

namespace vellumark {
namespace {

#ifdef VM_X86_KERNELS
using Words = Field25519Words;

BigInteger Prime() { return BigInteger::PowerOfTwo(255).Subtract(BigInteger(int64_t{19})); }

/// The element of the integer x below 2^256, in its own words rather than reduced.
Words::Element ElementOf(const BigInteger& x) {
  return {x.GetWord(0), x.GetWord(1), x.GetWord(2), x.GetWord(3)};
}

/// The integer of the words themselves, unreduced.
BigInteger ValueOf(const Words::Element& a) { return BigInteger(WordArray(a.begin(), a.end())); }

/// Integers below 2^256 where the carry chains and the folds by 38 meet their edges: near 0, p, 2p
/// and 2^256, near 2^255, words all ones or all zeros, and random ones.
std::vector<BigInteger> EdgeValues() {
  const BigInteger p = Prime();
  const BigInteger top = BigInteger::PowerOfTwo(256);
  std::vector<BigInteger> values;
  for (const int64_t d : {0, 1, 2, 18, 19, 20, 37, 38, 39}) {
    values.push_back(BigInteger(d));
    values.push_back(p.Add(BigInteger(d)));
    values.push_back(p.Subtract(BigInteger(d)));
    values.push_back(top.Subtract(BigInteger(d + 1)));
    values.push_back(BigInteger::PowerOfTwo(255).Subtract(BigInteger(d + 1)));
  }
  // The largest operands of AddForProduct and SubForProduct.
  values.push_back(
      BigInteger::PowerOfTwo(255).Add(BigInteger::PowerOfTwo(40)).Subtract(BigInteger::One()));
  values.push_back(BigInteger::PowerOfTwo(255).Add(BigInteger(int64_t{1462})));
  for (const int bits : {64, 128, 192}) {
    values.push_back(BigInteger::PowerOfTwo(bits).Subtract(BigInteger::One()));
    values.push_back(top.Subtract(BigInteger::PowerOfTwo(bits)));
  }
  std::mt19937_64 random(255);
  for (int i = 0; i < 16; ++i) {
    ByteString bytes(32, '\0');
    for (uint8_t& byte : bytes.mutable_bytes()) byte = static_cast<uint8_t>(random());
    values.push_back(BigInteger::FromBytes(bytes));
  }
  return values;
}

/// Each operation against BigInteger modulo p, on operands that are any words below 2^256, as the
/// ladder hands them on: a carry dropped anywhere shows here.
TEST(Field25519Words, AgreesWithBigIntegerAtTheEdgesOfItsCarries) {
  if (!platform::GetCpuFeatures().multiply_carry) GTEST_SKIP() << "No MULX and ADX here.";
  const BigInteger p = Prime();
  const auto reduce = [&](const BigInteger& value) {
    BigInteger reduced;
    EXPECT_TRUE(value.Mod(p, reduced).ok());
    return reduced;
  };
  const auto same = [](const Words::Element& a, const BigInteger& expected) {
    return BigInteger::FromBytes(Words::ToBytes(a)).Equals(expected);
  };
  // What the products give, and so what AddForProduct and SubForProduct may take.
  const BigInteger product_bound = BigInteger::PowerOfTwo(255).Add(BigInteger::PowerOfTwo(40));
  const auto product = [&](const Words::Element& a, const BigInteger& expected) {
    return same(a, expected) && ValueOf(a).CompareTo(product_bound) < 0;
  };
  const std::vector<BigInteger> values = EdgeValues();
  for (const BigInteger& x : values) {
    const Words::Element a = ElementOf(x);
    for (const BigInteger& y : values) {
      const Words::Element b = ElementOf(y);
      SCOPED_TRACE(test::ToHex(x.ToBytes()) + " and " + test::ToHex(y.ToBytes()));
      EXPECT_TRUE(product(Words::Mul(a, b), reduce(x.Multiply(y)))) << "Mul";
      EXPECT_TRUE(same(Words::Add(a, b), reduce(x.Add(y)))) << "Add";
      EXPECT_TRUE(same(Words::Sub(a, b), reduce(x.Subtract(y)))) << "Sub";
      if (x.CompareTo(product_bound) < 0 && y.CompareTo(product_bound) < 0) {
        EXPECT_TRUE(same(Words::AddForProduct(a, b), reduce(x.Add(y)))) << "AddForProduct";
        EXPECT_TRUE(same(Words::SubForProduct(a, b), reduce(x.Subtract(y)))) << "SubForProduct";
      }
    }
    SCOPED_TRACE(test::ToHex(x.ToBytes()));
    EXPECT_TRUE(product(Words::Square(a), reduce(x.Square()))) << "Square";
    for (const uint64_t word : {uint64_t{121665}, uint64_t{0xFFFFFFFF}}) {
      EXPECT_TRUE(product(Words::MulWord(a, word), reduce(x.Multiply(BigInteger(int64_t(word))))))
          << "MulWord";
    }
    EXPECT_EQ(Words::IsZero(a), reduce(x).IsZero());
    const BigInteger inverse = BigInteger::FromBytes(Words::ToBytes(Words::Invert(a)));
    EXPECT_TRUE(reduce(inverse.Multiply(x))
                    .Equals(reduce(x).IsZero() ? BigInteger::Zero() : BigInteger::One()))
        << "Invert";
  }
}

TEST(Field25519Words, ReadsAndWritesBigEndianBytes) {
  // The top bit is ignored, and what lies from p up comes out reduced.
  const ByteString p_plus_one = Prime().Add(BigInteger::One()).ToUnsignedBytes(32);
  ByteString with_top_bit = p_plus_one;
  with_top_bit.mutable_bytes()[0] |= 0x80;
  for (const ByteString& bytes : {p_plus_one, with_top_bit}) {
    EXPECT_EQ(test::ToHex(Words::ToBytes(Words::FromBytes(bytes))), std::string(63, '0') + "1");
  }
}
#endif

}  // namespace
}  // namespace vellumark
