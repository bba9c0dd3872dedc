#pragma once

#include <cstddef>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

enum class FieldType { kNotSet = 24576, kPrime, kBinary };

/// Names the ten fields of FIPS 186; every other field is kGeneric.
enum class FieldCode {
  kNotSet = 24576,
  kGeneric = 24832,
  kP192,
  kP224,
  kP256,
  kP384,
  kP521,
  kB163,
  kB233,
  kB283,
  kB409,
  kB571,
};

/// The domain parameters of one curve, as unsigned big-endian integers. Every built-in curve has an
/// index; those that a key can name also have a shared, read-only instance.
class CurveParams {
 public:
  /// The index of parameters that equal no shared instance.
  static constexpr int kCustomIndex = 80;

  CurveParams() = default;
  /// IsValid says whether the index was known.
  explicit CurveParams(int index) { Load(index).Ignore(); }

  /// The shared instance, or null.
  static const CurveParams* FindByIndex(int index);

  /// kEcUnsupportedCurve, and no change, for an index outside 0 to 32 and 58 to 80.
  Status Load(int index);
  /// Takes parameters as a key file spells them out. When they equal a shared instance, this object
  /// becomes a copy of it.
  void SetExplicit(std::string_view prime, std::string_view coefficient_a,
                   std::string_view coefficient_b, std::string_view base_x, std::string_view base_y,
                   std::string_view curve_seed, std::string_view order, int cofactor);
  /// -1 until Load or SetExplicit.
  int GetIndex() const { return index_; }

  /// Any code but kGeneric also sets the field. kEcUnsupportedCurve for an unknown one.
  Status SetFieldCode(FieldCode code);
  /// Sets `p` and, for a binary field, the exponents.
  void SetFieldPolynomial(std::string_view bytes);
  /// For a binary field these also rebuild `p`. A negative exponent is ignored.
  void SetDegree(int degree) { SetExponent(m, degree); }
  void SetK1(int k) { SetExponent(k1, k); }
  void SetK2(int k) { SetExponent(k2, k); }
  void SetK3(int k) { SetExponent(k3, k); }

  bool IsValid() const;
  /// Compares the field, the coefficients, the base point and its order.
  bool Equals(const CurveParams& other) const;
  size_t GetFieldBits() const;
  /// The bytes of one coordinate.
  size_t GetFieldSize() const;

  /// SEC 1 section 2.3.3. `hybrid` counts only with `compressed`. kEcInvalidKey for a coordinate
  /// that is empty or longer than the field.
  Status EncodePoint(std::string_view x, std::string_view y, bool compressed, bool hybrid,
                     ByteString& out) const;
  /// SEC 1 section 2.3.4. False, and no change, unless the encoding is that of a point on the
  /// curve. The point at infinity empties both coordinates.
  bool DecodePoint(std::string_view encoded, ByteString& x, ByteString& y) const;

  static size_t BitLength(std::string_view value);
  /// Leading zero bytes do not count.
  static bool EqualIntegers(std::string_view x, std::string_view y);
  /// Pads on the left to `min_length` bytes.
  static ByteString ParseHex(std::string_view hex, size_t min_length = 0);

  /// The prime, or the reduction polynomial with bit i for x^i.
  ByteString p;
  ByteString a;
  ByteString b;
  ByteString gx;
  ByteString gy;
  ByteString seed;
  ByteString n;
  int h = 1;
  /// A binary field's polynomial is x^m + x^k3 + x^k2 + x^k1 + 1; a trinomial has k2 = k3 = 0.
  int m = 0;
  int k1 = 0;
  int k2 = 0;
  int k3 = 0;
  FieldCode field_code = FieldCode::kNotSet;
  FieldType field_type = FieldType::kNotSet;

 private:
  void SetExponent(int& exponent, int value);
  void RebuildPolynomial();

  int index_ = -1;
};

}  // namespace vellumark
