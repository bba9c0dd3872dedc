#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "crypto/ec/curve_params.h"

namespace vellumark {

/// An affine point, big-endian. Results have coordinates of exactly the field size.
struct EcPoint {
  ByteString x;
  ByteString y;
};

/// The group of a Weierstrass curve over a prime or a binary field. Scalars are big-endian and need
/// not be reduced. A multiplication gives nothing for the point at infinity, and trusts its caller
/// to have asked IsOnCurve. Safe to share between threads.
class EcArithmetic {
 public:
  /// Null for parameters that are not valid. The shared CurveParams have shared arithmetic, which
  /// keeps its table of base-point multiples.
  static std::shared_ptr<const EcArithmetic> For(const CurveParams& params);

  /// Multiplications of the base point of a prime curve before it makes its table of multiples:
  /// the table costs as much as a dozen or more multiplications of a point, which a process that
  /// makes one key share never does. Until then the base point is multiplied as any point is.
  /// secp384r1's table (7 ms to make, 0.4 ms saved by each multiplication) is made ahead of time
  /// and read from the first multiplication.
  static constexpr unsigned kBaseUsesBeforeTable = 16;

  virtual ~EcArithmetic() = default;

  /// Also false for a coordinate that is not reduced.
  virtual bool IsOnCurve(const EcPoint& point) const = 0;
  /// The bit that stands for y in a compressed point, and the way back.
  virtual bool CompressedYBit(const EcPoint& point) const = 0;
  virtual std::optional<EcPoint> Decompress(std::string_view x, bool y_bit) const = 0;

  /// k * point for a secret k and a public point: the time may follow the point, never k.
  virtual std::optional<EcPoint> ScalarMultiply(std::string_view k, const EcPoint& point) const = 0;
  virtual std::optional<EcPoint> ScalarMultiplyBase(std::string_view k) const = 0;
  /// u * G + v * point, for verifying: its time depends on v, which must be public.
  virtual std::optional<EcPoint> DoubleScalarMultiply(std::string_view u, std::string_view v,
                                                      const EcPoint& point) const = 0;
  /// Whether u * G + v * point is finite with an x that is r modulo `order`, as an ECDSA
  /// signature asks of it; a curve may answer without the inversion that the affine point takes.
  virtual bool DoubleScalarMultiplyHasX(std::string_view u, std::string_view v,
                                        const EcPoint& point, std::string_view r,
                                        std::string_view order) const;

 private:
  static std::shared_ptr<const EcArithmetic> ForPrimeField(const CurveParams& params);
  static std::shared_ptr<const EcArithmetic> ForBinaryField(const CurveParams& params);
};

}  // namespace vellumark
