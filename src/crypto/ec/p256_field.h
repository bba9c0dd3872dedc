#pragma once

#include "crypto/ec/divstep_inverse.h"
#include "crypto/ec/p256_field_x86.h"
#include "crypto/ec/prime_field.h"

namespace vellumark {

/// The eight-word products of four-limb values, for the fields that reduce them each in their own
/// way.
struct FourLimbProduct {
  [[gnu::always_inline]] static void Split(uint64_t a, uint64_t b, uint64_t& low, uint64_t& high) {
    const auto product = static_cast<unsigned __int128>(a) * b;
    low = static_cast<uint64_t>(product);
    high = static_cast<uint64_t>(product >> 64);
  }

  /// a b into t[0..7], and t[8] = 0: four independent products a row and their two carry chains.
  [[gnu::always_inline]] static void Multiply(const std::array<uint64_t, 4>& a,
                                              const std::array<uint64_t, 4>& b, uint64_t (&t)[9]) {
    std::fill(std::begin(t), std::end(t), 0);
#pragma GCC unroll 4
    for (size_t i = 0; i < 4; ++i) {
      uint64_t low[4], high[4];
#pragma GCC unroll 4
      for (size_t j = 0; j < 4; ++j) Split(a[i], b[j], low[j], high[j]);
      uint8_t carry = 0;
#pragma GCC unroll 4
      for (size_t j = 0; j < 4; ++j) t[i + j] = AddCarrying(t[i + j], low[j], carry);
      t[i + 4] = AddCarrying(t[i + 4], 0, carry);
      carry = 0;
#pragma GCC unroll 4
      for (size_t j = 0; j < 4; ++j) t[i + j + 1] = AddCarrying(t[i + j + 1], high[j], carry);
      t[i + 5] = carry;
    }
  }

  /// a^2 into t as Multiply does: the six products of distinct limbs once, doubled by a shift, and
  /// the four squares of the limbs added, ten products in place of sixteen.
  [[gnu::always_inline]] static void Square(const std::array<uint64_t, 4>& a, uint64_t (&t)[9]) {
    uint64_t low[6], high[6];
    Split(a[0], a[1], low[0], high[0]);
    Split(a[0], a[2], low[1], high[1]);
    Split(a[0], a[3], low[2], high[2]);
    Split(a[1], a[2], low[3], high[3]);
    Split(a[1], a[3], low[4], high[4]);
    Split(a[2], a[3], low[5], high[5]);
    std::fill(std::begin(t), std::end(t), 0);
    uint8_t carry = 0;
    // Words 1 to 6 of the sum of the products a_i a_j with i < j.
    t[1] = low[0];
    t[2] = AddCarrying(high[0], low[1], carry);
    t[3] = AddCarrying(high[1], low[2], carry);
    t[4] = AddCarrying(high[2], 0, carry);
    carry = 0;
    t[3] = AddCarrying(t[3], low[3], carry);
    t[4] = AddCarrying(t[4], low[4], carry);
    t[5] = AddCarrying(high[4], 0, carry);
    carry = 0;
    t[4] = AddCarrying(t[4], high[3], carry);
    t[5] = AddCarrying(t[5], low[5], carry);
    t[6] = AddCarrying(high[5], 0, carry);
    // Twice that, then the squares.
    t[7] = t[6] >> 63;
#pragma GCC unroll 6
    for (size_t i = 6; i > 1; --i) t[i] = t[i] << 1 | t[i - 1] >> 63;
    t[1] <<= 1;
    uint64_t squares[8];
#pragma GCC unroll 4
    for (size_t i = 0; i < 4; ++i) Split(a[i], a[i], squares[2 * i], squares[2 * i + 1]);
    carry = 0;
    t[0] = squares[0];
#pragma GCC unroll 7
    for (size_t i = 1; i < 8; ++i) t[i] = AddCarrying(t[i], squares[i], carry);
  }
};

/// The conversions of PrimeField<4> on the products of `Field`, a field of four limbs with a
/// reduction of its own, for values of up to 32 bytes: a signature or an agreement makes a dozen.
/// `Field` gives its limbs as kLimbs and R^2 modulo itself, R being 2^256, as RSquared().
template <typename Field>
class FourLimbField : public PrimeField<4> {
 public:
  using PrimeField<4>::PrimeField;

  Element FromBytes(std::string_view bytes) const {
    if (bytes.size() > sizeof(Element)) return PrimeField<4>::FromBytes(bytes);
    return Self().Mul(LoadWords(bytes), Self().RSquared());
  }

  std::optional<Element> FromCanonicalBytes(std::string_view bytes) const {
    while (bytes.size() > sizeof(Element) && bytes.front() == 0) bytes.remove_prefix(1);
    if (bytes.size() > sizeof(Element)) return std::nullopt;
    const Element value = LoadWords(bytes);
    uint8_t borrow = 0;
#pragma GCC unroll 4
    for (size_t i = 0; i < 4; ++i) SubBorrowing(value[i], Field::kLimbs[i], borrow);
    if (!borrow) return std::nullopt;
    return Self().Mul(value, Self().RSquared());
  }

  ByteString ToBytes(const Element& a) const {
    const Element plain = Self().Mul(a, Element{1});
    ByteString out(sizeof(Element), '\0');
    for (size_t i = 0; i < sizeof(Element); ++i) {
      out.mutable_bytes()[sizeof(Element) - 1 - i] =
          static_cast<uint8_t>(plain[i / 8] >> (i % 8 * 8));
    }
    return out;
  }

 private:
  const Field& Self() const { return static_cast<const Field&>(*this); }

  /// Big-endian bytes, at most 32 of them.
  static Element LoadWords(std::string_view bytes) {
    Element out{};
    for (size_t i = 0; i < bytes.size(); ++i) {
      out[i / 8] |= uint64_t{ByteAt(bytes, bytes.size() - 1 - i)} << (i % 8 * 8);
    }
    return out;
  }
};

/// The integers modulo the prime of P-256, 2^256 - 2^224 + 2^192 + 2^96 - 1 (FIPS 186-4 D.1.2.3),
/// with the representation and the promises of PrimeField<4>. Its limbs make the Montgomery
/// reduction two products a word instead of four. With `kMultiplyCarry` its products and squares
/// are the x86-64 kernels, for processors with CpuFeatures::multiply_carry; the curve is built
/// over one or the other as a whole.
template <bool kMultiplyCarry>
class BasicP256Field : public FourLimbField<BasicP256Field<kMultiplyCarry>> {
 public:
  using Element = PrimeField<4>::Element;

  /// Big-endian, with the zero bytes that a literal would end at.
  static constexpr std::string_view kPrime{
      "\xFF\xFF\xFF\xFF\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
      32};

  BasicP256Field() : FourLimbField<BasicP256Field>(kPrime) {}

  static const Element& RSquared() { return kRSquared; }

  [[gnu::always_inline]] static Element Mul(const Element& a, const Element& b) {
#ifdef VM_X86_KERNELS
    if constexpr (kMultiplyCarry) return p256_x86::Multiply(a, b);
#endif
    uint64_t t[9];
    FourLimbProduct::Multiply(a, b, t);
    return Reduce(t);
  }

  [[gnu::always_inline]] static Element Square(const Element& a) {
#ifdef VM_X86_KERNELS
    if constexpr (kMultiplyCarry) return p256_x86::Square(a);
#endif
    uint64_t t[9];
    FourLimbProduct::Square(a, t);
    return Reduce(t);
  }

  [[gnu::always_inline]] static Element Add(const Element& a, const Element& b) {
#ifdef VM_X86_KERNELS
    if constexpr (kMultiplyCarry) return p256_x86::Add(a, b);
#endif
    Element sum;
    uint8_t carry = 0;
#pragma GCC unroll 4
    for (size_t i = 0; i < 4; ++i) sum[i] = AddCarrying(a[i], b[i], carry);
    return SubtractPrimeOnce(sum, carry);
  }

  [[gnu::always_inline]] static Element Sub(const Element& a, const Element& b) {
#ifdef VM_X86_KERNELS
    if constexpr (kMultiplyCarry) return p256_x86::Sub(a, b);
#endif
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

  /// a / 2: a, plus p where a is odd, shifted down with the carry.
  [[gnu::always_inline]] static Element Half(const Element& a) {
    const uint64_t mask = MaskFromBit(a[0] & 1);
    Element sum;
    uint8_t carry = 0;
#pragma GCC unroll 4
    for (size_t i = 0; i < 4; ++i) sum[i] = AddCarrying(a[i], kLimbs[i] & mask, carry);
#pragma GCC unroll 4
    for (size_t i = 0; i < 4; ++i) sum[i] = sum[i] >> 1 | (i < 3 ? sum[i + 1] : carry) << 63;
    return sum;
  }

  /// a^-1 by division steps, in a time and with memory reads that do not depend on `a`: about
  /// two thirds of the time of a^(p - 2) by 255 squarings. Zero gives zero.
  static Element Invert(const Element& a) { return FromInverse(kInverse.Invert(a)); }
  /// The same for a public `a`, in a time that depends on it.
  static Element InvertPublic(const Element& a) { return FromInverse(kInverse.InvertPublic(a)); }

 private:
  friend class FourLimbField<BasicP256Field>;
  static constexpr Element kLimbs = {0xFFFFFFFFFFFFFFFF, 0x00000000FFFFFFFF, 0, 0xFFFFFFFF00000001};
  static constexpr DivstepInverse kInverse{kLimbs};
  /// 2^512 modulo p.
  static constexpr Element kRSquared = {0x0000000000000003, 0xFFFFFFFBFFFFFFFF, 0xFFFFFFFFFFFFFFFE,
                                        0x00000004FFFFFFFD};
  /// 2^1024 modulo p.
  static constexpr Element kRFourth = {0xFFFFFFD900000015, 0xFFFFFFBCFFFFFFC6, 0x0000004000000011,
                                       0x0000006900000032};

  /// The Montgomery form a^-1 R of the plain inverse of a R, which is a^-1 R^-1: a reduction
  /// takes it to a^-1 R^-2, and a product with R^4 to a^-1 R.
  static Element FromInverse(const DivstepInverse::Result& inverse) {
    uint64_t t[9] = {inverse[0], inverse[1], inverse[2], inverse[3], inverse[4]};
    return Mul(Reduce(t), kRFourth);
  }

  /// t / 2^256 mod p for t below 2^256 p, a word at a time. Since p = -1 modulo 2^64, the word m
  /// itself is the multiple of p that clears it, and m p = m 2^256 - m 2^224 + m 2^192 + m 2^96 -
  /// m: with the word's own m 2^64, its next two words gain m 2^32, and the two after them the
  /// product of m and the top limb.
  [[gnu::always_inline]] static Element Reduce(uint64_t (&t)[9]) {
#pragma GCC unroll 4
    for (size_t i = 0; i < 4; ++i) {
      const uint64_t m = t[i];
      uint64_t top_low, top_high;
      FourLimbProduct::Split(m, kLimbs[3], top_low, top_high);
      uint8_t carry = 0;
      t[i + 1] = AddCarrying(t[i + 1], m << 32, carry);
      t[i + 2] = AddCarrying(t[i + 2], m >> 32, carry);
      t[i + 3] = AddCarrying(t[i + 3], top_low, carry);
      t[i + 4] = AddCarrying(t[i + 4], top_high, carry);
      // The carry may run on to the top word.
#pragma GCC unroll 4
      for (size_t j = i + 5; j < 9; ++j) t[j] = AddCarrying(t[j], 0, carry);
    }
    return SubtractPrimeOnce({t[4], t[5], t[6], t[7]}, t[8]);
  }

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
};

using P256Field = BasicP256Field<false>;
#ifdef VM_X86_KERNELS
using P256MultiplyCarryField = BasicP256Field<true>;
#endif

/// The integers modulo the order n of the P-256 group, the scalars of its signatures, with the
/// promises of PrimeField<4>: its products on the words above, with n's limbs known to the
/// compiler, and its inverses by division steps rather than an exponentiation.
class P256OrderField : public FourLimbField<P256OrderField> {
 public:
  static constexpr std::string_view kOrder{
      "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
      "\xBC\xE6\xFA\xAD\xA7\x17\x9E\x84\xF3\xB9\xCA\xC2\xFC\x63\x25\x51",
      32};

  P256OrderField() : FourLimbField<P256OrderField>(kOrder) {
    // R^2 by doubling R, then R^3 and R^4 by Montgomery products.
    r_squared_ = One();
    for (int i = 0; i < 256; ++i) r_squared_ = Add(r_squared_, r_squared_);
    r_fourth_ = Mul(Mul(r_squared_, r_squared_), r_squared_);
  }

  const Element& RSquared() const { return r_squared_; }

  [[gnu::always_inline]] Element Mul(const Element& a, const Element& b) const {
    uint64_t t[9];
    FourLimbProduct::Multiply(a, b, t);
    return Reduce(t);
  }

  [[gnu::always_inline]] Element Square(const Element& a) const {
    uint64_t t[9];
    FourLimbProduct::Square(a, t);
    return Reduce(t);
  }

  /// a^-1 in a time and with memory reads that do not depend on `a`. Zero gives zero.
  Element Invert(const Element& a) const { return FromInverse(kInverse.Invert(a)); }
  /// The same for a public `a`, in a time that depends on it.
  Element InvertPublic(const Element& a) const { return FromInverse(kInverse.InvertPublic(a)); }

 private:
  friend class FourLimbField<P256OrderField>;
  static constexpr Element kLimbs = {0xF3B9CAC2FC632551, 0xBCE6FAADA7179E84, 0xFFFFFFFFFFFFFFFF,
                                     0xFFFFFFFF00000000};
  /// -1/n modulo 2^64, by Newton's iteration.
  static constexpr uint64_t kMinusInverse = [] {
    uint64_t inverse = kLimbs[0];
    for (int i = 0; i < 5; ++i) inverse *= 2 - kLimbs[0] * inverse;
    return 0 - inverse;
  }();
  static constexpr DivstepInverse kInverse{kLimbs};

  /// The Montgomery form a^-1 R of the plain inverse of a R, which is a^-1 R^-1: a reduction
  /// takes it below n, as a^-1 R^-2, and a product with R^4 to a^-1 R.
  Element FromInverse(const DivstepInverse::Result& inverse) const {
    uint64_t t[9] = {inverse[0], inverse[1], inverse[2], inverse[3], inverse[4]};
    return Mul(Reduce(t), r_fourth_);
  }

  /// t / 2^256 mod n, a word at a time: m n clears word i, with both halves of its products in
  /// chains that run on to the top word.
  [[gnu::always_inline]] static Element Reduce(uint64_t (&t)[9]) {
#pragma GCC unroll 4
    for (size_t i = 0; i < 4; ++i) {
      const uint64_t m = t[i] * kMinusInverse;
      uint64_t low[4], high[4];
#pragma GCC unroll 4
      for (size_t j = 0; j < 4; ++j) FourLimbProduct::Split(m, kLimbs[j], low[j], high[j]);
      uint8_t carry = 0;
#pragma GCC unroll 4
      for (size_t j = 0; j < 4; ++j) t[i + j] = AddCarrying(t[i + j], low[j], carry);
#pragma GCC unroll 4
      for (size_t j = i + 4; j < 9; ++j) t[j] = AddCarrying(t[j], 0, carry);
      carry = 0;
#pragma GCC unroll 4
      for (size_t j = 0; j < 4; ++j) t[i + j + 1] = AddCarrying(t[i + j + 1], high[j], carry);
#pragma GCC unroll 4
      for (size_t j = i + 5; j < 9; ++j) t[j] = AddCarrying(t[j], 0, carry);
    }
    Element reduced;
    const Element sum = {t[4], t[5], t[6], t[7]};
    uint8_t borrow = 0;
#pragma GCC unroll 4
    for (size_t i = 0; i < 4; ++i) reduced[i] = SubBorrowing(sum[i], kLimbs[i], borrow);
    MaskedMove(reduced, sum, MaskFromBit(borrow & ~t[8]));
    return reduced;
  }

  /// R^2 and R^4 modulo n, R being 2^256.
  Element r_squared_;
  Element r_fourth_;
};

}  // namespace vellumark
