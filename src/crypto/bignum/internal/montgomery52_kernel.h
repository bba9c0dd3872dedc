#pragma once

// Two exponentiations modulo two odd numbers of n words at once, in limbs of 52 bits, written over
// the lane operations of lanes52.h: the two CRT halves of an RSA private operation, whose chains of
// dependent steps fill each other's waits. An includer that instantiates the kernel with the native
// lanes first defines VM_LANES52_FUNCTION as their target attribute.
//
// Each product is the almost Montgomery multiplication (Gueron, "Efficient software implementations
// of modular exponentiation", 2012) in radix 2^52: with R = 2^(52 L) and m < R / 4, inputs below
// 2m give a result below 2m, so that no step subtracts. Word-serial: for each limb b_i of b, the
// sum takes a * b_i, then the multiple y * m that clears its lowest limb, and moves down one limb.
// VPMADD52LUQ adds the low halves of the products at their limb and VPMADD52HUQ the high halves
// one limb up, which after the move is the same lane; the sum's lanes grow by less than 2^54 a step
// and have room for all of them. Its lowest lane is followed in a general register, from which y
// comes with one multiplication. The time and the memory touched depend on n alone.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/bytes.h"
#include "crypto/bignum/constant_time.h"
#include "crypto/bignum/internal/lanes52.h"
#include "crypto/bignum/internal/montgomery52.h"
#include "crypto/bignum/word_array.h"

// Nothing, for the portable lanes.
#ifndef VM_LANES52_FUNCTION
#define VM_LANES52_FUNCTION
#endif

// The loops over the vectors of a number are unrolled throughout (marked so, as g++ does not at
// -O2), so that the numbers stay in registers.

namespace vellumark::lanes52 {

/// The fixed window of the exponentiation, as in Montgomery::Pow.
inline constexpr size_t kWindowBits = 5;
inline constexpr size_t kWindowValues = size_t{1} << kWindowBits;

template <class Lanes, size_t kWords>
struct Kernel {
  static constexpr size_t kLimbs = LimbsForWords(kWords);
  static constexpr size_t kVectors = (kLimbs + 7) / 8;
  static constexpr size_t kLanes = 8 * kVectors;
  static_assert(kVectors <= 8, "the carries of all lanes fit one 64-bit mask");

  using Vector = typename Lanes::Vector;
  struct Number {
    Vector v[kVectors];
  };
  /// A number in memory, the lanes past its limbs zero.
  struct alignas(64) Limbs {
    uint64_t limb[kLanes];
  };
  /// What a product reads of one modulus.
  struct Ring {
    Number modulus;
    uint64_t lowest;
    uint64_t negated_inverse;
  };
  /// What both exponentiations keep in memory: for primes of 32 words over 20 KB, which a thread of
  /// 16 KB cannot hold, so it lies on the heap, one block for each PowPair. It holds the primes and
  /// their powers, which go with the block where the process wipes its memory.
  struct Workspace {
    Ring rings[2];
    Limbs modulus;
    Limbs enter[2], one[2], base[2];
    Limbs table[kWindowValues][2];
    Limbs result[2], factor[2];
  };

  [[VM_LANES52_FUNCTION, gnu::always_inline]] static inline Number Load(const Limbs& x) {
    Number n;
#pragma GCC unroll 8
    for (size_t k = 0; k < kVectors; ++k) n.v[k] = Lanes::Load(&x.limb[8 * k]);
    return n;
  }
  [[VM_LANES52_FUNCTION, gnu::always_inline]] static inline void Store(Limbs& x, const Number& n) {
#pragma GCC unroll 8
    for (size_t k = 0; k < kVectors; ++k) Lanes::Store(&x.limb[8 * k], n.v[k]);
  }

  /// From n words to limbs; at public places only.
  static void ToLimbs(const Word* words, Limbs& out) {
    for (size_t i = 0; i < kLanes; ++i) {
      const size_t bit = 52 * i;
      const size_t word = bit / 64;
      const size_t shift = bit % 64;
      uint64_t value = 0;
      if (word < kWords) value = words[word] >> shift;
      if (shift > 12 && word + 1 < kWords) value |= words[word + 1] << (64 - shift);
      out.limb[i] = value & kLimbMask;
    }
  }
  /// From limbs below 2^52 to n words and the bit above them.
  static void FromLimbs(const Limbs& limbs, Word* words, Word* carry) {
    for (size_t w = 0; w <= kWords; ++w) {
      const size_t bit = 64 * w;
      const size_t first = bit / 52;
      const size_t shift = bit % 52;
      Word value = 0;
      if (first < kLimbs) value = limbs.limb[first] >> shift;
      for (size_t i = first + 1; i < kLimbs && 52 * i < bit + 64; ++i) {
        value |= limbs.limb[i] << (52 * i - bit);
      }
      if (w < kWords) {
        words[w] = value;
      } else {
        *carry = value;
      }
    }
  }

  /// One step of the product: sum = (sum + a * b_i + y * m) / 2^52. `lowest` holds what the
  /// sum's lane 0 lacks: the carry out of the limb that the last step cleared.
  [[VM_LANES52_FUNCTION, gnu::always_inline]] static inline void Step(Number& sum, uint64_t& lowest,
                                                                      const Number& a, uint64_t a0,
                                                                      const Ring& ring,
                                                                      uint64_t b_i) {
    const Vector b = Lanes::Broadcast(b_i);
    // The lowest limb of the sum with a0 * b_i, whose low 52 bits are those of the 64-bit product.
    const uint64_t t = Lanes::Lowest(sum.v[0]) + lowest + ((a0 * b_i) & kLimbMask);
    const uint64_t y = (t * ring.negated_inverse) & kLimbMask;
    lowest = (t + ((ring.lowest * y) & kLimbMask)) >> 52;
    const Vector yv = Lanes::Broadcast(y);
    // The high halves go into a sum of their own, which the move then adds to the running sum:
    // that keeps two of the four multiplications off the chain from one step's sum to the next's.
    Vector high[kVectors];
#pragma GCC unroll 8
    for (size_t k = 0; k < kVectors; ++k) {
      high[k] = Lanes::MultiplyAddHigh(Lanes::MultiplyAddHigh(Lanes::Zero(), a.v[k], b),
                                       ring.modulus.v[k], yv);
    }
#pragma GCC unroll 8
    for (size_t k = 0; k < kVectors; ++k) sum.v[k] = Lanes::MultiplyAddLow(sum.v[k], a.v[k], b);
#pragma GCC unroll 8
    for (size_t k = 0; k < kVectors; ++k) {
      sum.v[k] = Lanes::MultiplyAddLow(sum.v[k], ring.modulus.v[k], yv);
    }
#pragma GCC unroll 8
    for (size_t k = 0; k + 1 < kVectors; ++k) {
      sum.v[k] = Lanes::Add(Lanes::LanesDown(sum.v[k], sum.v[k + 1]), high[k]);
    }
    sum.v[kVectors - 1] =
        Lanes::Add(Lanes::LanesDown(sum.v[kVectors - 1], Lanes::Zero()), high[kVectors - 1]);
  }

  /// Every limb of the sum below 2^52 again, carrying up without a branch: one pass takes each
  /// lane's carry of up to 12 bits into the next, which leaves carries of at most 1; a lane then
  /// passes one on where it is above 2^52 - 1, or equal to it and given one. Those chains are the
  /// carries of the addition of the two masks as numbers.
  [[VM_LANES52_FUNCTION, gnu::always_inline]] static inline void Normalize(Number& sum,
                                                                           uint64_t lowest) {
    const Vector mask = Lanes::Broadcast(kLimbMask);
    sum.v[0] = Lanes::AddMasked(sum.v[0], 1, Lanes::Broadcast(lowest));
    Vector carries[kVectors];
#pragma GCC unroll 8
    for (size_t k = 0; k < kVectors; ++k) {
      carries[k] = Lanes::CarryOut(sum.v[k]);
      sum.v[k] = Lanes::And(sum.v[k], mask);
    }
#pragma GCC unroll 8
    for (size_t k = 0; k < kVectors; ++k) {
      const Vector below = k == 0 ? Lanes::Zero() : carries[k - 1];
      sum.v[k] = Lanes::Add(sum.v[k], Lanes::LanesUp(below, carries[k]));
    }
    uint64_t generate = 0, propagate = 0;
#pragma GCC unroll 8
    for (size_t k = 0; k < kVectors; ++k) {
      generate |= uint64_t{Lanes::Above(sum.v[k], mask)} << (8 * k);
      propagate |= uint64_t{Lanes::Equal(sum.v[k], mask)} << (8 * k);
    }
    const uint64_t given = ValueBarrier(((generate << 1) + propagate) ^ propagate);
    const Vector one = Lanes::Broadcast(1);
#pragma GCC unroll 8
    for (size_t k = 0; k < kVectors; ++k) {
      const auto lanes = static_cast<typename Lanes::Mask>(given >> (8 * k) & 0xff);
      sum.v[k] = Lanes::And(Lanes::AddMasked(sum.v[k], lanes, one), mask);
    }
  }

  /// out[s] = a[s] * b[s] / R modulo ring s, for both s, below 2m where the inputs are.
  [[VM_LANES52_FUNCTION, gnu::always_inline]] static inline void ProductPair(
      Limbs (&out)[2], const Limbs (&a)[2], const Limbs (&b)[2], const Ring (&rings)[2]) {
    const Number a0 = Load(a[0]);
    const Number a1 = Load(a[1]);
    const uint64_t a0_lowest = a[0].limb[0];
    const uint64_t a1_lowest = a[1].limb[0];
    Number sum0, sum1;
#pragma GCC unroll 8
    for (size_t k = 0; k < kVectors; ++k) sum0.v[k] = sum1.v[k] = Lanes::Zero();
    uint64_t lowest0 = 0, lowest1 = 0;
    for (size_t i = 0; i < kLimbs; ++i) {
      Step(sum0, lowest0, a0, a0_lowest, rings[0], b[0].limb[i]);
      Step(sum1, lowest1, a1, a1_lowest, rings[1], b[1].limb[i]);
    }
    Normalize(sum0, lowest0);
    Normalize(sum1, lowest1);
    Store(out[0], sum0);
    Store(out[1], sum1);
  }

  /// out[s] = table[window of s] of kWindowValues entries, reading all of every one.
  [[VM_LANES52_FUNCTION, gnu::always_inline]] static inline void Select(Limbs (&out)[2],
                                                                        const Limbs (*table)[2],
                                                                        const Word (&windows)[2]) {
#pragma GCC unroll 8
    for (size_t s = 0; s < 2; ++s) {
      Number sum;
#pragma GCC unroll 8
      for (size_t k = 0; k < kVectors; ++k) sum.v[k] = Lanes::Zero();
      for (size_t i = 0; i < kWindowValues; ++i) {
        const Vector mask = Lanes::Broadcast(MaskIfZero(windows[s] ^ i));
        const Number entry = Load(table[i][s]);
#pragma GCC unroll 8
        for (size_t k = 0; k < kVectors; ++k) {
          sum.v[k] = Lanes::Or(sum.v[k], Lanes::And(entry.v[k], mask));
        }
      }
      Store(out[s], sum);
    }
  }

  /// The `width` bits of the exponent of `words` words from `bit` on, zero past its end. Which
  /// bits is public; what they are is not.
  static Word WindowAt(const Word* exponent, size_t words, size_t bit, size_t width) {
    const size_t word = bit / kWordBits;
    const size_t shift = bit % kWordBits;
    if (word >= words) return 0;
    Word value = exponent[word] >> shift;
    if (shift + width > kWordBits && word + 1 < words) {
      value |= exponent[word + 1] << (kWordBits - shift);
    }
    return value & ((Word{1} << width) - 1);
  }

  /// Both exponentiations of `sides`, whose exponents are `exponent_words` long, by fixed windows:
  /// every window costs the same and reads every power.
  [[VM_LANES52_FUNCTION]] static void PowPair(const PowSide (&sides)[2], size_t exponent_words) {
    const auto space = std::make_unique_for_overwrite<Workspace>();
    auto& [rings, modulus, enter, one, base, table, result, factor] = *space;
#pragma GCC unroll 8
    for (size_t s = 0; s < 2; ++s) {
      ToLimbs(sides[s].modulus, modulus);
      rings[s].modulus = Load(modulus);
      rings[s].lowest = modulus.limb[0];
      rings[s].negated_inverse = sides[s].negated_inverse & kLimbMask;
      ToLimbs(sides[s].enter, enter[s]);
      ToLimbs(sides[s].one, one[s]);
      ToLimbs(sides[s].base, base[s]);
    }
    // Residues of 2^(52 L) from those of R64: x R64 * 2^(104 L - 64n) / 2^(52 L) = x 2^(52 L).
    ProductPair(table[0], one, enter, rings);
    ProductPair(table[1], base, enter, rings);
    for (size_t i = 2; i < kWindowValues; ++i) {
      ProductPair(table[i], table[i - 1], table[1], rings);
    }

    // The top window takes what is left over, so that the others line up with bit 0.
    const size_t bits = exponent_words * kWordBits;
    const size_t top = bits % kWindowBits == 0 ? kWindowBits : bits % kWindowBits;
    for (size_t bit = bits; bit > 0;) {
      const size_t width = bit == bits ? top : kWindowBits;
      bit -= width;
      const Word windows[2] = {WindowAt(sides[0].exponent, exponent_words, bit, width),
                               WindowAt(sides[1].exponent, exponent_words, bit, width)};
      if (bit + width == bits) {
        Select(result, table, windows);
        continue;
      }
      Select(factor, table, windows);
      for (size_t i = 0; i < width; ++i) ProductPair(result, result, result, rings);
      ProductPair(result, result, factor, rings);
    }
    // Back to residues of R64: x 2^(52 L) * R64 / 2^(52 L).
    ProductPair(result, result, one, rings);
#pragma GCC unroll 8
    for (size_t s = 0; s < 2; ++s) FromLimbs(result[s], sides[s].out, sides[s].out_carry);
    if (WipeFlag()) SecureZero(space.get(), sizeof(Workspace));
  }
};

}  // namespace vellumark::lanes52
