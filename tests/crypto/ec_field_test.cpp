#include <random>

#include "crypto/bignum/big_integer.h"
#include "crypto/ec/divstep_inverse.h"
#include "crypto/ec/ec_arithmetic.h"
#include "crypto/ec/ec_key.h"
#include "crypto/ec/p256_field.h"
#include "crypto/ec/prime_field.h"
#include "platform/cpu_features.h"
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
    EXPECT_TRUE(same(f.Half(a), (x.IsOdd() ? x.Add(p) : x).ShiftRight(1)));
    if (!x.IsZero()) {
      EXPECT_TRUE(same(f.Mul(a, f.Invert(a)), BigInteger::One()));
      if constexpr (requires { f.InvertPublic(a); }) {
        EXPECT_TRUE(same(f.Mul(a, f.InvertPublic(a)), BigInteger::One()));
      }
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
#ifdef VM_X86_KERNELS
  if (platform::GetCpuFeatures().multiply_carry) {
    ExpectArithmeticOf(P256MultiplyCarryField(), BigInteger::FromBytes(P256Field::kPrime));
  }
#endif
  ExpectArithmeticOf(P256OrderField(), BigInteger::FromBytes(P256OrderField::kOrder));
}

/// The integer of raw limbs, least significant first.
template <size_t N>
BigInteger FromLimbs(const std::array<uint64_t, N>& limbs) {
  return BigInteger(WordArray(limbs.begin(), limbs.end()));
}

std::array<uint64_t, 4> ToLimbs(const BigInteger& value) {
  return {value.GetWord(0), value.GetWord(1), value.GetWord(2), value.GetWord(3)};
}

/// Limbs below the modulus built from words that the carry chains treat apart: all ones, the
/// halves of a word, and the modulus's own words less or more one.
std::vector<std::array<uint64_t, 4>> EdgeLimbs(const BigInteger& modulus) {
  const std::array<uint64_t, 4> top = ToLimbs(modulus);
  std::vector<std::array<uint64_t, 4>> values;
  const auto add = [&](const std::array<uint64_t, 4>& limbs) {
    if (FromLimbs(limbs).CompareTo(modulus) < 0) values.push_back(limbs);
  };
  const uint64_t words[] = {0, 1, 0xFFFFFFFF, 0xFFFFFFFF00000000, 0xFFFFFFFFFFFFFFFF};
  for (const uint64_t low : words) {
    for (const uint64_t middle : words) {
      for (const uint64_t high : {uint64_t{0}, top[3] - 1, top[3]})
        add({low, middle, middle, high});
      add({low, ~uint64_t{0}, ~uint64_t{0}, top[3] - 1});
      add({middle, low, ~uint64_t{0}, ~uint64_t{0} >> 1});
    }
  }
  // p - 1 and p - 2.
  add({top[0] - 1, top[1], top[2], top[3]});
  add({top[0] - 2, top[1], top[2], top[3]});
  return values;
}

/// Products and sums of limbs at the edges of their carries against BigInteger: for raw limbs a
/// and b, Mul gives the Montgomery product a b / 2^256 modulo the prime, Add and Sub their sum and
/// difference reduced once, whichever land on the modulus or run past 2^256 on the way.
template <typename Field>
void ExpectEdgesOf(const Field& f, const BigInteger& modulus) {
  const auto reduce = [&](const BigInteger& value) {
    BigInteger reduced;
    EXPECT_TRUE(value.Mod(modulus, reduced).ok());
    return reduced;
  };
  const std::vector<std::array<uint64_t, 4>> values = EdgeLimbs(modulus);
  ASSERT_GT(values.size(), 50u);
  for (const auto& a : values) {
    const BigInteger x = FromLimbs(a);
    const auto check = [&](const std::array<uint64_t, 4>& result, const BigInteger& expected,
                           const char* what) {
      const BigInteger got = FromLimbs(result);
      EXPECT_LT(got.CompareTo(modulus), 0) << what;
      EXPECT_TRUE(got.Equals(expected)) << what;
    };
    for (const auto& b : values) {
      const BigInteger y = FromLimbs(b);
      SCOPED_TRACE(test::ToHex(x.ToBytes()) + " and " + test::ToHex(y.ToBytes()));
      // The product times 2^256 is x y modulo the prime.
      const BigInteger product = FromLimbs(f.Mul(a, b));
      EXPECT_TRUE(reduce(product.ShiftLeft(256)).Equals(reduce(x.Multiply(y)))) << "Mul";
      EXPECT_LT(product.CompareTo(modulus), 0) << "Mul";
      check(f.Add(a, b), reduce(x.Add(y)), "Add");
      check(f.Sub(a, b), reduce(x.Subtract(y)), "Sub");
    }
    const BigInteger square = FromLimbs(f.Square(a));
    EXPECT_TRUE(reduce(square.ShiftLeft(256)).Equals(reduce(x.Square()))) << "Square";
  }
  // The modulus and 2^256 - 1 as bytes: reduced by FromBytes, refused by FromCanonicalBytes.
  for (const BigInteger& outside :
       {modulus, BigInteger::PowerOfTwo(256).Subtract(BigInteger::One())}) {
    EXPECT_FALSE(f.FromCanonicalBytes(outside.ToBytes()));
    EXPECT_TRUE(
        BigInteger::FromBytes(f.ToBytes(f.FromBytes(outside.ToBytes()))).Equals(reduce(outside)));
  }
}

TEST(PrimeFields, TheP256FieldsAgreeWithBigIntegerAtTheEdgesOfTheirCarries) {
  ExpectEdgesOf(P256Field(), BigInteger::FromBytes(P256Field::kPrime));
#ifdef VM_X86_KERNELS
  if (platform::GetCpuFeatures().multiply_carry) {
    ExpectEdgesOf(P256MultiplyCarryField(), BigInteger::FromBytes(P256Field::kPrime));
  }
#endif
  ExpectEdgesOf(P256OrderField(), BigInteger::FromBytes(P256OrderField::kOrder));
}

/// Values below m whose words and 62-bit limbs sit at the edges of their carries, with random ones.
std::vector<BigInteger> InverseOperands(const BigInteger& m) {
  const BigInteger one = BigInteger::One();
  std::vector<BigInteger> values = {one, BigInteger(int64_t{2}), m.Subtract(one),
                                    m.Subtract(BigInteger(int64_t{2})), m.Add(one).ShiftRight(1)};
  for (const int bits : {61, 62, 63, 64, 124, 128, 186, 192, 248, 255}) {
    values.push_back(BigInteger::PowerOfTwo(bits));
    values.push_back(BigInteger::PowerOfTwo(bits).Subtract(one));
  }
  std::mt19937_64 random(11);
  for (int i = 0; i < 40; ++i) {
    std::array<uint64_t, 4> words;
    for (uint64_t& word : words) word = random();
    values.push_back(FromLimbs(words));
  }
  std::vector<BigInteger> below;
  for (const BigInteger& value : values) {
    BigInteger reduced;
    EXPECT_TRUE(value.Mod(m, reduced).ok());
    if (!reduced.IsZero()) below.push_back(reduced);
  }
  return below;
}

// The steps run on the low words of f and g and keep the numbers in signed limbs of 62 bits
// between batches, so moduli of other shapes than n's, small ones among them, must all give the
// inverse that BigInteger gives, on the constant-time path and the public one alike.
TEST(DivstepInverse, AgreesWithBigIntegerForOddModuli) {
  const BigInteger two_256 = BigInteger::PowerOfTwo(256);
  const BigInteger moduli[] = {BigInteger::FromBytes(P256OrderField::kOrder),
                               BigInteger::FromBytes(P256Field::kPrime),
                               two_256.Subtract(BigInteger(int64_t{189})),
                               BigInteger::PowerOfTwo(255).Subtract(BigInteger(int64_t{19})),
                               BigInteger::PowerOfTwo(64).Subtract(BigInteger(int64_t{59})),
                               BigInteger(int64_t{3})};
  for (const BigInteger& m : moduli) {
    SCOPED_TRACE(test::ToHex(m.ToBytes()));
    const DivstepInverse inverse(ToLimbs(m));
    const auto check = [&](const DivstepInverse::Result& result, const BigInteger& expected) {
      const BigInteger got = FromLimbs(result);
      EXPECT_LT(got.CompareTo(BigInteger::PowerOfTwo(262)), 0);
      BigInteger reduced;
      EXPECT_TRUE(got.Mod(m, reduced).ok());
      EXPECT_TRUE(reduced.Equals(expected)) << test::ToHex(reduced.ToBytes());
    };
    for (const BigInteger& a : InverseOperands(m)) {
      SCOPED_TRACE(test::ToHex(a.ToBytes()));
      BigInteger expected;
      ASSERT_TRUE(a.ModInverse(m, expected).ok());
      check(inverse.Invert(ToLimbs(a)), expected);
      check(inverse.InvertPublic(ToLimbs(a)), expected);
    }
    check(inverse.Invert({}), BigInteger::Zero());
    check(inverse.InvertPublic({}), BigInteger::Zero());
  }
}

// The scalars read and write bytes on their own products: as the generic field does, whatever the
// length, the leading zeros, or a value at or above n.
TEST(PrimeFields, TheP256ScalarsConvertAsTheGenericFieldDoes) {
  const P256OrderField f;
  const PrimeField<4> generic(P256OrderField::kOrder);
  const BigInteger n = BigInteger::FromBytes(P256OrderField::kOrder);
  const BigInteger one = BigInteger::One();
  const ByteString zero(1, '\0');
  const ByteString inputs[] = {
      ByteString(),
      ByteString("\x07"),
      n.Subtract(one).ToBytes(),
      Concat(zero, zero, n.Subtract(one).ToBytes()),
      n.ToBytes(),
      BigInteger::PowerOfTwo(256).Subtract(one).ToBytes(),
      Concat("\x01", n.Subtract(one).ToBytes()),
      ByteString(std::string(64, '\xA5')),
  };
  for (const ByteString& bytes : inputs) {
    SCOPED_TRACE(test::ToHex(bytes));
    EXPECT_EQ(f.FromBytes(bytes), generic.FromBytes(bytes));
    EXPECT_EQ(f.FromCanonicalBytes(bytes), generic.FromCanonicalBytes(bytes));
    EXPECT_EQ(f.ToBytes(f.FromBytes(bytes)), generic.ToBytes(generic.FromBytes(bytes)));
  }
}

// Both inverses of the scalars, in and out of Montgomery form, are the fully reduced inverse.
TEST(DivstepInverse, InvertsTheP256Scalars) {
  const P256OrderField f;
  const BigInteger n = BigInteger::FromBytes(P256OrderField::kOrder);
  for (const BigInteger& a : InverseOperands(n)) {
    SCOPED_TRACE(test::ToHex(a.ToBytes()));
    BigInteger expected;
    ASSERT_TRUE(a.ModInverse(n, expected).ok());
    const auto element = f.FromBytes(a.ToBytes());
    EXPECT_EQ(f.ToBytes(f.Invert(element)), expected.ToUnsignedBytes(32));
    EXPECT_EQ(f.ToBytes(f.InvertPublic(element)), expected.ToUnsignedBytes(32));
  }
  EXPECT_TRUE(P256OrderField::IsZero(f.InvertPublic({})));
}

}  // namespace
}  // namespace vellumark

namespace vellumark {
namespace {

/// k as the big-endian bytes of the order's length.
/// The scalar as the order's length of bytes, as a key holds it: a longer one would go to the
/// multiplication of any point rather than to the base point's table.
ByteString ScalarOf(const BigInteger& k, size_t size) { return k.ToUnsignedBytes(size); }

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
    // A copy of the parameters gets arithmetic of its own: for P-256 here on the portable code,
    // where the curve's shared one may take the processor's kernels.
    platform::HideCpuFeaturesForTesting(true);
    const CurveParams copy = curve;
    const auto portable = id == CurveId::kSecp256r1 ? EcArithmetic::For(copy) : nullptr;
    platform::HideCpuFeaturesForTesting(false);
    const BigInteger n = BigInteger::FromBytes(curve.n);
    const EcPoint base{curve.gx, curve.gy};
    std::vector<BigInteger> scalars;
    for (int64_t i = 0; i <= 40; ++i) {
      scalars.emplace_back(i);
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
      if (portable) {
        EXPECT_TRUE(SamePoint(portable->ScalarMultiplyBase(bytes), expected));
        EXPECT_TRUE(SamePoint(portable->ScalarMultiply(bytes, base), expected));
        EXPECT_TRUE(SamePoint(portable->DoubleScalarMultiply({}, bytes, base), expected));
      }
      EXPECT_EQ(expected.has_value(), !k.Remainder(n).IsZero());
    }
  }
}

// The base-point table is read by a vector kernel where the processor has one and by masks
// otherwise. Scalars j (1 + 2^7 + 2^14 + ...) put the digit j in every row for j below 64, and
// -64 or j - 128 with a carry above, so that each entry of each row is read, with either sign; the
// multiplication for verifying, which reads no table, gives the expected points. The two curves
// have points of the two sizes that the vector kernel takes.
TEST(PrimeCurves, ReadEveryEntryOfTheBaseTableOnBothPaths) {
  for (const CurveId id : {CurveId::kSecp256r1, CurveId::kSecp384r1}) {
    EcKey key;
    key.curve_id = id;
    const CurveParams& curve = *key.GetCurveParams();
    const auto arithmetic = EcArithmetic::For(curve);
    const EcPoint base{curve.gx, curve.gy};
    const size_t bits = 8 * curve.n.size();
    BigInteger rows = BigInteger::Zero();
    for (size_t i = 0; i < bits; i += 7) rows = rows.Add(BigInteger::PowerOfTwo(i));
    std::vector<BigInteger> scalars = {BigInteger::PowerOfTwo(bits).Subtract(BigInteger::One())};
    for (const int64_t j : {int64_t{100}, int64_t{127}}) {
      scalars.push_back(rows.Multiply(BigInteger(j)).Remainder(BigInteger::PowerOfTwo(bits)));
    }
    for (int64_t j = 1; j <= 64; ++j) {
      scalars.push_back(rows.Multiply(BigInteger(j)).Remainder(BigInteger::PowerOfTwo(bits)));
    }
    for (const BigInteger& k : scalars) {
      SCOPED_TRACE(static_cast<int>(id));
      SCOPED_TRACE(test::ToHex(k.ToBytes()));
      const ByteString bytes = ScalarOf(k, curve.n.size());
      const auto expected = arithmetic->DoubleScalarMultiply({}, bytes, base);
      EXPECT_TRUE(SamePoint(arithmetic->ScalarMultiplyBase(bytes), expected));
      platform::HideCpuFeaturesForTesting(true);
      EXPECT_TRUE(SamePoint(arithmetic->ScalarMultiplyBase(bytes), expected));
      platform::HideCpuFeaturesForTesting(false);
    }
  }
}

}  // namespace
}  // namespace vellumark
