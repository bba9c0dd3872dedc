#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// The integers modulo 2^255 - 19, with the operations and the promises of PrimeField. The shape of
/// this prime makes them about twice as fast.
class Field25519 {
 public:
  /// Five limbs of weight 2^(51 i), each below 2^52. A value has several such forms.
  using Element = std::array<uint64_t, 5>;

  static Element One() { return {1}; }
  /// For a word below 2^52.
  static Element FromWord(uint64_t word) { return {word}; }
  /// Both take 32 big-endian bytes. The first ignores the top bit.
  static Element FromBytes(std::string_view bytes);
  static std::optional<Element> FromCanonicalBytes(std::string_view bytes);
  static ByteString ToBytes(const Element& a);

  static bool IsZero(const Element& a);
  static bool IsOdd(const Element& a) { return Canonical(a)[0] & 1; }

  static Element Add(const Element& a, const Element& b) {
    return Carry(a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3], a[4] + b[4]);
  }

  static Element Sub(const Element& a, const Element& b) {
    // Adding 4p keeps every limb positive.
    constexpr uint64_t kLow = 4 * (kMask - 18), kHigh = 4 * kMask;
    return Carry(a[0] + kLow - b[0], a[1] + kHigh - b[1], a[2] + kHigh - b[2], a[3] + kHigh - b[3],
                 a[4] + kHigh - b[4]);
  }

  static Element Neg(const Element& a) { return Sub({}, a); }

  /// Add and Sub without the carry, for operands that Mul, Square or MulWord gave, and only as an
  /// operand of those three: their limbs stay below 2^54, which the products allow.
  static Element AddForProduct(const Element& a, const Element& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3], a[4] + b[4]};
  }
  static Element SubForProduct(const Element& a, const Element& b) {
    constexpr uint64_t kLow = 4 * (kMask - 18), kHigh = 4 * kMask;
    return {a[0] + kLow - b[0], a[1] + kHigh - b[1], a[2] + kHigh - b[2], a[3] + kHigh - b[3],
            a[4] + kHigh - b[4]};
  }

  // Inline, since the ladder and the point formulas are little else. For limbs below 2^54 the sums
  // stay below 2^115, and the last one below 2^111, so what Carry moves fits a limb.
  [[gnu::always_inline]] static Element Mul(const Element& a, const Element& b) {
    const auto [a0, a1, a2, a3, a4] = a;
    const auto [b0, b1, b2, b3, b4] = b;
    const uint64_t c1 = 19 * b1, c2 = 19 * b2, c3 = 19 * b3, c4 = 19 * b4;
    return Carry(Carry(Wide(a0, b0) + Wide(a1, c4) + Wide(a2, c3) + Wide(a3, c2) + Wide(a4, c1),
                       Wide(a0, b1) + Wide(a1, b0) + Wide(a2, c4) + Wide(a3, c3) + Wide(a4, c2),
                       Wide(a0, b2) + Wide(a1, b1) + Wide(a2, b0) + Wide(a3, c4) + Wide(a4, c3),
                       Wide(a0, b3) + Wide(a1, b2) + Wide(a2, b1) + Wide(a3, b0) + Wide(a4, c4),
                       Wide(a0, b4) + Wide(a1, b3) + Wide(a2, b2) + Wide(a3, b1) + Wide(a4, b0)));
  }

  [[gnu::always_inline]] static Element Square(const Element& a) {
    const auto [a0, a1, a2, a3, a4] = a;
    const uint64_t c3 = 19 * a3, c4 = 19 * a4;
    return Carry(Carry(Wide(a0, a0) + Wide(2 * a1, c4) + Wide(2 * a2, c3),
                       Wide(2 * a0, a1) + Wide(2 * a2, c4) + Wide(a3, c3),
                       Wide(2 * a0, a2) + Wide(a1, a1) + Wide(2 * a3, c4),
                       Wide(2 * a0, a3) + Wide(2 * a1, a2) + Wide(a4, c4),
                       Wide(2 * a0, a4) + Wide(2 * a1, a3) + Wide(a2, a2)));
  }

  /// For a word below 2^32, five products in place of a multiplication's twenty-five.
  static Element MulWord(const Element& a, uint64_t word) {
    return Carry(Wide(a[0], word), Wide(a[1], word), Wide(a[2], word), Wide(a[3], word),
                 Wide(a[4], word));
  }

  static Element Invert(const Element& a);
  static std::optional<Element> Sqrt(const Element& a);

 private:
  static constexpr int kLimbBits = 51;
  static constexpr uint64_t kMask = (uint64_t{1} << kLimbBits) - 1;

  static __uint128_t Wide(uint64_t a, uint64_t b) { return static_cast<__uint128_t>(a) * b; }

  /// Moves the excess of each limb into the next, and that of the last, 2^255 being 19, into the
  /// first.
  template <typename T>
  static Element Carry(T a, T b, T c, T d, T e) {
    const auto low = [](T limb) { return static_cast<uint64_t>(limb) & kMask; };
    const auto high = [](T limb) { return static_cast<uint64_t>(limb >> kLimbBits); };
    return {low(a) + 19 * high(e), low(b) + high(a), low(c) + high(b), low(d) + high(c),
            low(e) + high(d)};
  }

  static Element Carry(const Element& a) { return Carry(a[0], a[1], a[2], a[3], a[4]); }
  static Element Canonical(const Element& a);
  static Element Pow22523(const Element& a);
};

/// The fixed chains of powers modulo 2^255 - 19, for any form of the field with static Mul and
/// Square: the same 254 squares and 11 products whatever the value.
namespace Field25519Chains {

/// a^(2^count) * b
template <typename Field>
typename Field::Element SquareThenMul(typename Field::Element a, int count,
                                      const typename Field::Element& b) {
  for (int i = 0; i < count; ++i) a = Field::Square(a);
  return Field::Mul(a, b);
}

/// a^(2^252 - 3), which is a^((p - 5) / 8), from runs of ones: `ones_k` is a^(2^k - 1).
template <typename Field>
typename Field::Element Pow22523(const typename Field::Element& a) {
  const auto run = SquareThenMul<Field>;
  const auto ones_2 = run(a, 1, a);
  const auto ones_5 = run(run(ones_2, 2, ones_2), 1, a);
  const auto ones_10 = run(ones_5, 5, ones_5);
  const auto ones_25 = run(run(ones_10, 10, ones_10), 5, ones_5);
  const auto ones_50 = run(ones_25, 25, ones_25);
  const auto ones_125 = run(run(ones_50, 50, ones_50), 25, ones_25);
  return run(run(ones_125, 125, ones_125), 2, a);
}

/// a^(p - 2), the inverse of a nonzero a: a^((p - 5) / 8) raised eight times, times a^3.
template <typename Field>
typename Field::Element Invert(const typename Field::Element& a) {
  return SquareThenMul<Field>(Pow22523<Field>(a), 3, Field::Mul(Field::Square(a), a));
}

}  // namespace Field25519Chains

}  // namespace vellumark
