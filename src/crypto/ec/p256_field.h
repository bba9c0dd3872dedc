#pragma once

#include "crypto/ec/prime_field.h"

namespace vellumark {

/// The integers modulo the prime of P-256, 2^256 - 2^224 + 2^192 + 2^96 - 1 (FIPS 186-4 D.1.2.3),
/// with the representation and the promises of PrimeField<4>. Its limbs make the Montgomery
/// reduction two products a word instead of four, and its inverse a fixed chain of squarings.
class P256Field : public PrimeField<4> {
 public:
  /// Big-endian, with the zero bytes that a literal would end at.
  static constexpr std::string_view kPrime{
      "\xFF\xFF\xFF\xFF\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
      32};

  P256Field() : PrimeField<4>(kPrime) {}

  /// The product, four independent products a row and their two carry chains, then the
  /// reduction a word at a time. Since p = -1 modulo 2^64, a word's multiple of p is the word
  /// itself, and of the limbs of p one is zero and one is all ones.
  [[gnu::always_inline]] static Element Mul(const Element& a, const Element& b) {
    uint64_t t[9] = {};
#pragma GCC unroll 4
    for (size_t i = 0; i < 4; ++i) {
      uint64_t low[4], high[4];
#pragma GCC unroll 4
      for (size_t j = 0; j < 4; ++j) {
        const Wide product = Wide{a[i]} * b[j];
        low[j] = static_cast<uint64_t>(product);
        high[j] = static_cast<uint64_t>(product >> 64);
      }
      uint8_t carry = 0;
#pragma GCC unroll 4
      for (size_t j = 0; j < 4; ++j) t[i + j] = AddCarrying(t[i + j], low[j], carry);
      t[i + 4] = AddCarrying(t[i + 4], 0, carry);
      carry = 0;
#pragma GCC unroll 4
      for (size_t j = 0; j < 4; ++j) t[i + j + 1] = AddCarrying(t[i + j + 1], high[j], carry);
      t[i + 5] = carry;
    }
    // t + m p, with m the lowest word: t_i - m is zero, and m moves into the next word.
#pragma GCC unroll 4
    for (size_t i = 0; i < 4; ++i) {
      const uint64_t m = t[i];
      const Wide p1 = Wide{m} * kLimbs[1];
      const Wide p3 = Wide{m} * kLimbs[3];
      uint8_t carry = 0;
      t[i + 1] = AddCarrying(t[i + 1], m, carry);
#pragma GCC unroll 4
      for (size_t j = i + 2; j < i + 6; ++j) t[j] = AddCarrying(t[j], 0, carry);
      carry = 0;
      t[i + 1] = AddCarrying(t[i + 1], static_cast<uint64_t>(p1), carry);
      t[i + 2] = AddCarrying(t[i + 2], static_cast<uint64_t>(p1 >> 64), carry);
      t[i + 3] = AddCarrying(t[i + 3], static_cast<uint64_t>(p3), carry);
      t[i + 4] = AddCarrying(t[i + 4], static_cast<uint64_t>(p3 >> 64), carry);
      t[i + 5] = AddCarrying(t[i + 5], 0, carry);
    }
    return SubtractPrimeOnce({t[4], t[5], t[6], t[7]}, t[8]);
  }

  [[gnu::always_inline]] static Element Square(const Element& a) { return Mul(a, a); }

  [[gnu::always_inline]] static Element Add(const Element& a, const Element& b) {
    Element sum;
    uint8_t carry = 0;
#pragma GCC unroll 4
    for (size_t i = 0; i < 4; ++i) sum[i] = AddCarrying(a[i], b[i], carry);
    return SubtractPrimeOnce(sum, carry);
  }

  [[gnu::always_inline]] static Element Sub(const Element& a, const Element& b) {
    Element difference;
    uint8_t borrow = 0;
#pragma GCC unroll 4
    for (size_t i = 0; i < 4; ++i) difference[i] = SubBorrowing(a[i], b[i], borrow);
    // Adds p back where the difference went below zero.
    const uint64_t mask = MaskFromBit(borrow);
    uint8_t carry = 0;
#pragma GCC unroll 4
    for (size_t i = 0; i < 4; ++i)
      difference[i] = AddCarrying(difference[i], kLimbs[i] & mask, carry);
    return difference;
  }

  static Element Neg(const Element& a) { return Sub({}, a); }

  /// a^(p-2), by 255 squarings and 12 multiplications. Zero gives zero.
  static Element Invert(const Element& a) {
    // ones_k is a^(2^k - 1). The exponent, from the top: 32 ones, 31 zeros and a one, 96 zeros,
    // 32 ones, 32 ones, 30 ones, a zero and a one.
    const Element ones_2 = SquareThenMul(a, 1, a);
    const Element ones_3 = SquareThenMul(ones_2, 1, a);
    const Element ones_6 = SquareThenMul(ones_3, 3, ones_3);
    const Element ones_12 = SquareThenMul(ones_6, 6, ones_6);
    const Element ones_15 = SquareThenMul(ones_12, 3, ones_3);
    const Element ones_30 = SquareThenMul(ones_15, 15, ones_15);
    const Element ones_32 = SquareThenMul(ones_30, 2, ones_2);
    Element x = SquareThenMul(ones_32, 32, a);
    x = SquareThenMul(x, 128, ones_32);
    x = SquareThenMul(x, 32, ones_32);
    x = SquareThenMul(x, 30, ones_30);
    return SquareThenMul(x, 2, a);
  }

 private:
  using Wide = unsigned __int128;
  static constexpr Element kLimbs = {0xFFFFFFFFFFFFFFFF, 0x00000000FFFFFFFF, 0, 0xFFFFFFFF00000001};

  /// For a value below 2p whose bit above the limbs is `top`.
  [[gnu::always_inline]] static Element SubtractPrimeOnce(const Element& a, uint64_t top) {
    Element reduced;
    uint8_t borrow = 0;
#pragma GCC unroll 4
    for (size_t i = 0; i < 4; ++i) reduced[i] = SubBorrowing(a[i], kLimbs[i], borrow);
    // Keeps a where the subtraction went below zero and no top bit made up for it.
    MaskedMove(reduced, a, MaskFromBit(borrow & ~top));
    return reduced;
  }

  /// a^(2^count) * b
  static Element SquareThenMul(Element a, int count, const Element& b) {
    for (int i = 0; i < count; ++i) a = Square(a);
    return Mul(a, b);
  }
};

}  // namespace vellumark
