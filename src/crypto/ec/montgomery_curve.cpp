/*
 * Computes X25519 and X448 with one Montgomery ladder, written as a template over the field so
 * that each curve, and each implementation of a field, shares the same steps. The entry points
 * check lengths, clamp the scalar and hand both operands to Ladder; a public key is the same
 * function applied to the base point. Strings are little-endian while the fields convert
 * big-endian bytes, hence the reversal on the way in and out. The last two functions map Edwards
 * points to the u coordinates that the ladder takes.
 */
#include "crypto/ec/montgomery_curve.h"

#include "core/declassify.h"

#include "crypto/ec/edwards_curve.h"
#include "crypto/ec/field25519_x86.h"
#include "crypto/errors.h"
#include "platform/cpu_features.h"

namespace vellumark::EdwardsMath {
namespace {

constexpr size_t kX25519Size = 32;
constexpr size_t kX448Size = 56;
// (A - 2) / 4
constexpr uint64_t kX25519A24 = 121665;
// Curve448 has A = 156326, and (156326 - 2) / 4 = 39081; Curve25519 has A = 486662, which gives
// 121665.
constexpr uint64_t kX448A24 = 39081;
constexpr char kX25519BasePoint[kX25519Size] = {9};
constexpr char kX448BasePoint[kX448Size] = {5};

// `mask` must be all zeros or all ones. With a = 5, b = 3 and all ones, the difference 6 turns
// them into 3 and 5; with zeros both are rewritten unchanged, so the same work is done either way.
template <typename Element>
[[gnu::always_inline]] inline void MaskedSwap(Element& a, Element& b, uint64_t mask) {
#pragma GCC unroll 9
  for (size_t i = 0; i < a.size(); ++i) {
    const uint64_t difference = (a[i] ^ b[i]) & mask;
    a[i] ^= difference;
    b[i] ^= difference;
  }
}

/// a24 e, by a short product where the field has one.
template <typename Field>
[[gnu::always_inline]] inline typename Field::Element TimesA24(const Field& f,
                                                               const typename Field::Element& a24,
                                                               uint64_t a24_word,
                                                               const typename Field::Element& e) {
  // MulWord takes the plain integer, whereas Mul needs the constant as a field element, which is
  // why callers pass both forms.
  if constexpr (requires { f.MulWord(e, a24_word); }) {
    return f.MulWord(e, a24_word);
  } else {
    return f.Mul(a24, e);
  }
}

/// a + b and a - b as operands of a product, reduced less where the field allows it.
template <typename Field, typename Element>
[[gnu::always_inline]] inline Element SumToMultiply(const Field& f, const Element& a,
                                                    const Element& b) {
  if constexpr (requires { f.AddForProduct(a, b); }) {
    return f.AddForProduct(a, b);
  } else {
    return f.Add(a, b);
  }
}

// The result may be less reduced than an ordinary element, so it should go straight into a product
// or square, as Ladder does, and not into another sum.
template <typename Field, typename Element>
[[gnu::always_inline]] inline Element DifferenceToMultiply(const Field& f, const Element& a,
                                                           const Element& b) {
  if constexpr (requires { f.SubForProduct(a, b); }) {
    return f.SubForProduct(a, b);
  } else {
    return f.Sub(a, b);
  }
}

/// RFC 7748 section 5. The pairs are swapped only where a bit of the scalar differs from the one
/// before it, which halves the swaps and keeps them masked.
template <typename Field>
Status Ladder(const Field& f, uint64_t a24_word, std::string_view scalar, std::string_view u,
              ByteString& out) {
  using Element = typename Field::Element;
  const Element a24 = f.FromWord(a24_word);
  const Element x1 = f.FromBytes(Reversed(u));
  // x2 : z2 starts at the point at infinity and x3 : z3 at the input point. Their difference stays
  // the input point throughout, which is what lets x1 alone complete each addition.
  Element x2 = f.One(), z2{}, x3 = x1, z3 = f.One();
  uint64_t swapped = 0;
  // Bits run from the top of the little-endian scalar down. A leading zero, such as bit 255 of a
  // clamped X25519 scalar, leaves both pairs standing for the same points.
  for (size_t i = 8 * scalar.size(); i-- > 0;) {
    const uint64_t bit = ByteAt(scalar, i / 8) >> (i % 8) & 1;
    // For the bits 1, 1, 0 the masks say swap, stay, swap: the pairs remain exchanged between
    // equal bits.
    const uint64_t mask = MaskFromBit(bit ^ swapped);
    swapped = bit;
    MaskedSwap(x2, x3, mask);
    MaskedSwap(z2, z3, mask);
    // Products that do not wait on each other stand side by side, for the processor to overlap
    // them, and the longest chain, three products to z3, starts first.
    const Element a = SumToMultiply(f, x2, z2);
    const Element b = DifferenceToMultiply(f, x2, z2);
    const Element da = f.Mul(DifferenceToMultiply(f, x3, z3), a);
    const Element cb = f.Mul(SumToMultiply(f, x3, z3), b);
    const Element aa = f.Square(a);
    const Element bb = f.Square(b);
    // The doubling: e is (x2 + z2)^2 - (x2 - z2)^2 = 4 x2 z2, and the new z2 is e (aa + a24 e).
    // The old coordinates are all read before the assignments below replace them.
    const Element e = DifferenceToMultiply(f, aa, bb);
    const Element difference_squared = f.Square(DifferenceToMultiply(f, da, cb));
    const Element aa_plus_a24e = SumToMultiply(f, aa, TimesA24(f, a24, a24_word, e));
    x3 = f.Square(SumToMultiply(f, da, cb));
    z3 = f.Mul(x1, difference_squared);
    z2 = f.Mul(e, aa_plus_a24e);
    x2 = f.Mul(aa, bb);
  }
  // Undoes a swap still pending from the lowest bit. Clamped scalars end in a zero bit, so for
  // them the mask is zero.
  const uint64_t mask = MaskFromBit(swapped);
  MaskedSwap(x2, x3, mask);
  MaskedSwap(z2, z3, mask);
  const Element result = f.Mul(x2, f.Invert(z2));
  // `out` is written before the zero test, so callers must go by the status and not by whether
  // `out` was filled.
  out = Reversed(f.ToBytes(result));
  // The status tells what the result shows.
  return Declassified(f.IsZero(result)) ? error::kZeroSharedSecret : Status::Ok();
}

}  // namespace

// Needs at least 32 bytes. Clearing the three low bits makes the scalar a multiple of 8; in the
// last byte bit 255 is cleared and bit 254 set, so 0xFF becomes 0x7F and 0x00 becomes 0x40.
ByteString Clamp25519(std::string_view bytes) {
  ByteString scalar = bytes.substr(0, kX25519Size);
  const MutableByteSpan s = scalar.mutable_bytes();
  s.front() &= 0xF8;
  s.back() = (s.back() & 0x3F) | 0x40;
  return scalar;
}

// The cofactor is 4 here, so two low bits are cleared, and bit 447 is set. Needs at least 56
// bytes.
ByteString Clamp448(std::string_view bytes) {
  ByteString scalar = bytes.substr(0, kX448Size);
  const MutableByteSpan s = scalar.mutable_bytes();
  s.front() &= 0xFC;
  s.back() |= 0x80;
  return scalar;
}

Status X25519(std::string_view scalar, std::string_view u, ByteString& out) {
  if (scalar.size() != kX25519Size || u.size() != kX25519Size) return error::kCurveOperandLength;
#ifdef VM_X86_KERNELS
  // Field25519Words depends on these instructions, so the processor is asked at run time; the
  // other field computes the same function.
  if (platform::GetCpuFeatures().multiply_carry) {
    return Ladder(Field25519Words(), kX25519A24, Clamp25519(scalar), u, out);
  }
#endif
  return Ladder(Edwards25519().field(), kX25519A24, Clamp25519(scalar), u, out);
}

Status X448(std::string_view scalar, std::string_view u, ByteString& out) {
  if (scalar.size() != kX448Size || u.size() != kX448Size) return error::kCurveOperandLength;
  return Ladder(Edwards448().field(), kX448A24, Clamp448(scalar), u, out);
}

Status X25519PublicFromPrivate(std::string_view private_key, ByteString& public_key) {
  if (private_key.size() != kX25519Size) return error::kEcInvalidKey;
  // The length is given explicitly because the base point is mostly zero bytes, at which a view
  // built from the pointer alone would end.
  return X25519(private_key, {kX25519BasePoint, kX25519Size}, public_key);
}

Status X448PublicFromPrivate(std::string_view private_key, ByteString& public_key) {
  if (private_key.size() != kX448Size) return error::kEcInvalidKey;
  return X448(private_key, {kX448BasePoint, kX448Size}, public_key);
}

Status Ed25519PointToU(std::string_view point, ByteString& u) {
  const auto decoded = Edwards25519().DecodePoint(point);
  if (!decoded) return error::kEcInvalidKey;
  const auto& f = Edwards25519().field();
  const auto& [x, y, z, t] = *decoded;
  // u = (1 + y) / (1 - y), with the projective z multiplied through to save an inversion. The
  // Ed25519 base point has y = 4/5, so z = 5 and y = 4 give 9 / 1, the X25519 base point.
  u = Reversed(f.ToBytes(f.Mul(f.Add(z, y), f.Invert(f.Sub(z, y)))));
  return Status::Ok();
}

Status Ed448PointToU(std::string_view point, ByteString& u) {
  const auto decoded = Edwards448().DecodePoint(point);
  if (!decoded) return error::kEcInvalidKey;
  const auto& f = Edwards448().field();
  const auto& [x, y, z, t] = *decoded;
  // u = y^2 / x^2. The projective z cancels in y / x, so it is not needed.
  u = Reversed(f.ToBytes(f.Square(f.Mul(y, f.Invert(x)))));
  return Status::Ok();
}

}  // namespace vellumark::EdwardsMath
