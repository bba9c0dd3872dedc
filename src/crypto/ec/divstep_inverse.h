#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "crypto/bignum/divsteps.h"

namespace vellumark {

/// Inverses modulo an odd modulus below 2^256 by the division steps of Bernstein and Yang ("Fast
/// constant-time gcd computation and modular inversion", 2019), 62 steps at a time on the low words
/// alone, with the matrix of each batch then applied to the whole numbers. Several times faster
/// than an exponentiation by m - 2, and it needs no prime.
///
/// The results are plain integers, not reduced: a value below 2^262 that is congruent to the
/// inverse, for a Montgomery reduction to finish. Zero gives zero.
class DivstepInverse {
 public:
  /// Least significant word first.
  using Words = std::array<uint64_t, 4>;
  using Result = std::array<uint64_t, 5>;

  constexpr explicit DivstepInverse(const Words& modulus)
      : modulus_(ToLimbs(modulus)), sixteen_modulus_(Times16(modulus_)) {
    // Newton's iteration doubles the correct low bits of m^-1 modulo 2^64 from three.
    uint64_t inverse = modulus[0];
    for (int i = 0; i < 5; ++i) inverse *= 2 - modulus[0] * inverse;
    modulus_inverse_ = inverse & kLimbMask;
  }

  /// For a secret `a`: a fixed count of steps, each the same operations whatever the values, and
  /// no address that depends on them. `a` must be below the modulus.
  Result Invert(const Words& a) const;
  /// For a public `a`, whose value the time may give away: it skips runs of even values and stops
  /// when the steps are done.
  Result InvertPublic(const Words& a) const;

 private:
  /// Signed numbers in five limbs of 62 bits: the low four in [0, 2^62), the top one signed.
  using Limbs = std::array<int64_t, 5>;
  using Matrix = DivstepMatrix;

  static constexpr int kBatch = kDivstepBatch;
  static constexpr int64_t kLimbMask = (int64_t{1} << 62) - 1;

  static constexpr Limbs ToLimbs(const Words& w) {
    return {static_cast<int64_t>(w[0] & kLimbMask),
            static_cast<int64_t>((w[0] >> 62 | w[1] << 2) & kLimbMask),
            static_cast<int64_t>((w[1] >> 60 | w[2] << 4) & kLimbMask),
            static_cast<int64_t>((w[2] >> 58 | w[3] << 6) & kLimbMask),
            static_cast<int64_t>(w[3] >> 56)};
  }
  static constexpr Limbs Times16(const Limbs& a) {
    Limbs out{};
    __int128 carry = 0;
    for (size_t i = 0; i < 5; ++i) {
      carry += static_cast<__int128>(a[i]) * 16;
      out[i] = i < 4 ? static_cast<int64_t>(carry) & kLimbMask : static_cast<int64_t>(carry);
      carry >>= 62;
    }
    return out;
  }

  /// (f, g) and (d, e) by the matrix, (f, g) exactly and (d, e) modulo the modulus.
  void Apply(const Matrix& t, Limbs& f, Limbs& g, Limbs& d, Limbs& e) const;
  /// d times the sign of f, as a nonnegative value below 2^262.
  Result Finish(const Limbs& f, const Limbs& d) const;

  Limbs modulus_;
  /// 16 m, which lifts every d that the steps leave above zero.
  Limbs sixteen_modulus_;
  /// m^-1 modulo 2^62.
  uint64_t modulus_inverse_ = 0;
};

}  // namespace vellumark
