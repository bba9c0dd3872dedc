/*
 * Chooses prime-field or binary-field arithmetic for a set of curve parameters, keeps one shared
 * instance for each catalogued curve, and answers the ECDSA x check by way of the affine point.
 */
#include "crypto/ec/ec_arithmetic.h"

#include <mutex>

#include "crypto/bignum/big_integer.h"

namespace vellumark {
namespace {

constexpr size_t kMaxFieldBits = 571;

}  // namespace

std::shared_ptr<const EcArithmetic> EcArithmetic::For(const CurveParams& params) {
  if (!params.IsValid() || params.GetFieldBits() > kMaxFieldBits) return nullptr;
  const auto create = params.field_type == FieldType::kPrime ? ForPrimeField : ForBinaryField;
  // Identity decides, not the values: a copy of catalogued parameters gets new arithmetic at each
  // call.
  if (&params != CurveParams::FindByIndex(params.GetIndex())) return create(params);

  static struct {
    std::once_flag created;
    std::shared_ptr<const EcArithmetic> arithmetic;
  } shared[CurveParams::kCustomIndex];
  auto& slot = shared[params.GetIndex()];
  std::call_once(slot.created, [&] { slot.arithmetic = create(params); });
  return slot.arithmetic;
}

bool EcArithmetic::DoubleScalarMultiplyHasX(std::string_view u, std::string_view v,
                                            const EcPoint& point, std::string_view r,
                                            std::string_view order) const {
  const auto sum = DoubleScalarMultiply(u, v, point);
  // x is a field element and may exceed the order, so it is reduced first. r is compared as given,
  // so one at or above the order never matches.
  return sum && BigInteger::FromBytes(sum->x)
                    .Remainder(BigInteger::FromBytes(order))
                    .Equals(BigInteger::FromBytes(r));
}

}  // namespace vellumark
