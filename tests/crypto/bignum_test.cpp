/*
 * Compares BigInteger, FixedBigInt and Montgomery with Python's own integers, and checks limits,
 * errors and prime search with fixed cases. The Python scripts are string constants that print a
 * case per line, mostly in hexadecimal, and the tests read the fields back in the order of the
 * script's print, so the two must change together. Reading simply stops at the first field that
 * does not parse, which is why those loops are followed by a check of the count. The Montgomery
 * tests run their cases with CPU features visible and then hidden, and build the ring after the
 * switch so that its setup is covered as well.
 */
#include <set>
#include <sstream>

#include "crypto/bignum/big_integer.h"
#include "crypto/bignum/fixed_big_int.h"
#include "crypto/bignum/montgomery.h"
#include "crypto/errors.h"
#include "crypto/random/random_source.h"
#include "platform/cpu_features.h"
#include "support/expect.h"
#include "support/vectors.h"

namespace vellumark {
namespace {

using test::FromHex;

// The bool counts as 0 or 1 in substr, so "-1f" becomes "1f" with the sign passed separately.
BigInteger Parse(std::string_view hex) {
  const bool negative = hex.starts_with('-');
  return BigInteger::FromText(hex.substr(negative), 16, negative);
}

/// Words of all ones, all zeros and a lone top bit provoke the rare carries and corrections; the
/// first pair is one for which long division has to add the divisor back.
constexpr std::string_view kPythonCases = R"(
import math, random
random.seed(1)
def number():
    edges = [0, 0, 1, 2**63, 2**63 - 1, 2**64 - 1, 2**64 - 2]
    words = [random.choice(edges + [random.getrandbits(64)] * 2) for _ in range(random.randrange(7))]
    return sum(w << 64 * i for i, w in enumerate(words)) * random.choice([1, 1, -1])
pairs = [(2**191 + 3, 2**189 + 1)] + [(number(), number()) for _ in range(1500)]
for a, b in pairs:
    m, e, shift = abs(b) or 1, abs(number()), random.randrange(200)
    quotient = abs(a) // m * (1 if (a < 0) == (b < 0) else -1) if b else 0
    inverse = pow(a, -1, m) if math.gcd(a, m) == 1 else -1
    values = [a, b, m, e, shift, a + b, a - b, a * b, quotient, a - quotient * b if b else 0, a % m,
              a << shift, a >> shift, pow(a, e, m), inverse, math.gcd(a, m)]
    signed = a.to_bytes((a if a >= 0 else ~a).bit_length() // 8 + 1, 'big', signed=True)
    print(*('%x' % v for v in values), a, signed.hex(), a >> shift & 1)
)";

// Fields as Python prints them: hexadecimal with a leading minus, except decimal, signed_bytes and
// bit. The quotient is cut toward zero and the remainder takes the sign of a, while the residue
// lies in 0 to m - 1: for a = -7 and b = 2 they are -3, -1 and 1. m is the absolute value of b, or
// 1 where b is 0; quotient and remainder are then 0, which Divide and Remainder must return too.
struct ArithmeticCase {
  std::string a, b, m, e, shift, sum, difference, product, quotient, remainder, residue, left,
      right, power, inverse, gcd, decimal, signed_bytes;
  bool bit = false;
};

std::vector<ArithmeticCase> ArithmeticCases() {
  std::istringstream in(test::TempDir().Python(kPythonCases));
  std::vector<ArithmeticCase> cases;
  for (ArithmeticCase c; in >> c.a >> c.b >> c.m >> c.e >> c.shift >> c.sum >> c.difference >>
                         c.product >> c.quotient >> c.remainder >> c.residue >> c.left >> c.right >>
                         c.power >> c.inverse >> c.gcd >> c.decimal >> c.signed_bytes >> c.bit;) {
    cases.push_back(c);
  }
  // The fixed pair at the head of the script's list and 1500 random ones.
  EXPECT_EQ(cases.size(), 1501u);
  return cases;
}

TEST(BigInteger, AgreesWithPython) {
  for (const ArithmeticCase& c : ArithmeticCases()) {
    SCOPED_TRACE(c.a + " " + c.b);
    const BigInteger a = Parse(c.a), b = Parse(c.b), m = Parse(c.m);
    const int shift = std::stoi(c.shift, nullptr, 16);
    EXPECT_EQ(a.ToText(), c.decimal);
    // The shortest two's complement form, high byte first, with room for the sign: 128 takes two
    // bytes, 0080, because 80 alone means -128.
    EXPECT_EQ(a.ToBytes(), FromHex(c.signed_bytes));
    EXPECT_EQ(BigInteger::FromSignedBytes(FromHex(c.signed_bytes)).ToText(16), c.a);
    // Negative numbers are read as two's complement without end, so a bit above the top word of
    // one is 1.
    EXPECT_EQ(a.TestBit(shift), c.bit);
    EXPECT_EQ(a.CompareTo(b), Parse(c.difference).sign());
    EXPECT_EQ(a.Add(b).ToText(16), c.sum);
    EXPECT_EQ(a.Subtract(b).ToText(16), c.difference);
    EXPECT_EQ(a.Multiply(b).ToText(16), c.product);
    EXPECT_EQ(a.Divide(b).ToText(16), c.quotient);
    EXPECT_EQ(a.Remainder(b).ToText(16), c.remainder);
    EXPECT_EQ(a.ShiftLeft(shift).ToText(16), c.left);
    // Shifting right rounds down rather than toward zero: -5 by one place gives -3, unlike a
    // division by 2.
    EXPECT_EQ(a.ShiftRight(shift).ToText(16), c.right);

    BigInteger result;
    EXPECT_OK(a.Mod(m, result));
    EXPECT_EQ(result.ToText(16), c.residue);
    EXPECT_OK(a.ModPow(Parse(c.e), m, result));
    EXPECT_EQ(result.ToText(16), c.power);
    // -1 can stand for a missing inverse because a real one lies in 0 to m - 1. For m = 1 Python
    // gives 0, and so must ModInverse.
    EXPECT_EQ(a.ModInverse(m, result).ok() ? result.ToText(16) : "-1", c.inverse);
  }
}

/// Odd moduli of the lengths that keys have, and of 31 words, whose bits fill limbs of 62 exactly:
/// random ones of full and of shorter length, all ones, a lone top bit and one, and a multiple of
/// 3 * 5 for numbers without an inverse. Beside random numbers, the smallest and largest, powers of
/// two, numbers above m or below zero (which are reduced first) and multiples of a factor of m.
constexpr std::string_view kInverseCases = R"(
import math, random
random.seed(2)
for words in [1, 2, 4, 16, 31, 32, 48]:
    bits = 64 * words
    moduli = [random.getrandbits(bits) | 1 << bits - 1 | 1 for _ in range(4)]
    moduli += [random.getrandbits(bits - random.randrange(1, 64)) | 3 for _ in range(2)]
    moduli += [2**bits - 1, 2**(bits - 1) + 1, 15 * (random.getrandbits(bits - 4) | 1)]
    if words == 1: moduli += [3, 5, 2**61 - 1]
    for m in moduli:
        values = [0, 1, 2, m - 1, m - 2, m + 1, -1, 2**(m.bit_length() - 1), 3, 5 * 2**100, 3 * m - 7]
        values += [random.randrange(m) for _ in range(4)] + [random.getrandbits(2 * bits)]
        for a in values:
            print('%x' % m, '%x' % a if a >= 0 else '-%x' % -a,
                  '%x' % pow(a, -1, m) if math.gcd(a, m) == 1 else '-1')
)";

TEST(BigInteger, InvertsModuloOddNumbersOfEveryKeyLength) {
  std::istringstream in(test::TempDir().Python(kInverseCases));
  size_t count = 0, without = 0;
  for (std::string m, a, inverse; in >> m >> a >> inverse; ++count) {
    SCOPED_TRACE(a + " modulo " + m);
    BigInteger result;
    const Status status = Parse(a).ModInverse(Parse(m), result);
    EXPECT_EQ(status.ok() ? result.ToText(16) : "-1", inverse);
    EXPECT_TRUE(status.ok() || status == error::kNoInverse);
    without += inverse == "-1";
  }
  // Seven lengths with nine moduli of 16 values make 1008 cases, and the three extra one-word
  // moduli add 48.
  EXPECT_EQ(count, 7 * 9 * 16 + 3 * 16u);
  // Zero, and 3 and 5 * 2^100 modulo 15 k, besides what the random moduli share.
  EXPECT_GE(without, 7 * 9 + 7 * 2u);
}

TEST(BigInteger, TakesNegativeExponentsAndRefusesBadModuli) {
  BigInteger result;
  EXPECT_OK(BigInteger(3).ModPow(BigInteger(-1), BigInteger(7), result));
  EXPECT_EQ(result.LongValue(), 5);
  EXPECT_OK(BigInteger(-2).ModPowBinary(BigInteger(-3), BigInteger(5), result));
  EXPECT_EQ(result.LongValue(), 2);
  // -2^63 is the one power of this size that fits an int64_t, since 2^63 itself is above
  // INT64_MAX.
  EXPECT_OK(BigInteger(-2).Pow(63, result));
  EXPECT_TRUE(result.Equals(BigInteger(INT64_MIN)));
  EXPECT_EQ(result.LongValue(), INT64_MIN);

  EXPECT_EQ(BigInteger(2).Pow(-1, result), error::kNegativeExponent);
  EXPECT_EQ(BigInteger(2).ModPow(BigInteger(-1), BigInteger(4), result), error::kNoInverse);
  // Zero built from two zero bytes must be recognised as zero, just like the default value.
  for (const BigInteger& m :
       {BigInteger(), BigInteger::FromBytes(FromHex("0000")), BigInteger(-5)}) {
    EXPECT_EQ(BigInteger(3).Mod(m, result), error::kModulusNotPositive);
    EXPECT_EQ(BigInteger(3).ModPow(BigInteger(2), m, result), error::kModulusNotPositive);
    EXPECT_EQ(BigInteger(3).ModInverse(m, result), error::kModulusNotPositive);
  }
}

FixedBigInt Fixed(std::string_view hex) {
  const BigInteger big = Parse(hex);
  FixedBigInt value(0);
  // The bytes carry the magnitude alone, so the sign is set afterwards, and zero counts as
  // non-negative.
  EXPECT_OK(FixedBigInt::FromBytes(big.ToUnsignedBytes(), value));
  value.non_negative = big.sign() >= 0;
  return value;
}

// Words are 32 bits with the least significant first, so they are walked from the top down:
// 02030405 and 1 give the bytes 00 00 00 01 02 03 04 05, and the text 102030405. Going through
// BigInteger drops the leading zeros. A negative zero prints as plain 0, so that it matches
// Python.
std::string Hex(const FixedBigInt& value) {
  std::string bytes;
  for (int i = value.count; i-- > 0;) {
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes += static_cast<char>(value.words[i] >> shift);
  }
  const BigInteger big = BigInteger::FromBytes(bytes);
  const std::string text(big.ToText(16).view());
  return !value.non_negative && text != "0" ? "-" + text : text;
}

TEST(FixedBigInt, AgreesWithPython) {
  for (const ArithmeticCase& c : ArithmeticCases()) {
    SCOPED_TRACE(c.a + " " + c.b);
    const FixedBigInt a = Fixed(c.a), b = Fixed(c.b), m = Fixed(c.m);
    const auto expect = [](Status status, const FixedBigInt& value, std::string_view hex) {
      EXPECT_OK(status);
      EXPECT_EQ(Hex(value), hex);
    };
    FixedBigInt out = a;
    expect(FixedBigInt::Add(a, b, out), out, c.sum);
    expect(FixedBigInt::Subtract(a, b, out), out, c.difference);
    expect(FixedBigInt::Multiply(a, b, out), out, c.product);
    out = a;
    expect(FixedBigInt::ShiftLeft(out, std::stoul(c.shift, nullptr, 16)), out, c.left);
    // The remaining functions do not follow Python here: Mod works on the magnitude, as
    // KeepsItsEdgesAndLimits shows with -a, and ExtendedGcd refuses a zero operand.
    if (!a.non_negative || FixedBigInt::IsZero(a)) continue;

    expect(FixedBigInt::Mod(a, m, out), out, c.residue);
    if (!FixedBigInt::IsEven(m)) {
      expect(FixedBigInt::ModExp(a, Fixed(c.e), m, out), out, c.power);
    }
    FixedBigInt gcd(0), inverse(0);
    expect(FixedBigInt::ExtendedGcd(a, m, gcd, inverse), gcd, c.gcd);
    // The coefficient is an inverse only where the gcd is 1. Modulo 1 is left out, where Python's
    // answer is 0.
    if (c.gcd == "1" && c.m != "1") {
      EXPECT_EQ(Hex(inverse), c.inverse);
    }
  }
}

TEST(FixedBigInt, KeepsItsEdgesAndLimits) {
  FixedBigInt x(7);
  ASSERT_OK(FixedBigInt::FromBytes(FromHex("0102030405"), x));
  EXPECT_EQ(x.count, 2);
  EXPECT_EQ(x.words[0], 0x02030405u);
  EXPECT_EQ(x.words[1], 1u);
  // Zero bytes shrink to a single zero word, whereas empty input below leaves no words at all, so
  // code that reads words[0] must look at count first.
  ASSERT_OK(FixedBigInt::FromBytes(std::string(5, '\0'), x));
  EXPECT_EQ(x.count, 1);
  EXPECT_TRUE(FixedBigInt::IsZero(x));
  ASSERT_OK(FixedBigInt::FromBytes("", x));
  EXPECT_EQ(x.count, 0);
  EXPECT_EQ(FixedBigInt::BitLength(x), 0);
  EXPECT_EQ(FixedBigInt().count, 1);
  EXPECT_EQ(FixedBigInt().words[0], 1u);
  EXPECT_TRUE(FixedBigInt::Equals(FixedBigInt::One(), FixedBigInt()));

  FixedBigInt out(0);
  ASSERT_OK(FixedBigInt::Subtract(FixedBigInt(3), FixedBigInt(5), out));
  EXPECT_EQ(Hex(out), "-2");
  FixedBigInt minus_three(3);
  minus_three.non_negative = false;
  ASSERT_OK(FixedBigInt::Add(minus_three, FixedBigInt(5), out));
  EXPECT_EQ(Hex(out), "2");
  FixedBigInt minus_zero(0);
  minus_zero.non_negative = false;
  EXPECT_TRUE(FixedBigInt::Equals(minus_zero, FixedBigInt(0)));

  const auto mod = [&](const std::string& hex, uint32_t m) {
    FixedBigInt r(9);
    EXPECT_OK(FixedBigInt::Mod(Fixed(hex), FixedBigInt(m), r));
    return Hex(r);
  };
  // 2^3 is 1 modulo 7 and 64 = 3 * 21 + 1, so 2^64 leaves 2, and 2^64 + 1 leaves 3.
  EXPECT_EQ(mod("10000000000000001", 7), "3");
  EXPECT_EQ(mod("10000000000000005", 7), "0");
  // The sign is ignored: -10 gives 3, as 10 does, and not the residue 4. A caller with a negative
  // number has to correct the result itself.
  EXPECT_EQ(mod("-a", 7), "3");
  EXPECT_EQ(FixedBigInt::Mod(FixedBigInt(4), FixedBigInt(0), out), error::kFixedZeroOperand);

  ASSERT_OK(FixedBigInt::ModExp(FixedBigInt(4), FixedBigInt(13), FixedBigInt(497), out));
  EXPECT_EQ(Hex(out), "1bd");  // 445
  ASSERT_OK(FixedBigInt::ModExp(FixedBigInt(2), FixedBigInt(0), FixedBigInt(7), out));
  EXPECT_EQ(Hex(out), "1");
  // With an even modulus ModExp returns success but leaves the output untouched: 42 stays 2a,
  // where 2^3 modulo 10 would be 8. Callers have to test IsEven first.
  FixedBigInt kept(42);
  ASSERT_OK(FixedBigInt::ModExp(FixedBigInt(2), FixedBigInt(3), FixedBigInt(10), kept));
  EXPECT_EQ(Hex(kept), "2a");

  FixedBigInt gcd(0), coefficient(0);
  // The coefficient belongs to the first operand: 3 * 5 = 2 * 7 + 1, and below 10 * 3 = 7 * 4 + 2.
  ASSERT_OK(FixedBigInt::ExtendedGcd(FixedBigInt(3), FixedBigInt(7), gcd, coefficient));
  EXPECT_EQ(Hex(gcd) + " " + Hex(coefficient), "1 5");
  ASSERT_OK(FixedBigInt::ExtendedGcd(FixedBigInt(10), FixedBigInt(4), gcd, coefficient));
  EXPECT_EQ(Hex(gcd) + " " + Hex(coefficient), "2 3");
  EXPECT_EQ(FixedBigInt::ExtendedGcd(FixedBigInt(0), FixedBigInt(4), gcd, coefficient),
            error::kFixedZeroOperand);

  FixedBigInt one(1);
  FixedBigInt::ShiftRight(one, 1);
  EXPECT_TRUE(FixedBigInt::IsZero(one));
  FixedBigInt wide(0);
  // Shifted by a whole word, these 383 words would need 384. FromBytes accepts that many just
  // below, but ShiftLeft refuses to grow into the last word.
  ASSERT_OK(FixedBigInt::FromBytes(std::string(383 * 4, '\x01'), wide));
  EXPECT_EQ(FixedBigInt::ShiftLeft(wide, 32), error::kFixedOverflow);
  FixedBigInt largest(0);
  ASSERT_OK(FixedBigInt::FromBytes(std::string(384 * 4, '\xff'), largest));
  EXPECT_EQ(FixedBigInt::FromBytes(std::string(384 * 4 + 1, 1), out), error::kFixedOverflow);
  EXPECT_EQ(FixedBigInt::Add(largest, FixedBigInt(1), out), error::kFixedOverflow);
  EXPECT_EQ(FixedBigInt::Multiply(largest, largest, out), error::kFixedOverflow);
  EXPECT_EQ(FixedBigInt::ShiftLeftOne(largest), error::kFixedOverflow);
  // Bits are numbered from 0, so 32 * 384 is the first one past the last word.
  EXPECT_EQ(FixedBigInt::SetBit(out, 32 * 384, true), error::kFixedOverflow);

  // A count may include zero words at the top. BitLength must look past them: 5 is 101 in binary,
  // so the answer is 3 and not something above 32.
  FixedBigInt sparse(5);
  sparse.count = 2;
  sparse.words[1] = 0;
  EXPECT_EQ(FixedBigInt::BitLength(sparse), 3);
  // Bit 70 is bit 6 of word 2, so the count has to grow to 3. Counted from one, the same bit is
  // number 71.
  ASSERT_OK(FixedBigInt::SetBit(sparse, 70, true));
  EXPECT_EQ(sparse.count, 3);
  EXPECT_TRUE(FixedBigInt::TestBitOneBased(sparse, 71));
  EXPECT_FALSE(FixedBigInt::TestBit(sparse, -1));

  // At full width, -1 squared is 1 modulo the largest value.
  FixedBigInt odd = largest;
  ASSERT_OK(FixedBigInt::Subtract(largest, FixedBigInt(1), out));
  EXPECT_EQ(FixedBigInt::ModExp(out, FixedBigInt(2), odd, out), error::kFixedOverflow);
  ASSERT_OK(FixedBigInt::Random(out, 101, RandomSource::Shared()));
  EXPECT_EQ(out.count, 101);
}

TEST(Primes, PassWycheproof) {
  REQUIRE_TEST_DATA();
  for (const auto& v : test::ReadWycheproof("primality_test.json")) {
    const BigInteger n = BigInteger::FromSignedBytes(v.Bytes("value"));
    // The test serves key generation, which has no use for the one even prime.
    const bool expected = v.Text("result") == "valid" && !n.Equals(BigInteger(2));
    bool prime = false;
    // A probabilistic test does not reject a true prime, so 1 is enough there; a composite can
    // slip past a weak test, so the others get 40.
    ASSERT_OK(n.TestProbablePrime(expected ? 1 : 40, RandomSource::Shared(), prime));
    EXPECT_EQ(prime, expected) << v.where;
  }
}

TEST(Primes, AreFoundInTheirResidueClass) {
  const struct {
    // A prime of 0 means that none is to be found, as for 2 modulo 4, where the candidates are
    // even. The lower bound belongs to the range (7 from 7), and 2 is passed over (3 from 0). The
    // last row has to cross 71 composites, from 31398 to 31468.
    int min, max, equiv, mod, prime;
  } kCases[] = {{90, 200, 0, 1, 97}, {90, 200, 1, 4, 97}, {90, 200, 3, 4, 103},
                {10, 100, 2, 3, 11}, {0, 100, 0, 1, 3},   {7, 100, 0, 1, 7},
                {90, 96, 0, 1, 0},   {10, 1000, 2, 4, 0}, {31398, 40000, 0, 1, 31469}};
  for (const auto& c : kCases) {
    BigInteger prime;
    const Status status =
        BigInteger::FindFirstPrime(BigInteger(c.min), BigInteger(c.max), BigInteger(c.equiv),
                                   BigInteger(c.mod), RandomSource::Shared(), prime);
    EXPECT_EQ(status.ok() ? prime.LongValue() : 0, c.prime) << c.min;
  }
}

TEST(Primes, AreDrawnFromTheWholeRange) {
  // The status is dropped because a failed search leaves prime at its initial zero, which the
  // caller can tell from a real result.
  const auto draw = [](int min, int max) {
    BigInteger prime;
    BigInteger::GenerateRandomPrime(BigInteger(min), BigInteger(max), BigInteger::Zero(),
                                    BigInteger::One(), RandomSource::Shared(), prime)
        .Ignore();
    return prime.LongValue();
  };
  std::set<int64_t> seen;
  for (int i = 0; i < 400 && seen.size() < 3; ++i) seen.insert(draw(16, 24));
  EXPECT_EQ(seen, (std::set<int64_t>{17, 19, 23}));
  EXPECT_EQ(draw(24, 28), 0);

  // The top bit must be set, so the length is exact, also on either side of a 64-bit word.
  for (const int bits : {1, 63, 64, 65}) {
    BigInteger value;
    ASSERT_OK(BigInteger::RandomBits(bits, RandomSource::Shared(), value));
    EXPECT_EQ(value.BitLength(), bits);
  }
}

/// Moduli of the lengths that the word kernels take and of others, with words of all ones and
/// lone top bits; bases up to m - 1, and exponents with zero words at the top.
constexpr std::string_view kMontgomeryCases = R"(
import random
random.seed(2)
edges = [0, 1, 2**63, 2**64 - 1, 2**64 - 2]
def words(count):
    return sum(random.choice(edges + [random.getrandbits(64)] * 3) << 64 * i for i in range(count))
for n in [1, 3, 4, 5, 8, 12, 16, 20, 24, 32, 48, 64]:
    for _ in range(6):
        m = words(n) | 1 | 1 << 64 * n - 1 - random.choice([0, 0, 5])
        if random.random() < 0.2: m = 2**(64 * n) - 1
        a, b = random.choice([0, 1, m - 1, random.randrange(m)]), random.randrange(m)
        e = words(random.randrange(1, n + 2)) >> random.randrange(70)
        print('%x %x %x %x %x %x %x' % (m, a, b, e, a * b % m, pow(a, e, m), pow(2, e, m)))
)";

TEST(Montgomery, AgreesWithPythonOnEveryPath) {
  std::istringstream in(test::TempDir().Python(kMontgomeryCases));
  int count = 0;
  for (std::string m, a, b, e, product, power, power_of_two;
       in >> m >> a >> b >> e >> product >> power >> power_of_two;) {
    SCOPED_TRACE(m);
    ++count;
    const BigInteger modulus = Parse(m);
    const BigInteger exponent = Parse(e);
    for (const bool portable : {false, true}) {
      platform::HideCpuFeaturesForTesting(portable);
      // Both ways of building a ring must give the same residues, so the checks are shared.
      for (const Montgomery& ring :
           {Montgomery(modulus), Montgomery::ForSecretModulus(modulus.words())}) {
        // Multiply and the powers that take x work on residues in Montgomery form. Enter brings a
        // number into it, and Leave has to take the result back before it can be compared with
        // Python's.
        const WordArray x = ring.Enter(Parse(a).words());
        const WordArray y = ring.Enter(Parse(b).words());
        const auto text = [](const WordArray& words) { return BigInteger(words).ToText(16); };
        EXPECT_EQ(text(ring.Leave(ring.Multiply(x, y))), product) << portable;
        EXPECT_EQ(text(ring.Leave(ring.Pow(x, exponent.words()))), power) << portable;
        EXPECT_EQ(text(ring.Leave(ring.PowPublic(x, exponent.words()))), power) << portable;
        EXPECT_EQ(text(ring.Leave(ring.PowOfTwo(exponent.words()))), power_of_two) << portable;
      }
    }
    platform::HideCpuFeaturesForTesting(false);
  }
  EXPECT_EQ(count, 72);
}

/// Residues that make the most carries, squared once (PowPublic with the exponent 2): m - 1 where
/// m is all ones, words of all ones beside lone top bits, and random ones, for moduli of the
/// lengths whose squares take the rows, the windows and the 16-word cross products.
constexpr std::string_view kSquareCases = R"(
import random
random.seed(4)
for n in [4, 8, 12, 16, 24, 32]:
    r = 1 << 64 * n
    for m in [r - 1, r // 2 + 1, random.getrandbits(64 * n) | 1 | r // 2, random.getrandbits(64 * n - 3) | 1]:
        ones = sum((2**64 - 1 if i % 3 else 2**63) << 64 * i for i in range(n)) % m
        for x in [m - 1, m - 2, ones, (r // 2 - 1) % m, random.randrange(m)]:
            print('%x %x %x' % (m, x, x * x * pow(r, -1, m) % m))
)";

TEST(Montgomery, SquaresEdgeResiduesAsPythonDoes) {
  std::istringstream in(test::TempDir().Python(kSquareCases));
  int count = 0;
  for (std::string m, x, square; in >> m >> x >> square;) {
    SCOPED_TRACE(m + " " + x);
    ++count;
    const BigInteger modulus = Parse(m);
    // The residue must be as long as the modulus. Words run from the least significant, so copying
    // to the front leaves zeros at the top of a shorter value. Enter is not called: x is taken as
    // already in Montgomery form, so its square comes out as x * x / R modulo m, with R = 2^(64
    // n), which is what the script prints.
    WordArray residue(modulus.words().size());
    const BigInteger value = Parse(x);
    std::copy(value.words().begin(), value.words().end(), residue.begin());
    constexpr Word kTwo[] = {2};
    for (const bool portable : {false, true}) {
      platform::HideCpuFeaturesForTesting(portable);
      const Montgomery ring = Montgomery::ForSecretModulus(modulus.words());
      EXPECT_EQ(BigInteger(ring.PowPublic(residue, kTwo)).ToText(16), square) << portable;
    }
    platform::HideCpuFeaturesForTesting(false);
  }
  // Six lengths, four moduli and five residues.
  EXPECT_EQ(count, 120);
}

/// Tables of a base's powers as PowFromTable reads them, for moduli of the kernels' lengths and of
/// others, with exponents of 0, of all ones and of a top bit set, up to the reach of the rows.
constexpr std::string_view kTableCases = R"(
import random
random.seed(3)
for n in [1, 4, 5, 32]:
    for bits in [1, 4, 15, 16, 17, 64, 65, 225]:
        m = random.getrandbits(64 * n) | 1 | 1 << 64 * n - 1
        b = random.randrange(2, m)
        r = 1 << 64 * n
        table = [pow(b, d << 16 * k, m) * r % m for k in range(-(-bits // 16)) for d in range(16)]
        for e in [0, 2**bits - 1, random.getrandbits(bits) | 1 << bits - 1]:
            print('%x %d %x %x' % (m, bits, e, pow(b, e, m)), *('%x' % t for t in table))
)";

TEST(Montgomery, PowFromTableAgreesWithPythonOnEveryPath) {
  std::istringstream lines(test::TempDir().Python(kTableCases));
  int count = 0;
  // Read by line because the table's length varies: 16 entries for every 16 bits of exponent or
  // part of them, so 17 bits take 32 entries.
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string m, e, power;
    size_t bits = 0;
    in >> m >> bits >> e >> power;
    SCOPED_TRACE(m + " " + e);
    ++count;
    const BigInteger modulus = Parse(m);
    const size_t n = modulus.words().size();
    // One flat array of n-word entries in Montgomery form. Entry 16 * k + d holds the base to the
    // power d * 2^(16 k), with d from 0 to 15.
    WordArray table;
    for (std::string entry; in >> entry;) {
      const BigInteger residue = Parse(entry);
      // Growing by n zero words first pads an entry with fewer words at its top. The iterator to
      // the end is taken after the resize, which may move the array.
      table.resize(table.size() + n);
      std::copy(residue.words().begin(), residue.words().end(), table.end() - n);
    }
    for (const bool portable : {false, true}) {
      platform::HideCpuFeaturesForTesting(portable);
      const Montgomery ring(modulus);
      const WordArray result = ring.PowFromTable(table, Parse(e).words(), bits);
      EXPECT_EQ(BigInteger(ring.Leave(result)).ToText(16), power) << portable;
    }
    platform::HideCpuFeaturesForTesting(false);
  }
  // Four lengths, eight exponent sizes and three exponents.
  EXPECT_EQ(count, 96);
}

}  // namespace
}  // namespace vellumark
