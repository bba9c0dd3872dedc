// Holds the point arithmetic of the prime curves (complete projective formulas, fixed windows,
// base-point tables) against affine double-and-add written here with BigInteger.

#include <optional>
#include <vector>

#include "crypto/bignum/big_integer.h"
#include "crypto/ec/ec_arithmetic.h"
#include "crypto/ec/ec_key.h"
#include "fuzzer.h"

namespace vellumark {
namespace {

/// y^2 = x^3 + ax + b over the prime p; nullopt is the point at infinity.
class AffineCurve {
 public:
  using Point = std::optional<std::pair<BigInteger, BigInteger>>;

  explicit AffineCurve(const CurveParams& params)
      : p_(BigInteger::FromBytes(params.p)), a_(BigInteger::FromBytes(params.a)) {}

  // The textbook chord and tangent rule. Coordinates must lie in 0 to p - 1, since equal x values
  // are compared as plain integers; the results are reduced to keep that so.
  Point Add(const Point& left, const Point& right) const {
    if (!left) return right;
    if (!right) return left;
    const auto& [x1, y1] = *left;
    const auto& [x2, y2] = *right;
    BigInteger slope;
    if (x1.Equals(x2)) {
      // Opposite points have no finite sum. This also catches doubling a point with y = 0, where
      // the tangent's denominator would be zero.
      if (Reduce(y1.Add(y2)).IsZero()) return std::nullopt;
      // Both points are now the same, so the tangent is used. With p = 17 and a = 2, doubling (5,
      // 1) gives slope 77 / 2 = 13 and the point (6, 3).
      slope = Divide(x1.Square().Multiply(BigInteger(3)).Add(a_), y1.ShiftLeft(1));
    } else {
      slope = Divide(y2.Subtract(y1), x2.Subtract(x1));
    }
    const BigInteger x3 = Reduce(slope.Square().Subtract(x1).Subtract(x2));
    return std::pair{x3, Reduce(slope.Multiply(x1.Subtract(x3)).Subtract(y1))};
  }

  // Doubles for each bit from the top and adds the point for a set one: 5, binary 101, goes
  // through P, 2P and 4P + P. An empty or zero scalar stays at infinity, and the scalar is not
  // reduced by the order.
  Point Multiply(std::string_view scalar, const Point& point) const {
    Point sum;
    for (const uint8_t byte : AsBytes(scalar)) {
      for (int bit = 7; bit >= 0; --bit) {
        sum = Add(sum, sum);
        if (byte >> bit & 1) sum = Add(sum, point);
      }
    }
    return sum;
  }

  Point FromLibrary(const std::optional<EcPoint>& point) const {
    if (!point) return std::nullopt;
    return std::pair{BigInteger::FromBytes(point->x), BigInteger::FromBytes(point->y)};
  }

 private:
  BigInteger Reduce(const BigInteger& value) const {
    BigInteger reduced;
    Require(value.Mod(p_, reduced).ok(), "the prime is positive");
    return reduced;
  }
  BigInteger Divide(const BigInteger& numerator, const BigInteger& denominator) const {
    BigInteger inverse;
    // Differences can be negative, so the denominator is reduced first. Add has already turned
    // away the cases where it would be zero.
    Require(Reduce(denominator).ModInverse(p_, inverse).ok(), "a nonzero element has an inverse");
    return Reduce(numerator.Multiply(inverse));
  }

  BigInteger p_;
  BigInteger a_;
};

bool SamePoint(const AffineCurve::Point& expected, const std::optional<EcPoint>& actual,
               const AffineCurve& curve) {
  const AffineCurve::Point got = curve.FromLibrary(actual);
  // If either side is infinity, both must be; coordinates are read only past this line.
  if (!expected || !got) return !expected && !got;
  return expected->first.Equals(got->first) && expected->second.Equals(got->second);
}

std::vector<CurveId> PrimeCurves() {
  std::vector<CurveId> curves;
  for (int id = 0; id < kCurveCount; ++id) {
    EcKey key;
    key.curve_id = CurveId{id};
    // Raw-key curves are passed over before their parameters are asked for, and a curve without
    // parameters is left out.
    const CurveParams* params = key.IsRawKeyCurve() ? nullptr : key.GetCurveParams();
    if (params && params->field_type == FieldType::kPrime) curves.push_back(key.curve_id);
  }
  return curves;
}

std::string_view TakeScalar(std::string_view& input, size_t limit) {
  if (input.empty()) return {};
  const size_t size =
      std::min<size_t>(static_cast<uint8_t>(input[0]) % (limit + 1), input.size() - 1);
  const std::string_view scalar = input.substr(1, size);
  input.remove_prefix(1 + size);
  return scalar;
}

}  // namespace

void Fuzz(std::string_view input) {
  // Built on the first run and kept for later ones.
  static const std::vector<CurveId> kCurves = PrimeCurves();
  if (input.empty() || kCurves.empty()) return;
  EcKey key;
  key.curve_id = kCurves[static_cast<uint8_t>(input[0]) % kCurves.size()];
  input.remove_prefix(1);
  // Can be dereferenced because PrimeCurves lists only curves that have parameters.
  const CurveParams& params = *key.GetCurveParams();
  const auto arithmetic = EcArithmetic::For(params);
  Require(arithmetic != nullptr, "a named curve has arithmetic");
  const AffineCurve curve(params);

  // The first scalar may be longer than the order, which the base-point tables do not cover; the
  // second is short, since the affine reference takes an inverse at every step.
  const std::string_view k1 = TakeScalar(input, params.n.size() + 2), k2 = TakeScalar(input, 8);
  const AffineCurve::Point base =
      std::pair{BigInteger::FromBytes(params.gx), BigInteger::FromBytes(params.gy)};

  const std::optional<EcPoint> p1 = arithmetic->ScalarMultiplyBase(k1);
  const AffineCurve::Point expected_p1 = curve.Multiply(k1, base);
  Require(SamePoint(expected_p1, p1, curve), "k1 G agrees");
  // A scalar that is empty, zero or a multiple of the order gives infinity, which has no
  // coordinates for the steps below.
  if (!p1) return;
  Require(arithmetic->IsOnCurve(*p1), "k1 G is on the curve");

  const std::optional<EcPoint> p2 = arithmetic->ScalarMultiply(k2, *p1);
  // Starts from the reference's own point, so the expected value owes nothing to the library's
  // multiplication.
  const AffineCurve::Point expected_p2 = curve.Multiply(k2, expected_p1);
  Require(SamePoint(expected_p2, p2, curve), "k2 (k1 G) agrees");

  // u G + v P, the sum of two multiples: of two points in general, and of a point and itself.
  const std::optional<EcPoint> sum = arithmetic->DoubleScalarMultiply(k2, k1, *p1);
  Require(
      SamePoint(curve.Add(curve.Multiply(k2, base), curve.Multiply(k1, expected_p1)), sum, curve),
      "k2 G + k1 P agrees");
  // Passing the generator as the second point with equal scalars makes both multiples the same
  // point, so their sum is a doubling.
  const EcPoint generator{params.gx, params.gy};
  const std::optional<EcPoint> twice = arithmetic->DoubleScalarMultiply(k1, k1, generator);
  Require(SamePoint(curve.Add(expected_p1, expected_p1), twice, curve), "k1 G + k1 G agrees");
}

}  // namespace vellumark
