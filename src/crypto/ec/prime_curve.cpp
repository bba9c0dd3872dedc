#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/declassify.h"
#include "crypto/bignum/big_integer.h"
#include "crypto/ec/ec_arithmetic.h"
#include "crypto/ec/internal/table_kernels.h"
#include "crypto/ec/p256_field.h"
#include "crypto/ec/prime_field.h"
#include "crypto/ec/scalar_multiplier.h"
#include "platform/cpu_features.h"

namespace vellumark {
namespace {

/// Bits of a digit of the secret multiplication of a point. Its signed digits need half as many
/// multiples in each row as plain ones.
constexpr size_t kBaseWindow = 5;
constexpr size_t kRowEntries = size_t{1} << (kBaseWindow - 1);
/// Bits of a digit of the base-point multiplication, whose table is made once: for P-256, 37
/// rows of 64 multiples, one addition for every seven bits of the scalar.
constexpr size_t kBaseDigitBits = 7;
constexpr size_t kBaseRowEntries = size_t{1} << (kBaseDigitBits - 1);
/// Bits of a digit of the public multiplication in verifying.
constexpr int kPublicWindow = 5;

#include "crypto/ec/p384_base_rows.inc"

/// The base-point rows made ahead of time for the curve of `params`, if any: secp384r1's, whose
/// table would cost a process that makes a key share or two more than the multiplications it saves.
std::span<const uint64_t> BaseRowsMadeFor(const CurveParams& params) {
  const auto& curve = kP384BaseRowsCurve;
  const std::pair<std::string_view, std::string_view> pairs[] = {{params.p, curve.p},
                                                                 {params.a, curve.a},
                                                                 {params.b, curve.b},
                                                                 {params.gx, curve.gx},
                                                                 {params.gy, curve.gy}};
  for (const auto& [given, made_for] : pairs) {
    if (!CurveParams::EqualIntegers(given, CurveParams::ParseHex(made_for))) return {};
  }
  return kP384BaseRows;
}

/// y^2 = x^3 + ax + b over a prime field.
template <typename Field>
class PrimeCurve final : public EcArithmetic {
 public:
  using Element = typename Field::Element;
  /// X, Y and Z with x = X/Z and y = Y/Z.
  using Point = std::array<Element, 3>;
  /// x and y; never the point at infinity.
  using AffinePoint = std::array<Element, 2>;
  /// 1 to 16 times a point.
  using Row = std::array<AffinePoint, kRowEntries>;
  /// 1 to 64 times a power of two times the base point. On the boundaries of cache lines, so that
  /// no read of a vector straddles two.
  struct alignas(64) BaseRow {
    std::array<AffinePoint, kBaseRowEntries> entries;
  };

  PrimeCurve(const CurveParams& params, Field field)
      : f_(std::move(field)),
        a_(f_.FromBytes(params.a)),
        b_(f_.FromBytes(params.b)),
        b3_(Triple(b_)),
        a_is_minus_3_(a_ == f_.Neg(f_.FromWord(3))),
        base_(FromAffine({params.gx, params.gy})),
        scalar_size_(params.n.size()),
        order_bits_(CurveParams::BitLength(params.n)),
        multiplier_(*this, base_, scalar_size_),
        made_rows_(BaseRowsMadeFor(params)) {
    // Rows of another shape than this curve's would not be its rows.
    if (made_rows_.size() != RowCount() * sizeof(BaseRow::entries) / sizeof(uint64_t)) {
      made_rows_ = {};
    }
  }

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
    const Point start = FromAffine(point);
    if (a_is_minus_3_ && 8 * k.size() <= order_bits_ + 4) {
      if (const auto multiples = AffineMultiples(start)) {
        return ToAffine(MultiplyJacobian(k, *multiples));
      }
    }
    return ToAffine(multiplier_.Multiply(k, start));
  }

  std::optional<EcPoint> ScalarMultiplyBase(std::string_view k) const override {
    return ToAffine(MultiplyBase(k));
  }

  std::optional<EcPoint> DoubleScalarMultiply(std::string_view u, std::string_view v,
                                              const EcPoint& point) const override {
    return ToAffine(Add(MultiplyBase(u), MultiplyPublic(v, FromAffine(point))));
  }

  /// In projective coordinates x is X/Z, so x = c for a candidate c below p where X = c Z: r and
  /// r plus multiples of n, while below p, are the x that give r.
  bool DoubleScalarMultiplyHasX(std::string_view u, std::string_view v, const EcPoint& point,
                                std::string_view r, std::string_view order) const override {
    const Point sum = Add(MultiplyBase(u), MultiplyPublic(v, FromAffine(point)));
    if (f_.IsZero(sum[2])) return false;
    const BigInteger n = BigInteger::FromBytes(order);
    for (BigInteger x = BigInteger::FromBytes(r);; x = x.Add(n)) {
      const auto candidate = f_.FromCanonicalBytes(x.ToUnsignedBytes());
      if (!candidate) return false;
      if (f_.Mul(*candidate, sum[2]) == sum[0]) return true;
    }
  }

  Point Identity() const { return {Element{}, f_.One(), Element{}}; }

  /// The complete formula of Renes, Costello and Batina (2016), their algorithm 1. It fails only
  /// for points that differ by one of order two, which no curve of a key has; the result then
  /// counts as infinity.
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
    return Combine(xx, yy, zz, xy, xz, yz);
  }

  /// Their algorithm 6 where a = -3, which saves three multiplications; else the sum with itself.
  Point Double(const Point& p) const {
    if (!a_is_minus_3_) return Add(p, p);
    const auto& [x, y, z] = p;
    const Element xx = f_.Square(x);
    const Element yy = f_.Square(y);
    Element zz = f_.Square(z);
    const Element xy = Twice(f_.Mul(x, y));
    const Element xz = Twice(f_.Mul(x, z));
    Element u = f_.Sub(f_.Mul(b_, zz), xz);
    u = Triple(u);
    const Element below = f_.Sub(yy, u);
    const Element above = f_.Add(yy, u);
    zz = Triple(zz);
    Element w = f_.Sub(f_.Sub(f_.Mul(b_, xz), zz), xx);
    w = Triple(w);
    const Element slope = f_.Sub(Triple(xx), zz);
    const Element yz = Twice(f_.Mul(y, z));
    return {f_.Sub(f_.Mul(below, xy), f_.Mul(yz, w)),
            f_.Add(f_.Mul(below, above), f_.Mul(slope, w)), Twice(Twice(f_.Mul(yz, yy)))};
  }

 private:
  [[gnu::always_inline]] Element Twice(const Element& e) const { return f_.Add(e, e); }
  [[gnu::always_inline]] Element Triple(const Element& e) const { return f_.Add(Twice(e), e); }
  Element TimesA(const Element& e) const {
    return a_is_minus_3_ ? f_.Neg(Triple(e)) : f_.Mul(a_, e);
  }
  /// 1/a for a public a, by the steps whose time follows it where the field has them.
  Element InvertPublic(const Element& a) const {
    if constexpr (requires { f_.InvertPublic(a); }) {
      return f_.InvertPublic(a);
    } else {
      return f_.Invert(a);
    }
  }
  Element YSquared(const Element& x) const {
    return f_.Add(f_.Mul(f_.Add(f_.Square(x), a_), x), b_);
  }

  /// The rest of Add, from the products of the coordinates and their crossed sums.
  Point Combine(const Element& xx, const Element& yy, const Element& zz, const Element& xy,
                const Element& xz, const Element& yz) const {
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

  /// Add where q has Z = 1, which saves the products with it (their algorithm 2). Also complete
  /// where p is the point at infinity.
  Point AddAffine(const Point& p, const AffinePoint& q) const {
    const auto& [x1, y1, z1] = p;
    const auto& [x2, y2] = q;
    const Element xx = f_.Mul(x1, x2);
    const Element yy = f_.Mul(y1, y2);
    const Element xy = f_.Sub(f_.Mul(f_.Add(x1, y1), f_.Add(x2, y2)), f_.Add(xx, yy));
    return Combine(xx, yy, z1, xy, f_.Add(f_.Mul(x2, z1), x1), f_.Add(f_.Mul(y2, z1), y1));
  }

  Point Negate(const Point& p) const { return {p[0], f_.Neg(p[1]), p[2]}; }

  /// The signed digit of a window (Booth) of w bits: bits w row - 1 to w row + w - 1 of k, the
  /// lowest being the carry of the digit below. The magnitude is 0 to 2^(w - 1); `negative` is a
  /// mask.
  struct Digit {
    uint64_t magnitude;
    uint64_t negative;
  };
  template <size_t kBits = kBaseWindow>
  static Digit DigitAt(std::string_view k, size_t row) {
    static_assert(kBits < 8, "a window spans at most two bytes");
    // The two bytes from the one that holds the window's lowest bit, bytes above k being zero.
    const auto byte = [&](size_t i) -> uint64_t {
      return i < k.size() ? ByteAt(k, k.size() - 1 - i) : 0;
    };
    uint64_t window;
    if (row == 0) {
      window = byte(0) << 1;
    } else {
      const size_t lowest = kBits * row - 1;
      window = (byte(lowest / 8) | byte(lowest / 8 + 1) << 8) >> (lowest % 8);
    }
    window &= (uint64_t{2} << kBits) - 1;
    const uint64_t negative = MaskFromBit(window >> kBits);
    const uint64_t magnitude = (window ^ negative) & ((uint64_t{2} << kBits) - 1);
    return {(magnitude >> 1) + (magnitude & 1), negative};
  }

  /// The multiple of a digit, reading every entry; for zero, zeros.
  template <typename Entries>
  AffinePoint Select(const Entries& row, const Digit& digit) const {
    AffinePoint entry = ReadEntry(row, digit.magnitude);
    MaskedMove(entry[1], f_.Neg(entry[1]), digit.negative);
    return entry;
  }

  /// Entry `number` - 1 of a row, or zeros for 0, from a read of every entry: on AVX2 where the
  /// points fit its kernel.
  template <typename Entries>
  static AffinePoint ReadEntry(const Entries& row, uint64_t number) {
    AffinePoint entry{};
#ifdef VM_X86_KERNELS
    constexpr size_t kWords = sizeof(AffinePoint) / sizeof(uint64_t);
    static_assert(sizeof(Entries) == std::tuple_size_v<Entries> * kWords * sizeof(uint64_t));
    if (ec::SelectsOnAvx2(kWords) && platform::GetCpuFeatures().avx2) {
      uint64_t words[kWords];
      ec::SelectEntryAvx2(reinterpret_cast<const uint64_t*>(row.data()), row.size(), kWords, number,
                          words);
      std::copy_n(words, entry[0].size(), entry[0].begin());
      std::copy_n(words + entry[0].size(), entry[1].size(), entry[1].begin());
      return entry;
    }
#endif
    for (uint64_t i = 0; i < row.size(); ++i) {
      const uint64_t mask = MaskFromBit((((i + 1) ^ number) - 1) >> 63);
      MaskedMove(entry[0], row[i][0], mask);
      MaskedMove(entry[1], row[i][1], mask);
    }
    return entry;
  }

  /// Adds the multiple of a digit by the complete formula, or nothing for zero.
  template <typename Entries>
  void AddDigit(Point& sum, const Entries& row, const Digit& digit) const {
    const Point added = AddAffine(sum, Select(row, digit));
    const uint64_t keep = MaskFromBit((digit.magnitude - 1) >> 63);
    for (size_t c = 0; c < sum.size(); ++c) MaskedMove(sum[c], added[c], ~keep);
  }

  /// As AddDigit, in Jacobian coordinates, where the sum is not plus or minus the multiple.
  template <typename Entries>
  void AddDigitJacobian(Point& sum, const Entries& row, const Digit& digit) const {
    const Point added = AddJacobianMasked(sum, Select(row, digit));
    const uint64_t keep = MaskFromBit((digit.magnitude - 1) >> 63);
    for (size_t c = 0; c < sum.size(); ++c) MaskedMove(sum[c], added[c], ~keep);
  }

  /// From Jacobian coordinates to X/Z and Y/Z: (X Z, Y, Z^3), or (0, 1, 0) where Z is zero.
  Point FromJacobian(const Point& point) const {
    const auto& [x, y, z] = point;
    Point projective = {f_.Mul(x, z), y, f_.Mul(z, f_.Square(z))};
    const uint64_t infinite = MaskFromBit(f_.IsZero(z));
    MaskedMove(projective[0], Element{}, infinite);
    MaskedMove(projective[1], f_.One(), infinite);
    return projective;
  }

  /// Multiplies the base point by a secret of up to the order's length: one mixed addition for
  /// each digit of seven bits but the first, whose multiple starts the sum, with every entry of
  /// a row read, and no doubling. Where a = -3, the rows r with 7 (r + 1) below the order's bits
  /// go in Jacobian coordinates: there the sum is s times the base point with |s| below 2^(7 r)
  /// and the addend d 2^(7 r) times it with 1 <= |d| <= 64, so that s is never plus or minus the
  /// addend modulo n, nor 0 unless it is 0 itself. The complete formula takes the rest.
  Point MultiplyBase(std::string_view k) const {
    if (k.size() > scalar_size_) return multiplier_.Multiply(k, base_);
    if (made_rows_.empty() &&
        base_uses_.fetch_add(1, std::memory_order_relaxed) < kBaseUsesBeforeTable) {
      std::call_once(base_multiples_made_, [this] { base_multiples_ = AffineMultiples(base_); });
      if (a_is_minus_3_ && base_multiples_ && 8 * k.size() <= order_bits_ + 4) {
        return MultiplyJacobian(k, *base_multiples_);
      }
      return multiplier_.Multiply(k, base_);
    }
    std::call_once(rows_built_, [this] { BuildRows(); });
    const Digit first = DigitAt<kBaseDigitBits>(k, 0);
    const AffinePoint multiple = Select(rows_[0].entries, first);
    // Z = 1 is the same point in projective and in Jacobian coordinates, and (0, 1, 0) infinity.
    Point sum = {multiple[0], multiple[1], f_.One()};
    const uint64_t zero = MaskFromBit((first.magnitude - 1) >> 63);
    MaskedMove(sum[0], Element{}, zero);
    MaskedMove(sum[1], f_.One(), zero);
    MaskedMove(sum[2], Element{}, zero);
    size_t row = 1;
    if (a_is_minus_3_) {
      for (; row < rows_.size() && kBaseDigitBits * (row + 1) < order_bits_; ++row)
        AddDigitJacobian(sum, rows_[row].entries, DigitAt<kBaseDigitBits>(k, row));
      sum = FromJacobian(sum);
    }
    for (; row < rows_.size(); ++row) {
      AddDigit(sum, rows_[row].entries, DigitAt<kBaseDigitBits>(k, row));
    }
    return sum;
  }

  /// Enough rows for every scalar bit and the carry of the last digit.
  size_t RowCount() const { return 8 * scalar_size_ / kBaseDigitBits + 1; }

  /// Row r holds 1 to 64 times 2^(7r) times the base point: copied from the rows made ahead of
  /// time, or computed.
  void BuildRows() const {
    const size_t rows = RowCount();
    if (!made_rows_.empty()) {
      rows_.resize(rows);
      const size_t row_words = sizeof(BaseRow::entries) / sizeof(uint64_t);
      for (size_t row = 0; row < rows; ++row) {
        std::memcpy(&rows_[row].entries, &made_rows_[row * row_words], sizeof(BaseRow::entries));
      }
      return;
    }
    std::vector<Point> points;
    points.reserve(rows * kBaseRowEntries);
    Point start = base_;
    for (size_t row = 0; row < rows; ++row) {
      points.push_back(start);
      for (size_t i = 1; i < kBaseRowEntries; ++i) points.push_back(Add(points.back(), start));
      for (size_t i = 0; i < kBaseDigitBits; ++i) start = Double(start);
    }
    // No entry is at infinity, as each is a multiple of the base point below the order's times a
    // power of two.
    const std::vector<AffinePoint> affine = ToAffine(points);
    rows_.resize(rows);
    for (size_t i = 0; i < affine.size(); ++i) {
      rows_[i / kBaseRowEntries].entries[i % kBaseRowEntries] = affine[i];
    }
  }

  /// A multiple for verifying, whose time depends on the scalar: width-5 NAF, 1, 3, ... 15 times
  /// the point, one addition for about every six bits.
  Point MultiplyPublic(std::string_view scalar, const Point& point) const {
    std::array<Point, 1 << (kPublicWindow - 2)> odd{point};
    const Point twice = Double(point);
    for (size_t i = 1; i < odd.size(); ++i) odd[i] = Add(odd[i - 1], twice);

    // Little-endian limbs, with room for the carry of a negative digit.
    std::vector<uint64_t> k(scalar.size() / 8 + 2);
    for (size_t i = 0; i < scalar.size(); ++i) {
      k[i / 8] |= uint64_t{ByteAt(scalar, scalar.size() - 1 - i)} << (i % 8 * 8);
    }
    std::vector<int> digits;
    digits.reserve(64 * k.size());
    const auto is_zero = [&] {
      for (const uint64_t limb : k) {
        if (limb != 0) return false;
      }
      return true;
    };
    while (!is_zero()) {
      int digit = 0;
      if (k[0] & 1) {
        digit = static_cast<int>(k[0] & ((1 << kPublicWindow) - 1));
        if (digit >= 1 << (kPublicWindow - 1)) digit -= 1 << kPublicWindow;
        // k -= digit, which clears the digit's bits.
        if (digit > 0) {
          k[0] -= static_cast<uint64_t>(digit);
        } else {
          uint64_t carry = static_cast<uint64_t>(-digit);
          for (uint64_t& limb : k) {
            limb += carry;
            carry = limb < carry;
            if (carry == 0) break;
          }
        }
      }
      digits.push_back(digit);
      for (size_t i = 0; i < k.size(); ++i) {
        k[i] = k[i] >> 1 | (i + 1 < k.size() ? k[i + 1] << 63 : 0);
      }
    }

    const bool finite = std::none_of(odd.begin(), odd.end(),
                                     [&](const Point& multiple) { return f_.IsZero(multiple[2]); });
    if (a_is_minus_3_ && finite) return SumJacobian(digits, ToAffine(odd));
    Point sum = Identity();
    for (size_t i = digits.size(); i-- > 0;) {
      sum = Double(sum);
      if (digits[i] > 0) sum = Add(sum, odd[digits[i] / 2]);
      if (digits[i] < 0) sum = Add(sum, Negate(odd[-digits[i] / 2]));
    }
    return sum;
  }

  /// The sum of digits[i] 2^i times the odd multiples, in Jacobian coordinates (x = X/Z^2,
  /// y = Y/Z^3), whose doubling takes eight products where a = -3 in place of thirteen. Their
  /// formulas miss the cases where an addend is at infinity or equals the other, so this tests for
  /// them: its inputs are public.
  Point SumJacobian(const std::vector<int>& digits, const std::vector<AffinePoint>& odd) const {
    Point sum = {f_.One(), f_.One(), Element{}};
    for (size_t i = digits.size(); i-- > 0;) {
      sum = DoubleJacobian(sum);
      if (digits[i] > 0) sum = AddJacobian(sum, odd[digits[i] / 2]);
      if (digits[i] < 0)
        sum = AddJacobian(sum, {odd[-digits[i] / 2][0], f_.Neg(odd[-digits[i] / 2][1])});
    }
    // Back to X/Z and Y/Z: (X Z, Y, Z^3).
    const auto& [x, y, z] = sum;
    return {f_.Mul(x, z), y, f_.Mul(z, f_.Square(z))};
  }

  /// `count` doublings by dbl-2001-b of the Explicit-Formulas Database, for a = -3, in four
  /// products, four squares and nine additions each. Between them the point is held as (X, 2Y,
  /// Z), which is what a doubling reads of Y: in 4 Y^2 = (2Y)^2 and Z3 = 2Y Z, a product; and it
  /// gives 2 Y3 = alpha (8 X Y^2 - 2 X3) - (4 Y^2)^2 without a halving. The factor 3 of alpha goes
  /// in before its product, beside the subtraction of the other factor. Infinity stays infinity.
  Point DoubleJacobian(const Point& p, size_t count = 1) const {
    auto [x, twice_y, z] = p;
    twice_y = Twice(twice_y);
    for (size_t i = 0; i < count; ++i) {
      const Element delta = f_.Square(z);
      const Element gamma4 = f_.Square(twice_y);
      const Element alpha = f_.Mul(f_.Sub(x, delta), Triple(f_.Add(x, delta)));
      const Element beta8 = f_.Mul(Twice(x), gamma4);
      z = f_.Mul(twice_y, z);
      x = f_.Sub(f_.Square(alpha), beta8);
      twice_y = f_.Sub(f_.Mul(alpha, f_.Sub(beta8, Twice(x))), f_.Square(gamma4));
    }
    return {x, f_.Half(twice_y), z};
  }

  /// madd-2007-bl, with its exceptions.
  Point AddJacobian(const Point& p, const AffinePoint& q) const {
    const auto& [x1, y1, z1] = p;
    const auto& [x2, y2] = q;
    if (f_.IsZero(z1)) return {x2, y2, f_.One()};
    const Element z1z1 = f_.Square(z1);
    const Element h = f_.Sub(f_.Mul(x2, z1z1), x1);
    const Element r = Twice(f_.Sub(f_.Mul(y2, f_.Mul(z1, z1z1)), y1));
    if (f_.IsZero(h)) {
      return f_.IsZero(r) ? DoubleJacobian({x2, y2, f_.One()})
                          : Point{f_.One(), f_.One(), Element{}};
    }
    const Element hh = f_.Square(h);
    const Element i = Twice(Twice(hh));
    const Element j = f_.Mul(h, i);
    const Element v = f_.Mul(x1, i);
    const Element x3 = f_.Sub(f_.Sub(f_.Square(r), j), Twice(v));
    const Element y3 = f_.Sub(f_.Mul(r, f_.Sub(v, x3)), Twice(f_.Mul(y1, j)));
    const Element z3 = f_.Sub(f_.Sub(f_.Square(f_.Add(z1, h)), z1z1), hh);
    return {x3, y3, z3};
  }

  /// 1 to 16 times a public point of Z = 1, unless one of them is at infinity, which a curve with
  /// a cofactor can have. Where a = -3 in Jacobian coordinates, whose doubling and addition of the
  /// point itself cost about two thirds of the complete formulas.
  std::optional<Row> AffineMultiples(const Point& point) const {
    std::vector<Point> multiples = {point};
    const AffinePoint affine_point = {point[0], point[1]};
    for (size_t i = 1; i < kRowEntries; ++i) {
      if (a_is_minus_3_) {
        multiples.push_back(i % 2 ? DoubleJacobian(multiples[i / 2])
                                  : AddJacobian(multiples[i - 1], affine_point));
      } else {
        multiples.push_back(i % 2 ? Double(multiples[i / 2]) : Add(multiples[i - 1], point));
      }
    }
    for (const Point& multiple : multiples) {
      if (f_.IsZero(multiple[2])) return std::nullopt;
    }
    const std::vector<AffinePoint> affine = ToAffine(multiples, a_is_minus_3_);
    Row row{};
    std::copy(affine.begin(), affine.end(), row.begin());
    return row;
  }

  /// A secret multiple in Jacobian coordinates: five doublings and one addition a signed digit,
  /// every entry read, and masks in place of the missing cases. Below the last digit, the sum is
  /// 32 s times the point for 0 <= 32 s < n - 16 (the scalar has at most four bits more than the
  /// order), so it can be infinity, which a mask handles, but never plus or minus the addend. The
  /// last digit is added by the complete formula.
  Point MultiplyJacobian(std::string_view k, const Row& multiples) const {
    const size_t windows = 8 * k.size() / kBaseWindow + 1;
    Point sum = {f_.One(), f_.One(), Element{}};
    for (size_t row = windows; row-- > 1;) {
      AddDigitJacobian(sum, multiples, DigitAt(k, row));
      sum = DoubleJacobian(sum, kBaseWindow);
    }
    sum = FromJacobian(sum);
    AddDigit(sum, multiples, DigitAt(k, 0));
    return sum;
  }

  /// madd-2004-hmv where p may be at infinity but is neither q nor -q: eight products, three
  /// squares and seven additions, half the additions of madd-2007-bl for one product more. Its
  /// products are written in the order in which they can start, side by side where independent,
  /// for the processor to overlap them.
  Point AddJacobianMasked(const Point& p, const AffinePoint& q) const {
    const auto& [x1, y1, z1] = p;
    const auto& [x2, y2] = q;
    const Element z1z1 = f_.Square(z1);
    const Element u2 = f_.Mul(x2, z1z1);
    const Element z1_cubed = f_.Mul(z1, z1z1);
    const Element h = f_.Sub(u2, x1);
    const Element s2 = f_.Mul(y2, z1_cubed);
    const Element hh = f_.Square(h);
    const Element r = f_.Sub(s2, y1);
    const Element z3 = f_.Mul(z1, h);
    const Element hhh = f_.Mul(hh, h);
    const Element v = f_.Mul(x1, hh);
    const Element rr = f_.Square(r);
    const Element y1_hhh = f_.Mul(y1, hhh);
    const Element x3 = f_.Sub(f_.Sub(rr, hhh), Twice(v));
    Point sum = {x3, f_.Sub(f_.Mul(r, f_.Sub(v, x3)), y1_hhh), z3};
    const uint64_t infinite = MaskFromBit(f_.IsZero(z1));
    MaskedMove(sum[0], x2, infinite);
    MaskedMove(sum[1], y2, infinite);
    MaskedMove(sum[2], f_.One(), infinite);
    return sum;
  }

  /// Public points that are not at infinity, with one inversion for all of them (Montgomery's
  /// trick), whose time may follow their values: projective ones, or Jacobian ones (x = X/Z^2,
  /// y = Y/Z^3) where `jacobian`.
  template <typename Points>
  std::vector<AffinePoint> ToAffine(const Points& points, bool jacobian = false) const {
    std::vector<Element> products(points.size());
    Element product = f_.One();
    for (size_t i = 0; i < points.size(); ++i) {
      products[i] = product;
      product = f_.Mul(product, points[i][2]);
    }
    Element inverse = InvertPublic(product);
    std::vector<AffinePoint> affine(points.size());
    for (size_t i = points.size(); i-- > 0;) {
      Element z_inverse = f_.Mul(inverse, products[i]);
      inverse = f_.Mul(inverse, points[i][2]);
      Element y_factor = z_inverse;
      if (jacobian) {
        y_factor = f_.Mul(z_inverse, f_.Square(z_inverse));
        z_inverse = f_.Square(z_inverse);
      }
      affine[i] = {f_.Mul(points[i][0], z_inverse), f_.Mul(points[i][1], y_factor)};
    }
    return affine;
  }

  Point FromAffine(const EcPoint& point) const {
    return {f_.FromBytes(point.x), f_.FromBytes(point.y), f_.One()};
  }

  std::optional<EcPoint> ToAffine(const Point& point) const {
    const auto& [x, y, z] = point;
    // Whether a multiple is at infinity the caller learns anyway.
    if (Declassified(f_.IsZero(z))) return std::nullopt;
    const Element inverse = f_.Invert(z);
    return EcPoint{f_.ToBytes(f_.Mul(x, inverse)), f_.ToBytes(f_.Mul(y, inverse))};
  }

  Field f_;
  Element a_;
  Element b_;
  Element b3_;
  bool a_is_minus_3_;
  Point base_;
  size_t scalar_size_;
  size_t order_bits_;
  ScalarMultiplier<PrimeCurve> multiplier_;
  std::span<const uint64_t> made_rows_;
  mutable std::once_flag rows_built_;
  mutable std::vector<BaseRow> rows_;
  mutable std::atomic<unsigned> base_uses_ = 0;
  mutable std::once_flag base_multiples_made_;
  mutable std::optional<Row> base_multiples_;
};

}  // namespace

std::shared_ptr<const EcArithmetic> EcArithmetic::ForPrimeField(const CurveParams& params) {
  if (CurveParams::EqualIntegers(params.p, P256Field::kPrime)) {
#ifdef VM_X86_KERNELS
    if (platform::GetCpuFeatures().multiply_carry) {
      return std::make_shared<PrimeCurve<P256MultiplyCarryField>>(params, P256MultiplyCarryField());
    }
#endif
    return std::make_shared<PrimeCurve<P256Field>>(params, P256Field());
  }
  return WithLimbsFor(params.GetFieldBits(), [&](auto limbs) {
    using Field = PrimeField<limbs.value>;
    return std::shared_ptr<const EcArithmetic>(
        std::make_shared<PrimeCurve<Field>>(params, Field(params.p)));
  });
}

}  // namespace vellumark
