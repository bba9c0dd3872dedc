#include <bitset>
#include <utility>

#include "crypto/ec/ec_arithmetic.h"

namespace vellumark {
namespace {

/// GF(2^m) in a polynomial basis. Bit i of an element is the coefficient of x^i; addition is `^`.
class BinaryField {
 public:
  using Element = std::bitset<576>;

  explicit BinaryField(const CurveParams& params) : m_(params.GetFieldBits()), f_(Load(params.p)) {}

  static Element Load(std::string_view bytes) {
    Element value;
    for (const uint8_t byte : AsBytes(bytes)) value = value << 8 | Element(byte);
    return value;
  }

  bool Contains(std::string_view bytes) const { return CurveParams::BitLength(bytes) <= m_; }

  ByteString ToBytes(Element a) const {
    ByteString out((m_ + 7) / 8, '\0');
    for (size_t i = out.size(); i-- > 0; a >>= 8) {
      out[i] = static_cast<char>((a & Element(0xFF)).to_ulong());
    }
    return out;
  }

  Element Mul(const Element& a, const Element& b) const {
    Element product;
    for (size_t i = m_; i-- > 0;) {
      product <<= 1;
      if (product[m_]) product ^= f_;
      if (b[i]) product ^= a;
    }
    return product;
  }

  Element Square(const Element& a) const { return Mul(a, a); }

  Element Sqrt(Element a) const {
    for (size_t i = 1; i < m_; ++i) a = Square(a);
    return a;
  }

  /// b / a by the binary Euclidean algorithm, which keeps g * a = u * b and h * a = v * b while it
  /// brings v down to 1. Dividing by zero gives zero.
  Element Divide(const Element& b, const Element& a) const {
    Element u = a, g = b, v = f_, h;
    for (int degree_gap = -1; u.any(); --degree_gap) {
      if (u[0]) {
        if (degree_gap < 0) {
          std::swap(u, v);
          std::swap(g, h);
          degree_gap = -degree_gap;
        }
        u ^= v;
        g ^= h;
      }
      u >>= 1;
      if (g[0]) g ^= f_;
      g >>= 1;
    }
    return h;
  }

  /// A z with z^2 + z = beta (IEEE 1363 A.4.7). Any tau of trace 1 serves, and the basis has one.
  std::optional<Element> SolveQuadratic(const Element& beta) const {
    for (size_t bit = 0; bit < m_; ++bit) {
      const Element tau = Element(1) << bit;
      Element z, w = beta;
      for (size_t i = 1; i < m_; ++i) {
        w = Square(w);
        z = Square(z) ^ Mul(w, tau);
        w ^= beta;
      }
      if (w.any()) break;
      if ((Square(z) ^ z) == beta) return z;
    }
    return std::nullopt;
  }

 private:
  size_t m_;
  Element f_;
};

/// y^2 + xy = x^3 + ax^2 + b over a binary field. No key can name such a curve, so this is plain
/// affine arithmetic, whose time depends on the scalar.
class BinaryCurve final : public EcArithmetic {
 public:
  explicit BinaryCurve(const CurveParams& params)
      : f_(params), a_(f_.Load(params.a)), b_(f_.Load(params.b)), base_{params.gx, params.gy} {}

  bool IsOnCurve(const EcPoint& point) const override {
    if (!f_.Contains(point.x) || !f_.Contains(point.y)) return false;
    const auto [x, y] = Load(point);
    return f_.Mul(y, y ^ x) == (f_.Mul(f_.Square(x), x ^ a_) ^ b_);
  }

  bool CompressedYBit(const EcPoint& point) const override {
    return f_.Divide(f_.Load(point.y), f_.Load(point.x))[0];
  }

  std::optional<EcPoint> Decompress(std::string_view x_bytes, bool y_bit) const override {
    if (!f_.Contains(x_bytes)) return std::nullopt;
    const Element x = f_.Load(x_bytes);
    if (x.none()) return Store(Affine{x, f_.Sqrt(b_)});
    auto z = f_.SolveQuadratic(x ^ a_ ^ f_.Divide(b_, f_.Square(x)));
    if (!z) return std::nullopt;
    return Store(Affine{x, f_.Mul(x, z->set(0, y_bit))});
  }

  std::optional<EcPoint> ScalarMultiply(std::string_view k, const EcPoint& point) const override {
    return Store(Multiply(k, point));
  }

  std::optional<EcPoint> ScalarMultiplyBase(std::string_view k) const override {
    return Store(Multiply(k, base_));
  }

  std::optional<EcPoint> DoubleScalarMultiply(std::string_view u, std::string_view v,
                                              const EcPoint& point) const override {
    return Store(Add(Multiply(u, base_), Multiply(v, point)));
  }

 private:
  using Element = BinaryField::Element;
  struct Affine {
    Element x;
    Element y;
  };
  /// Empty at infinity.
  using Point = std::optional<Affine>;

  Affine Load(const EcPoint& point) const { return {f_.Load(point.x), f_.Load(point.y)}; }

  std::optional<EcPoint> Store(const Point& point) const {
    if (!point) return std::nullopt;
    return EcPoint{f_.ToBytes(point->x), f_.ToBytes(point->y)};
  }

  Point Add(const Point& p, const Point& q) const {
    if (!p || !q) return p ? p : q;
    const Element dx = p->x ^ q->x;
    if (dx.none() && (p->y != q->y || p->x.none())) return std::nullopt;
    const Element slope = dx.any() ? f_.Divide(p->y ^ q->y, dx) : p->x ^ f_.Divide(p->y, p->x);
    const Element x = f_.Square(slope) ^ slope ^ dx ^ a_;
    return Affine{x, f_.Mul(slope, p->x ^ x) ^ x ^ p->y};
  }

  Point Multiply(std::string_view k, const EcPoint& point) const {
    const Point addend = Load(point);
    Point sum;
    for (const uint8_t byte : AsBytes(k)) {
      for (int bit = 7; bit >= 0; --bit) {
        sum = Add(sum, sum);
        if (byte >> bit & 1) sum = Add(sum, addend);
      }
    }
    return sum;
  }

  BinaryField f_;
  Element a_;
  Element b_;
  EcPoint base_;
};

}  // namespace

std::shared_ptr<const EcArithmetic> EcArithmetic::ForBinaryField(const CurveParams& params) {
  return std::make_shared<BinaryCurve>(params);
}

}  // namespace vellumark
