/*
 * Does the point arithmetic of both Edwards curves in extended coordinates, where T carries the
 * product of x and y so that additions need no inversion. Multiples of the base point on the
 * twisted curve come from a table built at first use; other multiples go through the general
 * multiplier. Decoding turns bytes into y and a sign bit and solves the curve equation for x, and
 * encoding reverses that with one inversion. The two curve objects are made on first request and
 * shared from then on.
 */
#include "crypto/ec/edwards_curve.h"

#include "crypto/ec/curve_params.h"

namespace vellumark {
namespace {

// RFC 8032 sections 5.1 and 5.2.
constexpr EdwardsParams kEdwards25519 = {
    .curve_index = 3,
    .twisted = true,
    .d = "52036CEE2B6FFE738CC740797779E89800700A4D4141D8AB75EB4DCA135978A3",
    .base_x = "216936D3CD6E53FEC0A4E231FDD6DC5C692CC7609525A7B2C9562D608F25D51A",
    .base_y = "6666666666666666666666666666666666666666666666666666666666666658",
    .encoded_size = 32,
};

// An encoded point has 57 bytes because y fills 56 completely, leaving no spare bit for the sign
// of x.
constexpr EdwardsParams kEdwards448 = {
    .curve_index = 4,
    .twisted = false,
    .d = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE"
         "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF6756",
    .base_x =
        "4F1970C66BED0DED221D15A622BF36DA9E146570470F1767EA6DE324"
        "A3D3A46412AE1AF72AB66511433B80E18B00938E2626A82BC70CC05E",
    .base_y =
        "693F46716EB6BC248876203756C9C7624BEA73736CA3984087789C1E"
        "05A0C2D73AD3FF1CE67C39C4FDBD132C4ED7C8AD9808795BF230FA14",
    .encoded_size = 57,
};

constexpr uint8_t kSignBit = 0x80;

}  // namespace

// Members are initialized in the order the class declares them. base_ needs f_, and multiplier_
// receives this object before construction ends, so the field, the constants and base_ must stay
// declared ahead of it.
template <typename F, typename S>
EdwardsCurve<F, S>::EdwardsCurve(const F& field, const EdwardsParams& params)
    : f_(field),
      scalars_(CurveParams::FindByIndex(params.curve_index)->n),
      twisted_(params.twisted),
      d_(FromHex(params.d)),
      encoded_size_(params.encoded_size),
      base_(FromAffine(FromHex(params.base_x), FromHex(params.base_y))),
      multiplier_(*this, base_, scalars_.size()) {}

template <typename F, typename S>
auto EdwardsCurve<F, S>::FromHex(std::string_view hex) const -> Element {
  return f_.FromBytes(CurveParams::ParseHex(hex));
}

// Both formulas are those of Hisil, Wong, Carter and Dawson (2008). They are complete here because
// a is a square and d is not.
template <typename F, typename S>
auto EdwardsCurve<F, S>::Add(const Point& p, const Point& q) const -> Point {
  const auto& [x1, y1, z1, t1] = p;
  const auto& [x2, y2, z2, t2] = q;
  const Element xx = f_.Mul(x1, x2);
  const Element yy = f_.Mul(y1, y2);
  const Element zz = f_.Mul(z1, z2);
  const Element dtt = f_.Mul(d_, f_.Mul(t1, t2));
  // (x1 + y1)(x2 + y2) - xx - yy is x1 y2 + y1 x2, at the price of one multiplication instead of
  // two.
  const Element e = f_.Sub(f_.Mul(f_.Add(x1, y1), f_.Add(x2, y2)), f_.Add(xx, yy));
  const Element f = f_.Sub(zz, dtt);
  const Element g = f_.Add(zz, dtt);
  const Element h = f_.Sub(yy, TimesA(xx));
  return {f_.Mul(e, f), f_.Mul(g, h), f_.Mul(f, g), f_.Mul(e, h)};
}

// Does not read T, but still computes it for the result, since a following Add needs it.
template <typename F, typename S>
auto EdwardsCurve<F, S>::Double(const Point& p) const -> Point {
  const auto& [x, y, z, t] = p;
  const Element axx = TimesA(f_.Square(x));
  const Element yy = f_.Square(y);
  const Element e = f_.Mul(f_.Add(x, x), y);
  const Element g = f_.Add(axx, yy);
  const Element f = f_.Sub(g, f_.Mul(f_.Add(z, z), z));
  const Element h = f_.Sub(axx, yy);
  return {f_.Mul(e, f), f_.Mul(g, h), f_.Mul(f, g), f_.Mul(e, h)};
}

template <typename F, typename S>
auto EdwardsCurve<F, S>::Multiply(const Scalar& k, const Point& point) const -> Point {
  return multiplier_.Multiply(scalars_.ToBytes(k), point);
}

// Only the curve with a = -1 has the table, because AddNiels is written for that value of a.
template <typename F, typename S>
auto EdwardsCurve<F, S>::MultiplyBase(const Scalar& k) const -> Point {
  if (twisted_) return MultiplyBaseTwisted(scalars_.ToBytes(k));
  return multiplier_.MultiplyBase(scalars_.ToBytes(k));
}

// The sum of Hisil, Wong, Carter and Dawson (2008, section 3.1) for a = -1 with Z2 = 1, in seven
// multiplications. Complete, as Add is.
template <typename F, typename S>
auto EdwardsCurve<F, S>::AddNiels(const Point& p, const NielsPoint& q) const -> Point {
  const auto& [x1, y1, z1, t1] = p;
  const auto& [sum, difference, product] = q;
  const Element a = f_.Mul(f_.Sub(y1, x1), difference);
  const Element b = f_.Mul(f_.Add(y1, x1), sum);
  const Element c = f_.Mul(t1, product);
  const Element d = f_.Add(z1, z1);
  const Element e = f_.Sub(b, a);
  const Element f = f_.Sub(d, c);
  const Element g = f_.Add(d, c);
  const Element h = f_.Add(b, a);
  return {f_.Mul(e, f), f_.Mul(g, h), f_.Mul(f, g), f_.Mul(e, h)};
}

/// One addition for each window of five bits as a signed digit, reading every entry of its row,
/// and no doubling. The scalar is big-endian and at most as long as the order.
template <typename F, typename S>
auto EdwardsCurve<F, S>::MultiplyBaseTwisted(std::string_view scalar) const -> Point {
  // The table is filled on the first call, and threads that arrive meanwhile wait for it. niels_
  // must not be read before this line.
  std::call_once(niels_built_, [this] { BuildNielsRows(); });
  // Bit 0 is the lowest bit of the last byte. Positions past the top read as zero, which the last
  // row needs: 52 rows reach up to bit 259 of a 256-bit scalar.
  const auto bit = [&](size_t i) -> uint64_t {
    return i < 8 * scalar.size() ? ByteAt(scalar, scalar.size() - 1 - i / 8) >> (i % 8) & 1 : 0;
  };
  Point sum = Identity();
  for (size_t row = 0; row < niels_.size(); ++row) {
    // Bits 5 row - 1 to 5 row + 4; the lowest is the carry of the digit below (Booth).
    uint64_t window = 0;
    for (size_t i = 0; i <= kBaseWindow; ++i) {
      // Row 0 has no digit below it, so its carry bit stays zero.
      if (row + i > 0) window |= bit(kBaseWindow * row + i - 1) << i;
    }
    // The top bit of the window counts as -16 here and as the +1 carry in the next row, so digits
    // run from -16 to 16. Window 111110 is -16 + 8 + 4 + 2 + 1 = -1: inverted it is 000001, and
    // the next two lines make that magnitude 1. Window 100000 inverts to 011111, giving 15 + 1 =
    // 16.
    const uint64_t negative = MaskFromBit(window >> kBaseWindow);
    uint64_t magnitude = (window ^ negative) & ((uint64_t{2} << kBaseWindow) - 1);
    magnitude = (magnitude >> 1) + (magnitude & 1);

    // Zero is the neutral point, (1, 1, 0).
    NielsPoint entry = {f_.One(), f_.One(), Element{}};
    for (uint64_t i = 0; i < kRowEntries; ++i) {
      // The xor is zero just for the wanted entry, and subtracting one then wraps around and sets
      // bit 63. A magnitude of 0 matches no entry, so the neutral point stays.
      const uint64_t mask = MaskFromBit((((i + 1) ^ magnitude) - 1) >> 63);
      for (size_t c = 0; c < entry.size(); ++c) MaskedMove(entry[c], niels_[row][i][c], mask);
    }
    // -(x, y) is (-x, y): y + x and y - x change places, and the product changes sign.
    const Element sum_part = entry[0];
    // entry[0] is overwritten first, so its old value has to come from the copy.
    MaskedMove(entry[0], entry[1], negative);
    MaskedMove(entry[1], sum_part, negative);
    MaskedMove(entry[2], f_.Neg(entry[2]), negative);
    sum = AddNiels(sum, entry);
  }
  return sum;
}

template <typename F, typename S>
void EdwardsCurve<F, S>::BuildNielsRows() const {
  // 256 / 5 + 1 = 52 rows for a 32-byte order. The sign bit of the last row lies beyond the scalar
  // and is zero, so no carry is lost.
  const size_t rows = 8 * scalars_.size() / kBaseWindow + 1;
  std::vector<Point> points;
  points.reserve(rows * kRowEntries);
  Point start = base_;
  for (size_t row = 0; row < rows; ++row) {
    points.push_back(start);
    // The row holds 1 to 16 times `start`; five doublings then move `start` on by a factor of 32,
    // the weight of the next digit.
    for (size_t i = 1; i < kRowEntries; ++i) points.push_back(Add(points.back(), start));
    for (size_t i = 0; i < kBaseWindow; ++i) start = Double(start);
  }
  // One inversion for all (Montgomery's trick); no Z of a point of this curve is zero.
  std::vector<Element> products(points.size());
  Element product = f_.One();
  for (size_t i = 0; i < points.size(); ++i) {
    // products[i] is the product of the Z before point i, without its own.
    products[i] = product;
    product = f_.Mul(product, points[i][2]);
  }
  Element inverse = f_.Invert(product);
  const Element d2 = f_.Add(d_, d_);
  niels_.resize(rows);
  // Must run backwards. With three points, `inverse` begins as 1 / (z0 z1 z2); times products[2] =
  // z0 z1 it gives 1 / z2, and times z2 it becomes 1 / (z0 z1) for the next step.
  for (size_t i = points.size(); i-- > 0;) {
    const Element z_inverse = f_.Mul(inverse, products[i]);
    inverse = f_.Mul(inverse, points[i][2]);
    const Element x = f_.Mul(points[i][0], z_inverse);
    const Element y = f_.Mul(points[i][1], z_inverse);
    niels_[i / kRowEntries][i % kRowEntries] = {f_.Add(y, x), f_.Sub(y, x),
                                                f_.Mul(d2, f_.Mul(x, y))};
  }
}

// Solves the curve equation for x^2 = (y^2 - 1) / (d y^2 - a). The denominator cannot be zero,
// since a is a square and d is not.
template <typename F, typename S>
auto EdwardsCurve<F, S>::Decompress(const Element& y, bool x_is_odd) const -> std::optional<Point> {
  const Element yy = f_.Square(y);
  const Element denominator = f_.Sub(f_.Mul(d_, yy), TimesA(f_.One()));
  const auto x = f_.Sqrt(f_.Mul(f_.Sub(yy, f_.One()), f_.Invert(denominator)));
  // No root means no point has this y. With x = 0 there is no odd choice, as -0 is 0, so a set
  // sign bit is refused.
  if (!x || (x_is_odd && f_.IsZero(*x))) return std::nullopt;
  return FromAffine(f_.IsOdd(*x) == x_is_odd ? *x : f_.Neg(*x), y);
}

template <typename F, typename S>
auto EdwardsCurve<F, S>::DecodePoint(std::string_view encoded) const -> std::optional<Point> {
  if (encoded.size() != encoded_size_) return std::nullopt;
  ByteString bytes = Reversed(encoded);
  // The sign of x is the top bit of the last encoded byte, which reversal brings to the front. It
  // has to be cleared before y is checked against the field prime.
  const bool x_is_odd = bytes.bytes().front() & kSignBit;
  bytes.mutable_bytes().front() &= kSignBit - 1;
  const auto y = f_.FromCanonicalBytes(bytes);
  return y ? Decompress(*y, x_is_odd) : std::nullopt;
}

template <typename F, typename S>
ByteString EdwardsCurve<F, S>::EncodePoint(const Point& point) const {
  const auto& [x, y, z, t] = point;
  const Element inverse = f_.Invert(z);
  ByteString out = Reversed(f_.ToBytes(f_.Mul(y, inverse)));
  // For edwards448 this adds the 57th byte, which carries the sign bit; for edwards25519 the bit
  // goes into the spare top bit of y.
  out.Resize(encoded_size_);
  out.mutable_bytes().back() |= f_.IsOdd(f_.Mul(x, inverse)) * kSignBit;
  return out;
}

// The member templates are defined in this file, so another pair of fields needs a line here and a
// matching extern declaration in the header.
template class EdwardsCurve<Field25519, PrimeField<4>>;
template class EdwardsCurve<PrimeField<7>, PrimeField<7>>;

const Ed25519Curve& EdwardsMath::Edwards25519() {
  static const Ed25519Curve curve(Field25519(), kEdwards25519);
  return curve;
}

const Ed448Curve& EdwardsMath::Edwards448() {
  // The general prime field has to be given its modulus, which comes from the curve parameters of
  // the same index as the order.
  static const Ed448Curve curve(PrimeField<7>(CurveParams::FindByIndex(kEdwards448.curve_index)->p),
                                kEdwards448);
  return curve;
}

}  // namespace vellumark
