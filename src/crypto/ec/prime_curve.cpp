#include "crypto/ec/ec_arithmetic.h"
#include "crypto/ec/prime_field.h"
#include "crypto/ec/scalar_multiplier.h"

namespace vellumark {
namespace {

/// y^2 = x^3 + ax + b over a prime field.
template <size_t N>
class PrimeCurve final : public EcArithmetic {
 public:
  using Element = typename PrimeField<N>::Element;
  /// X, Y and Z with x = X/Z and y = Y/Z.
  using Point = std::array<Element, 3>;

  explicit PrimeCurve(const CurveParams& params)
      : f_(params.p),
        a_(f_.FromBytes(params.a)),
        b_(f_.FromBytes(params.b)),
        b3_(Triple(b_)),
        a_is_minus_3_(a_ == f_.Neg(f_.FromWord(3))),
        multiplier_(*this, FromAffine({params.gx, params.gy}), params.n.size()) {}

  bool IsOnCurve(const EcPoint& point) const override {
    const auto x = f_.FromCanonicalBytes(point.x);
    const auto y = f_.FromCanonicalBytes(point.y);
    return x && y && f_.Square(*y) == YSquared(*x);
  }

  bool CompressedYBit(const EcPoint& point) const override {
    return !point.y.empty() && (point.y.bytes().back() & 1);
  }

  std::optional<EcPoint> Decompress(std::string_view x_bytes, bool y_bit) const override {
    const auto x = f_.FromCanonicalBytes(x_bytes);
    const auto y = x ? f_.Sqrt(YSquared(*x)) : std::nullopt;
    if (!y || (y_bit && f_.IsZero(*y))) return std::nullopt;
    return EcPoint{f_.ToBytes(*x), f_.ToBytes(f_.IsOdd(*y) == y_bit ? *y : f_.Neg(*y))};
  }

  std::optional<EcPoint> ScalarMultiply(std::string_view k, const EcPoint& point) const override {
    return ToAffine(multiplier_.Multiply(k, FromAffine(point)));
  }

  std::optional<EcPoint> ScalarMultiplyBase(std::string_view k) const override {
    return ToAffine(multiplier_.MultiplyBase(k));
  }

  std::optional<EcPoint> DoubleScalarMultiply(std::string_view u, std::string_view v,
                                              const EcPoint& point) const override {
    return ToAffine(Add(multiplier_.MultiplyBase(u), multiplier_.Multiply(v, FromAffine(point))));
  }

  Point Identity() const { return {Element{}, f_.One(), Element{}}; }

  /// The complete formula of Renes, Costello and Batina (2016). It fails only for points that
  /// differ by one of order two, which no curve of a key has; the result then counts as infinity.
  Point Add(const Point& p, const Point& q) const {
    const auto& [x1, y1, z1] = p;
    const auto& [x2, y2, z2] = q;
    const Element xx = f_.Mul(x1, x2);
    const Element yy = f_.Mul(y1, y2);
    const Element zz = f_.Mul(z1, z2);
    // x1 y2 + x2 y1 and its like, with one multiplication each.
    const Element xy = f_.Sub(f_.Mul(f_.Add(x1, y1), f_.Add(x2, y2)), f_.Add(xx, yy));
    const Element xz = f_.Sub(f_.Mul(f_.Add(x1, z1), f_.Add(x2, z2)), f_.Add(xx, zz));
    const Element yz = f_.Sub(f_.Mul(f_.Add(y1, z1), f_.Add(y2, z2)), f_.Add(yy, zz));

    const Element azz = TimesA(zz);
    const Element offset = f_.Add(TimesA(xz), f_.Mul(b3_, zz));
    const Element below = f_.Sub(yy, offset);
    const Element above = f_.Add(yy, offset);
    const Element slope = f_.Add(Triple(xx), azz);
    const Element rest = f_.Add(f_.Mul(b3_, xz), TimesA(f_.Sub(xx, azz)));
    return {f_.Sub(f_.Mul(xy, below), f_.Mul(yz, rest)),
            f_.Add(f_.Mul(below, above), f_.Mul(slope, rest)),
            f_.Add(f_.Mul(yz, above), f_.Mul(xy, slope))};
  }

  Point Double(const Point& p) const { return Add(p, p); }

 private:
  Element Triple(const Element& e) const { return f_.Add(f_.Add(e, e), e); }
  Element TimesA(const Element& e) const {
    return a_is_minus_3_ ? f_.Neg(Triple(e)) : f_.Mul(a_, e);
  }
  Element YSquared(const Element& x) const {
    return f_.Add(f_.Mul(f_.Add(f_.Square(x), a_), x), b_);
  }

  Point FromAffine(const EcPoint& point) const {
    return {f_.FromBytes(point.x), f_.FromBytes(point.y), f_.One()};
  }

  std::optional<EcPoint> ToAffine(const Point& point) const {
    const auto& [x, y, z] = point;
    if (f_.IsZero(z)) return std::nullopt;
    const Element inverse = f_.Invert(z);
    return EcPoint{f_.ToBytes(f_.Mul(x, inverse)), f_.ToBytes(f_.Mul(y, inverse))};
  }

  PrimeField<N> f_;
  Element a_;
  Element b_;
  Element b3_;
  bool a_is_minus_3_;
  ScalarMultiplier<PrimeCurve> multiplier_;
};

}  // namespace

std::shared_ptr<const EcArithmetic> EcArithmetic::ForPrimeField(const CurveParams& params) {
  return WithLimbsFor(params.GetFieldBits(), [&](auto limbs) {
    return std::shared_ptr<const EcArithmetic>(std::make_shared<PrimeCurve<limbs.value>>(params));
  });
}

}  // namespace vellumark
