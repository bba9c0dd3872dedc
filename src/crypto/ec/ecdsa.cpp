#include "crypto/ec/ecdsa.h"

#include <mutex>
#include <optional>

#include "core/declassify.h"
#include "crypto/ec/p256_field.h"
#include "crypto/ec/prime_field.h"
#include "crypto/errors.h"
#include "crypto/wiped.h"

namespace vellumark::Ecdsa {
namespace {

/// The integers modulo n of a shared curve, made once: making them costs as much as a tenth of
/// a signature.
template <size_t N>
const PrimeField<N>& SharedScalars(const CurveParams& curve) {
  static struct {
    std::once_flag made;
    std::optional<PrimeField<N>> field;
  } shared[CurveParams::kCustomIndex];
  auto& slot = shared[curve.GetIndex()];
  std::call_once(slot.made, [&] { slot.field.emplace(curve.n); });
  return *slot.field;
}

/// Calls `work` with the integers modulo n.
template <typename Work>
auto WithScalars(const CurveParams& curve, Work work) {
  const bool shared = &curve == CurveParams::FindByIndex(curve.GetIndex());
  if (CurveParams::EqualIntegers(curve.n, P256OrderField::kOrder)) {
    static const P256OrderField p256_scalars;
    return work(p256_scalars);
  }
  return WithLimbsFor(CurveParams::BitLength(curve.n), [&](auto limbs) {
    if (shared) return work(SharedScalars<limbs.value>(curve));
    return work(PrimeField<limbs.value>(curve.n));
  });
}

/// The unused bits in the first byte of a scalar.
size_t SpareBits(const CurveParams& curve) {
  return 8 * ScalarSize(curve) - CurveParams::BitLength(curve.n);
}

/// The leftmost bits of the hash, at most as many as n has.
ByteString Truncate(const CurveParams& curve, std::string_view hash) {
  if (hash.size() < ScalarSize(curve)) return hash;
  ByteString e = hash.substr(0, ScalarSize(curve));
  const size_t shift = SpareBits(curve);
  unsigned window = 0;
  for (uint8_t& byte : e.mutable_bytes()) {
    window = window << 8 | byte;
    byte = static_cast<uint8_t>(window >> shift);
  }
  return e;
}

}  // namespace

size_t ScalarSize(const CurveParams& curve) { return (CurveParams::BitLength(curve.n) + 7) / 8; }

bool IsScalar(const CurveParams& curve, std::string_view value) {
  return WithScalars(curve, [&](const auto& scalars) {
    const auto scalar = scalars.FromCanonicalBytes(value);
    return scalar && !scalars.IsZero(*scalar);
  });
}

Status RandomScalar(const CurveParams& curve, RandomSource& random, ByteString& out) {
  // Reducing modulo n instead would favour small values, and biased nonces give the key away.
  ByteString candidate(ScalarSize(curve), '\0');
  do {
    VM_TRY(random.Fill(candidate.mutable_bytes()));
    candidate.mutable_bytes().front() &= 0xFF >> SpareBits(curve);
  } while (!IsScalar(curve, candidate));
  out = std::move(candidate);
  return Status::Ok();
}

Status Sign(const CurveParams& curve, std::string_view d_bytes, std::string_view hash,
            RandomSource& random, ByteString& signature) {
  const auto arithmetic = EcArithmetic::For(curve);
  return WithScalars(curve, [&](const auto& scalars) {
    const auto d = scalars.FromBytes(d_bytes);
    // The error says as much.
    if (Declassified(scalars.IsZero(d))) return error::kEcInvalidKey;
    const auto e = scalars.FromBytes(Truncate(curve, hash));
    while (true) {
      WipedByteString k;
      VM_TRY(RandomScalar(curve, random, k));
      const auto point = arithmetic->ScalarMultiplyBase(k);
      if (!point) return error::kEcInvalidKey;
      const auto r = scalars.FromBytes(point->x);
      const auto k_inverse = scalars.Invert(scalars.FromBytes(k));
      const auto s = scalars.Mul(k_inverse, scalars.Add(e, scalars.Mul(d, r)));
      // r and s go out in the signature.
      if (Declassified(scalars.IsZero(r)) || Declassified(scalars.IsZero(s))) continue;
      signature = Concat(scalars.ToBytes(r), scalars.ToBytes(s));
      return Status::Ok();
    }
  });
}

bool Verify(const CurveParams& curve, const EcPoint& public_key, std::string_view hash,
            std::string_view r_bytes, std::string_view s_bytes) {
  const auto arithmetic = EcArithmetic::For(curve);
  if (!arithmetic->IsOnCurve(public_key)) return false;
  return WithScalars(curve, [&](const auto& scalars) {
    const auto r = scalars.FromCanonicalBytes(r_bytes);
    const auto s = scalars.FromCanonicalBytes(s_bytes);
    if (!r || !s || scalars.IsZero(*r) || scalars.IsZero(*s)) return false;
    const auto e = scalars.FromBytes(Truncate(curve, hash));
    // s is public, so its inverse may take a time that depends on it, where the field has such.
    const auto w = [&] {
      if constexpr (requires { scalars.InvertPublic(*s); }) return scalars.InvertPublic(*s);
      return scalars.Invert(*s);
    }();
    return arithmetic->DoubleScalarMultiplyHasX(scalars.ToBytes(scalars.Mul(e, w)),
                                                scalars.ToBytes(scalars.Mul(*r, w)), public_key,
                                                scalars.ToBytes(*r), curve.n);
  });
}

}  // namespace vellumark::Ecdsa
