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
  static Element Mul(const Element& a, const Element& b);
  static Element Square(const Element& a);
  static Element Invert(const Element& a);
  static std::optional<Element> Sqrt(const Element& a);

 private:
  static constexpr int kLimbBits = 51;
  static constexpr uint64_t kMask = (uint64_t{1} << kLimbBits) - 1;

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

}  // namespace vellumark
