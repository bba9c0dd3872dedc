/*
 * Holds a curve's domain parameters and converts its points to and from bytes. The numbers come
 * from a built-in table by index, from explicit values, or through the field setters; explicit
 * values that equal a shared curve turn into a copy of it. For binary fields the setters keep two
 * forms in step, the polynomial p and its exponents. Point compression and curve checks go to
 * EcArithmetic, while the padding to field size is done here.
 */
#include "crypto/ec/curve_params.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "core/string_util.h"
#include "crypto/ec/ec_arithmetic.h"
#include "crypto/errors.h"

namespace vellumark {
namespace {

struct BuiltInCurve {
  int index;
  FieldType field_type;
  FieldCode field_code;
  int h;
  const char *seed, *p, *a, *b, *gx, *gy, *n;
};

constexpr BuiltInCurve kBuiltInCurves[] = {
#include "crypto/ec/curve_table.inc"
};

// The same indexes as in the kCurves table of named curves. A curve added there needs its index
// here too, or FindByIndex returns null for it.
constexpr int kSharedIndexes[] = {0,  1,  2,  3,  4,  7,  10, 12, 14, 64, 65, 66,
                                  67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77};

// The first byte of an encoded point. The compressed and hybrid ones add the bit that stands for y.
constexpr uint8_t kInfinity = 0;
constexpr uint8_t kCompressed = 2;
constexpr uint8_t kUncompressed = 4;
constexpr uint8_t kHybrid = 6;

// Built on first use and not changed afterwards, so pointers to its elements stay valid.
const std::vector<CurveParams>& SharedCurves() {
  static const std::vector<CurveParams> curves(std::begin(kSharedIndexes),
                                               std::end(kSharedIndexes));
  return curves;
}

// Zero becomes the empty string: the search then finds nothing, and the minimum turns npos into
// the size.
std::string_view Significant(std::string_view value) {
  return value.substr(std::min(value.find_first_not_of('\0'), value.size()));
}

void AppendPadded(std::string_view value, size_t size, ByteString& out) {
  if (value.size() < size) out.AppendRepeated(size - value.size(), '\0');
  out.Append(value);
}

}  // namespace

const CurveParams* CurveParams::FindByIndex(int index) {
  for (const CurveParams& curve : SharedCurves()) {
    if (curve.index_ == index) return &curve;
  }
  return nullptr;
}

Status CurveParams::Load(int index) {
  if (index == kCustomIndex) {
    *this = CurveParams();
    field_code = FieldCode::kGeneric;
    index_ = index;
    return Status::Ok();
  }
  for (const BuiltInCurve& curve : kBuiltInCurves) {
    if (curve.index != index) continue;
    field_type = curve.field_type;
    field_code = curve.field_code;
    // The order matters: this call reads field_type to decide whether to derive exponents, and the
    // size of p then sets the width of the coefficients and the base point.
    SetFieldPolynomial(ParseHex(curve.p));
    a = ParseHex(curve.a, p.size());
    b = ParseHex(curve.b, p.size());
    gx = ParseHex(curve.gx, p.size());
    gy = ParseHex(curve.gy, p.size());
    seed = ParseHex(curve.seed);
    n = ParseHex(curve.n);
    h = curve.h;
    index_ = index;
    return Status::Ok();
  }
  return error::kEcUnsupportedCurve;
}

void CurveParams::SetExplicit(std::string_view prime, std::string_view coefficient_a,
                              std::string_view coefficient_b, std::string_view base_x,
                              std::string_view base_y, std::string_view curve_seed,
                              std::string_view order, int cofactor) {
  p = prime;
  a = coefficient_a;
  b = coefficient_b;
  gx = base_x;
  gy = base_y;
  seed = curve_seed;
  n = order;
  h = cofactor;
  // Only an object without an index is matched against the shared curves; after Load the old index
  // stays.
  if (index_ != -1) return;
  index_ = kCustomIndex;
  for (const CurveParams& curve : SharedCurves()) {
    // The copy also brings the field type, field code and exponents, which the arguments do not
    // carry, and replaces the given seed and cofactor, which Equals ignores.
    if (Equals(curve)) *this = curve;
  }
}

Status CurveParams::SetFieldCode(FieldCode code) {
  for (const BuiltInCurve& curve : kBuiltInCurves) {
    if (curve.field_code != code) continue;
    // kGeneric covers many fields, so it names none, and the present field stays.
    if (code != FieldCode::kGeneric) {
      field_type = curve.field_type;
      SetFieldPolynomial(ParseHex(curve.p));
    }
    field_code = code;
    return Status::Ok();
  }
  return error::kEcUnsupportedCurve;
}

void CurveParams::SetFieldPolynomial(std::string_view bytes) {
  p = bytes;
  m = k1 = k2 = k3 = 0;
  if (field_type != FieldType::kBinary || BitLength(p) == 0) return;
  m = static_cast<int>(BitLength(p)) - 1;
  // The middle exponents are collected from the lowest up. x^163 + x^7 + x^6 + x^3 + 1 gives k1 =
  // 3, k2 = 6 and k3 = 7; x^233 + x^74 + 1 gives k1 = 74 and leaves the others zero.
  for (int bit = 1; bit < m && k3 == 0; ++bit) {
    if (ByteAt(p, p.size() - 1 - bit / 8) >> (bit % 8) & 1) {
      (k1 == 0 ? k1 : k2 == 0 ? k2 : k3) = bit;
    }
  }
}

// The field type must be set first: without kBinary the exponent is stored but p is not rebuilt.
void CurveParams::SetExponent(int& exponent, int value) {
  if (value < 0) return;
  exponent = value;
  if (field_type == FieldType::kBinary) RebuildPolynomial();
}

void CurveParams::RebuildPolynomial() {
  // The maximum is taken over all exponents because k1 to k3 may be set before m.
  p = ByteString(std::max({m, k1, k2, k3}) / 8 + 1, '\0');
  // Unset exponents are zero and fall on the constant term, which is set anyway.
  for (const int bit : {m, k1, k2, k3, 0}) {
    p.mutable_bytes()[p.size() - 1 - bit / 8] |= 1 << (bit % 8);
  }
}

// Checks that the values are present, not that they form a sound curve. The range test relies on
// the order of FieldCode.
bool CurveParams::IsValid() const {
  return index_ != -1 && (field_type == FieldType::kPrime || field_type == FieldType::kBinary) &&
         field_code >= FieldCode::kGeneric && field_code <= FieldCode::kB571 && !p.empty() &&
         !a.empty() && !b.empty() && !gx.empty() && !gy.empty() && !n.empty();
}

bool CurveParams::Equals(const CurveParams& other) const {
  return EqualIntegers(p, other.p) && EqualIntegers(a, other.a) && EqualIntegers(b, other.b) &&
         EqualIntegers(gx, other.gx) && EqualIntegers(gy, other.gy) && EqualIntegers(n, other.n);
}

// A binary polynomial has one bit more than its field's elements: degree 233 takes 234 bits, but a
// coordinate has 233 and fills 30 bytes.
size_t CurveParams::GetFieldBits() const {
  return field_type == FieldType::kBinary ? m : BitLength(p);
}

size_t CurveParams::GetFieldSize() const { return (GetFieldBits() + 7) / 8; }

Status CurveParams::EncodePoint(std::string_view x, std::string_view y, bool compressed,
                                bool hybrid, ByteString& out) const {
  const size_t size = GetFieldSize();
  if (x.empty() || y.empty() || x.size() > size || y.size() > size) return error::kEcInvalidKey;
  uint8_t form = kUncompressed;
  if (compressed) {
    // Only the bit for y needs arithmetic, so the uncompressed form works without it.
    const auto arithmetic = EcArithmetic::For(*this);
    if (!arithmetic) return error::kEcInvalidKey;
    form = (hybrid ? kHybrid : kCompressed) + arithmetic->CompressedYBit({x, y});
  }
  ByteString encoded(1, static_cast<char>(form));
  AppendPadded(x, size, encoded);
  if (!compressed || hybrid) AppendPadded(y, size, encoded);
  // Assigned last, so that a failure leaves `out` as it was.
  out = std::move(encoded);
  return Status::Ok();
}

bool CurveParams::DecodePoint(std::string_view encoded, ByteString& x, ByteString& y) const {
  const auto arithmetic = EcArithmetic::For(*this);
  if (!arithmetic || encoded.empty()) return false;
  const uint8_t form = ByteAt(encoded, 0);
  const std::string_view body = encoded.substr(1);
  const size_t size = GetFieldSize();

  // Stays empty for an unknown first byte or a body of the wrong length, which the check below
  // rejects.
  std::optional<EcPoint> point;
  if (form == kInfinity) {
    point = EcPoint();
  } else if ((form & ~1) == kCompressed && body.size() == size) {
    point = arithmetic->Decompress(body, form & 1);
  } else if ((form == kUncompressed || (form & ~1) == kHybrid) && body.size() == 2 * size) {
    point = EcPoint{body.substr(0, size), body.substr(size)};
    if (!arithmetic->IsOnCurve(*point)) return false;
  }
  if (!point) return false;
  x = point->x;
  y = point->y;
  return true;
}

size_t CurveParams::BitLength(std::string_view value) {
  value = Significant(value);
  // The bytes 00 01 FF have two significant ones, and 16 less the 7 leading zero bits gives 9.
  return value.empty() ? 0 : 8 * value.size() - std::countl_zero(ByteAt(value, 0));
}

bool CurveParams::EqualIntegers(std::string_view x, std::string_view y) {
  return Significant(x) == Significant(y);
}

ByteString CurveParams::ParseHex(std::string_view hex, size_t min_length) {
  ByteString out;
  // An odd digit count gets a leading zero: "abc" with a minimum of 4 becomes 00 00 0A BC. Longer
  // values are not cut.
  AppendPadded(StringUtil::HexDecode(Concat(hex.size() % 2 ? "0" : "", hex)), min_length, out);
  return out;
}

}  // namespace vellumark
