/*
 * Converts field elements between 32 big-endian bytes and five 51-bit limbs, and adds the inverse
 * and the square root. One value has several limb forms, so ToBytes and IsZero go through
 * Canonical first, and Sqrt compares two elements by testing their difference for zero.
 */
#include "crypto/ec/field25519.h"

namespace vellumark {
namespace {

using Element = Field25519::Element;

constexpr size_t kSize = 32;

}  // namespace

Element Field25519::FromBytes(std::string_view bytes) {
  const auto word = [&](size_t i) { return LoadBe<uint64_t>(&bytes[kSize - 8 * (i + 1)]); };
  // The middle limbs straddle two words: limb 1 takes the top 13 bits of word 0 and the low 38 of
  // word 1.
  return {word(0) & kMask, (word(0) >> 51 | word(1) << 13) & kMask,
          (word(1) >> 38 | word(2) << 26) & kMask, (word(2) >> 25 | word(3) << 39) & kMask,
          word(3) >> 12 & kMask};
}

std::optional<Element> Field25519::FromCanonicalBytes(std::string_view bytes) {
  const Element a = FromBytes(bytes);
  // An input of p or more, or with the top bit set, encodes back differently: p itself returns as
  // zero.
  return ToBytes(a) == bytes ? std::optional(a) : std::nullopt;
}

ByteString Field25519::ToBytes(const Element& a) {
  const Element c = Canonical(a);
  ByteString out;
  for (const uint64_t word : {c[3] >> 39 | c[4] << 12, c[2] >> 26 | c[3] << 25,
                              c[1] >> 13 | c[2] << 38, c[0] | c[1] << 51}) {
    StoreBe(out.Extend(sizeof word).data(), word);
  }
  return out;
}

Element Field25519::Canonical(const Element& a) {
  Element c = Carry(a);
  // Now c < 2p, and c >= p exactly when c + 19 reaches 2^255.
  uint64_t carry = 19;
  for (const uint64_t limb : c) carry = (limb + carry) >> kLimbBits;
  // The carry is 1 when c is at least p; adding 19 and letting the mask drop bit 255 then
  // subtracts p.
  carry *= 19;
  for (uint64_t& limb : c) {
    carry += limb;
    limb = carry & kMask;
    carry >>= kLimbBits;
  }
  return c;
}

bool Field25519::IsZero(const Element& a) {
  const Element c = Canonical(a);
  return (c[0] | c[1] | c[2] | c[3] | c[4]) == 0;
}

Element Field25519::Pow22523(const Element& a) { return Field25519Chains::Pow22523<Field25519>(a); }

Element Field25519::Invert(const Element& a) { return Field25519Chains::Invert<Field25519>(a); }

// Atkin's method for p = 5 mod 8 (IEEE 1363 A.2.5).
std::optional<Element> Field25519::Sqrt(const Element& a) {
  const Element twice = Add(a, a);
  const Element gamma = Pow22523(twice);
  const Element root = Mul(Mul(a, gamma), Sub(Mul(twice, Square(gamma)), One()));
  return IsZero(Sub(Square(root), a)) ? std::optional(root) : std::nullopt;
}

}  // namespace vellumark
