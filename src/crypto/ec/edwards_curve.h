#pragma once

#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "crypto/ec/field25519.h"
#include "crypto/ec/prime_field.h"
#include "crypto/ec/scalar_multiplier.h"

namespace vellumark {

/// The constants of an Edwards curve; the long ones are big-endian hexadecimal.
struct EdwardsParams {
  /// The CurveParams of the Montgomery curve with the same field and the same order.
  int curve_index;
  /// Whether a is -1 rather than 1.
  bool twisted;
  std::string_view d;
  std::string_view base_x;
  std::string_view base_y;
  /// The bytes of an encoded point or scalar.
  size_t encoded_size;
};

/// a x^2 + y^2 = 1 + d x^2 y^2, with the encodings of RFC 8032. Safe to share between threads.
template <typename Field, typename ScalarField>
class EdwardsCurve {
 public:
  using Element = typename Field::Element;
  /// An element of scalars().
  using Scalar = typename ScalarField::Element;
  /// X, Y, Z and T with x = X/Z, y = Y/Z and xy = T/Z.
  using Point = std::array<Element, 4>;

  EdwardsCurve(const Field& field, const EdwardsParams& params);

  const Field& field() const { return f_; }
  /// The integers modulo the order of the base point.
  const ScalarField& scalars() const { return scalars_; }
  size_t encoded_size() const { return encoded_size_; }

  Point Identity() const { return FromAffine({}, f_.One()); }
  Point Add(const Point& p, const Point& q) const;
  Point Double(const Point& p) const;
  Point Negate(const Point& p) const { return {f_.Neg(p[0]), p[1], p[2], f_.Neg(p[3])}; }
  Point Multiply(const Scalar& k, const Point& point) const;
  Point MultiplyBase(const Scalar& k) const;

  /// The point with this y and this lowest bit of x, if there is one.
  std::optional<Point> Decompress(const Element& y, bool x_is_odd) const;
  /// Takes canonical encodings only. The result has Z = 1.
  std::optional<Point> DecodePoint(std::string_view encoded) const;
  ByteString EncodePoint(const Point& point) const;

  /// From little-endian bytes: any number of them, or a value below the order.
  Scalar ReduceScalar(std::string_view bytes) const { return scalars_.FromBytes(Reversed(bytes)); }
  std::optional<Scalar> DecodeScalar(std::string_view bytes) const {
    return scalars_.FromCanonicalBytes(Reversed(bytes));
  }
  /// As many little-endian bytes as the order has.
  ByteString EncodeScalar(const Scalar& k) const { return Reversed(scalars_.ToBytes(k)); }

 private:
  /// y + x, y - x and 2 d x y of an affine point, which its sum with another takes.
  using NielsPoint = std::array<Element, 3>;
  static constexpr size_t kBaseWindow = 5;
  static constexpr size_t kRowEntries = size_t{1} << (kBaseWindow - 1);

  Point AddNiels(const Point& p, const NielsPoint& q) const;
  Point MultiplyBaseTwisted(std::string_view scalar) const;
  void BuildNielsRows() const;

  Point FromAffine(const Element& x, const Element& y) const {
    return {x, y, f_.One(), f_.Mul(x, y)};
  }
  Element FromHex(std::string_view hex) const;
  Element TimesA(const Element& e) const { return twisted_ ? f_.Neg(e) : e; }

  Field f_;
  ScalarField scalars_;
  bool twisted_;
  Element d_;
  size_t encoded_size_;
  Point base_;
  ScalarMultiplier<EdwardsCurve> multiplier_;
  /// For a = -1: row r holds 1 to 16 times 2^(5r) times the base point.
  mutable std::once_flag niels_built_;
  mutable std::vector<std::array<NielsPoint, kRowEntries>> niels_;
};

using Ed25519Curve = EdwardsCurve<Field25519, PrimeField<4>>;
using Ed448Curve = EdwardsCurve<PrimeField<7>, PrimeField<7>>;
extern template class EdwardsCurve<Field25519, PrimeField<4>>;
extern template class EdwardsCurve<PrimeField<7>, PrimeField<7>>;

namespace EdwardsMath {

const Ed25519Curve& Edwards25519();
const Ed448Curve& Edwards448();

}  // namespace EdwardsMath
}  // namespace vellumark
