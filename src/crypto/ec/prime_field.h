#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include "core/inline_string.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vellumark {

/// All ones for 1 and zero for 0. The optimiser cannot see through it, so it cannot turn the
/// selections made with the mask into branches.
inline uint64_t MaskFromBit(uint64_t bit) {
  uint64_t mask = 0 - bit;
  asm("" : "+r"(mask));
  return mask;
}

/// Copies `from` where `mask` is all ones, and takes the same time where it is zero.
template <size_t N>
[[gnu::always_inline]] inline void MaskedMove(std::array<uint64_t, N>& to,
                                              const std::array<uint64_t, N>& from, uint64_t mask) {
#pragma GCC unroll 9
  for (size_t i = 0; i < N; ++i) to[i] ^= (to[i] ^ from[i]) & mask;
}

/// a + b + carry, with the carry out in `carry`. The x86 intrinsics give the carry chains that
/// a compiler makes poorly of 128-bit sums.
[[gnu::always_inline]] inline uint64_t AddCarrying(uint64_t a, uint64_t b, uint8_t& carry) {
#if defined(__x86_64__)
  unsigned long long sum;
  carry = _addcarry_u64(carry, a, b, &sum);
  return sum;
#else
  uint64_t sum;
  const bool first = __builtin_add_overflow(a, b, &sum);
  const bool second = __builtin_add_overflow(sum, uint64_t{carry}, &sum);
  carry = first | second;
  return sum;
#endif
}

[[gnu::always_inline]] inline uint64_t SubBorrowing(uint64_t a, uint64_t b, uint8_t& borrow) {
#if defined(__x86_64__)
  unsigned long long difference;
  borrow = _subborrow_u64(borrow, a, b, &difference);
  return difference;
#else
  uint64_t difference;
  const bool first = __builtin_sub_overflow(a, b, &difference);
  const bool second = __builtin_sub_overflow(difference, uint64_t{borrow}, &difference);
  borrow = first | second;
  return difference;
#endif
}

/// Turns the little-endian integers of the Edwards and Montgomery curves around, and back.
inline ByteString Reversed(std::string_view bytes) {
  ByteString out(bytes);
  std::reverse(out.begin(), out.end());
  return out;
}

/// The integers modulo an odd prime of at most N 64-bit limbs: the coordinates of a curve, or the
/// scalars of its group. Elements are in Montgomery form and always fully reduced. Arithmetic and
/// conversion take a time that does not depend on the values; Sqrt and `==` are for public ones.
template <size_t N>
class PrimeField {
 public:
  /// Least significant limb first. The default value is zero.
  using Element = std::array<uint64_t, N>;

  /// Bytes are big-endian throughout.
  explicit PrimeField(std::string_view modulus) : p_(Load(modulus)) {
    while (size_ > 1 && ByteOf(p_, size_ - 1) == 0) --size_;
    // Newton's iteration doubles the number of correct low bits, starting from three.
    uint64_t inverse = p_[0];
    for (int i = 0; i < 5; ++i) inverse *= 2 - p_[0] * inverse;
    minus_p_inverse_ = 0 - inverse;

    for (size_t i = 0; i < 64 * N; ++i) one_ = Add(one_, one_);
    r_squared_ = one_;
    for (size_t i = 0; i < 64 * N; ++i) r_squared_ = Add(r_squared_, r_squared_);
  }

  /// The bytes of the modulus.
  size_t size() const { return size_; }
  const Element& One() const { return one_; }
  Element FromWord(uint64_t word) const { return Mul(Element{word}, r_squared_); }

  /// Reduces a value of any length.
  Element FromBytes(std::string_view bytes) const {
    Element value{};
    while (!bytes.empty()) {
      const size_t count = (bytes.size() - 1) % sizeof(Element) + 1;
      value = Add(Mul(value, r_squared_), Mul(Load(bytes.substr(0, count)), r_squared_));
      bytes.remove_prefix(count);
    }
    return value;
  }

  /// Nothing for a value that is not below the modulus.
  std::optional<Element> FromCanonicalBytes(std::string_view bytes) const {
    while (bytes.size() > size_ && bytes.front() == 0) bytes.remove_prefix(1);
    Element difference;
    if (bytes.size() > size_ || !SubtractLimbs(Load(bytes), p_, difference)) return std::nullopt;
    return FromBytes(bytes);
  }

  /// Always size() bytes.
  ByteString ToBytes(const Element& a) const {
    const Element plain = Mul(a, Element{1});
    ByteString out(size_, '\0');
    for (size_t i = 0; i < size_; ++i) out[size_ - 1 - i] = static_cast<char>(ByteOf(plain, i));
    return out;
  }

  static bool IsZero(const Element& a) {
    uint64_t bits = 0;
    for (const uint64_t limb : a) bits |= limb;
    return bits == 0;
  }

  bool IsOdd(const Element& a) const { return Mul(a, Element{1})[0] & 1; }

  Element Add(const Element& a, const Element& b) const {
    Element sum;
    const uint64_t carry = AddLimbs(a, b, sum);
    return ReduceOnce(sum, carry);
  }

  Element Sub(const Element& a, const Element& b) const {
    Element difference;
    Element correction{};
    MaskedMove(correction, p_, MaskFromBit(SubtractLimbs(a, b, difference)));
    AddLimbs(difference, correction, difference);
    return difference;
  }

  Element Neg(const Element& a) const { return Sub({}, a); }

  /// a / 2: a, plus p where a is odd, shifted down with the carry.
  Element Half(const Element& a) const {
    Element addend{};
    MaskedMove(addend, p_, MaskFromBit(a[0] & 1));
    Element sum;
    const uint64_t carry = AddLimbs(a, addend, sum);
    return ShiftedDown(sum, carry);
  }

  /// Montgomery multiplication, a word of `a` at a time with the reduction interleaved (Koc,
  /// Acar and Kaliski's CIOS). `a` need not be reduced.
  Element Mul(const Element& a, const Element& b) const {
    std::array<uint64_t, N + 2> t{};
#pragma GCC unroll 9
    for (size_t i = 0; i < N; ++i) {
      AddProduct(t, a[i], b);
      // Adding m p clears the lowest word, which the shift then drops.
      AddProduct(t, t[0] * minus_p_inverse_, p_);
#pragma GCC unroll 10
      for (size_t j = 0; j <= N; ++j) t[j] = t[j + 1];
      t[N + 1] = 0;
    }
    Element low;
    std::copy_n(t.begin(), N, low.begin());
    return ReduceOnce(low, t[N]);
  }

  Element Square(const Element& a) const { return Mul(a, a); }

  /// By Fermat's little theorem. Zero gives zero.
  Element Invert(const Element& a) const {
    Element exponent;
    SubtractLimbs(p_, Element{2}, exponent);
    return Pow(a, exponent);
  }

  /// a^((p-3)/4). Where p = 3 mod 4 and `a` is a square, that is the inverse of one of its roots.
  Element InvSqrt(const Element& a) const { return Pow(a, Halved(Halved(p_))); }

  /// Either root, by the method of Tonelli and Shanks.
  std::optional<Element> Sqrt(const Element& a) const {
    if (IsZero(a)) return a;
    // p - 1 = odd * 2^order
    Element odd = Halved(p_);
    size_t order = 1;
    for (; odd[0] % 2 == 0; ++order) odd = Halved(odd);

    // root^2 = a * excess, and each round lowers the order of the excess.
    const Element power = Pow(a, Halved(odd));
    Element root = Mul(a, power);
    Element excess = Mul(root, power);
    if (excess == one_) return root;
    if (SquaringsToOne(excess, order) == order) return std::nullopt;

    Element generator = one_;
    for (uint64_t z = 2; SquaringsToOne(generator, order) < order; ++z) {
      generator = Pow(FromWord(z), odd);
    }
    while (excess != one_) {
      const size_t needed = SquaringsToOne(excess, order);
      for (; order > needed + 1; --order) generator = Square(generator);
      root = Mul(root, generator);
      generator = Square(generator);
      excess = Mul(excess, generator);
      order = needed;
    }
    return root;
  }

 private:
  /// t += word v, with the N products apart from the two chains that add their halves.
  [[gnu::always_inline]] static void AddProduct(std::array<uint64_t, N + 2>& t, uint64_t word,
                                                const Element& v) {
    uint64_t low[N], high[N];
#pragma GCC unroll 9
    for (size_t j = 0; j < N; ++j) {
      const auto product = static_cast<__uint128_t>(word) * v[j];
      low[j] = static_cast<uint64_t>(product);
      high[j] = static_cast<uint64_t>(product >> 64);
    }
    uint8_t carry = 0;
#pragma GCC unroll 9
    for (size_t j = 0; j < N; ++j) t[j] = AddCarrying(t[j], low[j], carry);
    t[N] = AddCarrying(t[N], 0, carry);
    t[N + 1] += carry;
    carry = 0;
#pragma GCC unroll 9
    for (size_t j = 0; j < N; ++j) t[j + 1] = AddCarrying(t[j + 1], high[j], carry);
    t[N + 1] += carry;
  }

  static uint8_t ByteOf(const Element& a, size_t i) {
    return static_cast<uint8_t>(a[i / 8] >> (i % 8 * 8));
  }

  static Element Load(std::string_view bytes) {
    Element out{};
    for (size_t i = 0; i < std::min(bytes.size(), sizeof out); ++i) {
      out[i / 8] |= uint64_t{ByteAt(bytes, bytes.size() - 1 - i)} << (i % 8 * 8);
    }
    return out;
  }

  /// (a + top 2^(64N)) / 2, for an even a.
  [[gnu::always_inline]] static Element ShiftedDown(Element a, uint64_t top) {
#pragma GCC unroll 9
    for (size_t i = 0; i < N; ++i) a[i] = a[i] >> 1 | (i + 1 < N ? a[i + 1] : top) << 63;
    return a;
  }

  static Element Halved(Element a) {
    for (size_t i = 0; i < N; ++i) a[i] = a[i] >> 1 | (i + 1 < N ? a[i + 1] << 63 : 0);
    return a;
  }

  static uint64_t AddWithCarry(uint64_t a, uint64_t b, uint64_t& carry) {
    const uint64_t partial = a + b;
    const uint64_t sum = partial + carry;
    carry = uint64_t{partial < a} + uint64_t{sum < partial};
    return sum;
  }

  static uint64_t AddLimbs(const Element& a, const Element& b, Element& sum) {
    uint64_t carry = 0;
#pragma GCC unroll 9
    for (size_t i = 0; i < N; ++i) sum[i] = AddWithCarry(a[i], b[i], carry);
    return carry;
  }

  /// Returns the borrow.
  static uint64_t SubtractLimbs(const Element& a, const Element& b, Element& difference) {
    uint64_t carry = 1;
#pragma GCC unroll 9
    for (size_t i = 0; i < N; ++i) difference[i] = AddWithCarry(a[i], ~b[i], carry);
    return 1 - carry;
  }

  /// For a value below 2p, whose bit above the limbs is `top`.
  Element ReduceOnce(const Element& a, uint64_t top) const {
    Element reduced;
    const uint64_t borrow = SubtractLimbs(a, p_, reduced);
    MaskedMove(reduced, a, MaskFromBit(borrow & ~top));
    return reduced;
  }

  /// The exponent is a plain integer, public, and not above the modulus.
  Element Pow(const Element& a, const Element& exponent) const {
    std::array<Element, 16> powers{one_};
    for (size_t i = 1; i < powers.size(); ++i) powers[i] = Mul(powers[i - 1], a);
    Element result = one_;
    for (size_t i = 2 * size_; i-- > 0;) {
      for (int bit = 0; bit < 4; ++bit) result = Square(result);
      const size_t digit = exponent[i / 16] >> (i % 16 * 4) & 15;
      if (digit != 0) result = Mul(result, powers[digit]);
    }
    return result;
  }

  size_t SquaringsToOne(Element a, size_t limit) const {
    size_t count = 0;
    for (; count < limit && a != one_; ++count) a = Square(a);
    return count;
  }

  Element p_;
  size_t size_ = sizeof(Element);
  uint64_t minus_p_inverse_;
  Element one_{1};
  Element r_squared_;
};

/// Calls `work` with the limb count, as a std::integral_constant, that serves numbers of up to 576
/// bits. Three widths cover every curve at little cost in speed.
template <typename Work>
auto WithLimbsFor(size_t bits, Work work) {
  if (bits <= 256) return work(std::integral_constant<size_t, 4>());
  if (bits <= 384) return work(std::integral_constant<size_t, 6>());
  return work(std::integral_constant<size_t, 9>());
}

}  // namespace vellumark
