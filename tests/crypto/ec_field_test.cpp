#include <random>

#include "crypto/bignum/big_integer.h"
#include "crypto/ec/ec_arithmetic.h"
#include "crypto/ec/ec_key.h"
#include "crypto/ec/p256_field.h"
#include "crypto/ec/prime_field.h"
#include "support/expect.h"
#include "support/tools.h"

namespace vellumark {
namespace {

/// Values that carries and the final subtraction treat apart: 0, 1, p - 1, p - 2, all ones below
/// p's top limb, and random ones.
std::vector<BigInteger> Operands(const BigInteger& p, size_t count) {
  std::vector<BigInteger> values = {
      BigInteger::Zero(), BigInteger::One(), p.Subtract(BigInteger::One()),
      p.Subtract(BigInteger(int64_t{2})), BigInteger::PowerOfTwo(192).Subtract(BigInteger::One())};
  std::mt19937_64 random(7);
  const size_t bytes = p.ToBytes().size();
  while (values.size() < count) {
    ByteString raw(bytes, '\0');
    for (uint8_t& byte : raw.mutable_bytes()) byte = static_cast<uint8_t>(random());
    values.push_back(BigInteger::FromBytes(raw).Remainder(p));
  }
  return values;
}

/// Each field operation, against the same one on BigInteger.
template <typename Field>
void ExpectArithmeticOf(const Field& f, const BigInteger& p) {
  const auto reduce = [&](const BigInteger& value) {
    BigInteger reduced;
    EXPECT_TRUE(value.Mod(p, reduced).ok());
    return reduced;
  };
  const auto same = [&](const auto& element, const BigInteger& expected) {
    return BigInteger::FromBytes(f.ToBytes(element)).Equals(expected);
  };
  const std::vector<BigInteger> values = Operands(p, 24);
  for (const BigInteger& x : values) {
    const auto a = f.FromBytes(x.ToBytes());
    for (const BigInteger& y : values) {
      const auto b = f.FromBytes(y.ToBytes());
      SCOPED_TRACE(test::ToHex(x.ToBytes()) + " and " + test::ToHex(y.ToBytes()));
      EXPECT_TRUE(same(f.Mul(a, b), reduce(x.Multiply(y))));
      EXPECT_TRUE(same(f.Add(a, b), reduce(x.Add(y))));
      EXPECT_TRUE(same(f.Sub(a, b), reduce(x.Subtract(y))));
    }
    EXPECT_TRUE(same(f.Square(a), reduce(x.Square())));
    if (!x.IsZero()) {
      EXPECT_TRUE(same(f.Mul(a, f.Invert(a)), BigInteger::One()));
    }
  }
  EXPECT_TRUE(Field::IsZero(f.Invert(f.FromWord(0))));
}

TEST(PrimeFields, AgreeWithBigIntegerArithmetic) {
  for (const CurveId id : {CurveId::kSecp256r1, CurveId::kSecp384r1, CurveId::kSecp521r1,
                           CurveId::kSecp256k1, CurveId::kBrainpoolP320r1}) {
    EcKey key;
    key.curve_id = id;
    const CurveParams& curve = *key.GetCurveParams();
    SCOPED_TRACE(static_cast<int>(id));
    const BigInteger p = BigInteger::FromBytes(curve.p);
    WithLimbsFor(curve.GetFieldBits(), [&](auto limbs) {
      ExpectArithmeticOf(PrimeField<limbs.value>(curve.p), p);
      // The group orders, which the scalars of ECDSA live in.
      ExpectArithmeticOf(PrimeField<limbs.value>(curve.n), BigInteger::FromBytes(curve.n));
    });
  }
}

TEST(PrimeFields, TheP256FieldsAgreeWithBigIntegerArithmetic) {
  ExpectArithmeticOf(P256Field(), BigInteger::FromBytes(P256Field::kPrime));
  ExpectArithmeticOf(P256OrderField(), BigInteger::FromBytes(P256OrderField::kOrder));
}

}  // namespace
}  // namespace vellumark

namespace vellumark {
namespace {

/// k as the big-endian bytes of the order's length.
ByteString ScalarOf(const BigInteger& k, size_t size) {
  ByteString bytes = k.ToBytes();
  while (bytes.size() < size) bytes = Concat(std::string_view("\0", 1), bytes);
  return bytes;
}

bool SamePoint(const std::optional<EcPoint>& a, const std::optional<EcPoint>& b) {
  if (!a || !b) return !a && !b;
  return a->x == b->x && a->y == b->y;
}

// The base-point table, the secret multiplication and the public one take different formulas and
// different cases; near 0 and near the order, where the sums meet infinity or their own addends,
// the three must still agree.
TEST(PrimeCurves, MultiplyAlikeNearZeroAndTheOrder) {
  for (const CurveId id : {CurveId::kSecp256r1, CurveId::kSecp384r1, CurveId::kSecp521r1,
                           CurveId::kSecp256k1, CurveId::kBrainpoolP256t1}) {
    EcKey key;
    key.curve_id = id;
    const CurveParams& curve = *key.GetCurveParams();
    const auto arithmetic = EcArithmetic::For(curve);
    const BigInteger n = BigInteger::FromBytes(curve.n);
    const EcPoint base{curve.gx, curve.gy};
    std::vector<BigInteger> scalars;
    for (int64_t i = 0; i <= 40; ++i) {
      scalars.push_back(BigInteger(i));
      scalars.push_back(n.Subtract(BigInteger(i)));
    }
    scalars.push_back(n.Add(BigInteger::One()));
    // Where the scalar has room for them, the sums of the low digits of 2^(b + i) - n, b being the
    // order's bits, meet the multiple of the next digit.
    const int bits = static_cast<int>(CurveParams::BitLength(curve.n));
    for (int i = 1; i <= 3; ++i) {
      if (bits + i <= 8 * static_cast<int>(curve.n.size())) {
        scalars.push_back(BigInteger::PowerOfTwo(bits + i).Subtract(n));
      }
    }
    for (const BigInteger& k : scalars) {
      SCOPED_TRACE(static_cast<int>(id));
      SCOPED_TRACE(test::ToHex(k.ToBytes()));
      const ByteString bytes = ScalarOf(k, curve.n.size());
      const auto expected = arithmetic->ScalarMultiplyBase(bytes);
      EXPECT_TRUE(SamePoint(arithmetic->ScalarMultiply(bytes, base), expected));
      EXPECT_TRUE(SamePoint(arithmetic->DoubleScalarMultiply({}, bytes, base), expected));
      EXPECT_EQ(expected.has_value(), !k.Remainder(n).IsZero());
    }
  }
}

}  // namespace
}  // namespace vellumark
