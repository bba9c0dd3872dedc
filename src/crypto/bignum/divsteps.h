#pragma once

#include <bit>
#include <cstdint>
#include <utility>

namespace vellumark {

/// The division steps of Bernstein and Yang ("Fast constant-time gcd computation and modular
/// inversion", 2019), batched: for a pair (f, g) with f odd, 62 steps depend on the low 62 bits of
/// each alone, and their effect on the whole numbers is 2^62 (f', g') = (u f + v g, q f + r g).
/// Each row's entries add up in magnitude to at most 2^62. A step halves g, g + f or g - f, and in
/// the last case f becomes the old g, so the gcd of f and g never changes and g reaches zero.
struct DivstepMatrix {
  int64_t u, v, q, r;
};

inline constexpr int kDivstepBatch = 62;

/// The matrix of the next batch of steps for the low words of f and g, which moves `delta` on.
/// delta is kept doubled, so that it starts at 1 and stays an integer; the steps ask only whether
/// it is above zero. For public values: the time follows them, since it skips runs of even g.
inline DivstepMatrix PublicDivsteps(uint64_t low_f, uint64_t low_g, int64_t& delta) {
  // As unsigned words, whose wrapping is the two's complement of the signed entries.
  uint64_t u = 1, v = 0, q = 0, r = 1;
  for (int left = kDivstepBatch;;) {
    // A run of even g halves it that many times, with no other change; the bit at `left` stops
    // the run at the batch's end.
    const int zeros = std::countr_zero(low_g | uint64_t{1} << left);
    low_g >>= zeros;
    u <<= zeros;
    v <<= zeros;
    delta += 2 * zeros;
    left -= zeros;
    if (left == 0) break;
    if (delta > 0) {
      std::swap(low_f, low_g);
      low_g = 0 - low_g;
      std::swap(u, q);
      q = 0 - q;
      std::swap(v, r);
      r = 0 - r;
      delta = -delta;
    }
    low_g = (low_g + low_f) >> 1;
    q += u;
    r += v;
    u <<= 1;
    v <<= 1;
    delta += 2;
    --left;
  }
  return {static_cast<int64_t>(u), static_cast<int64_t>(v), static_cast<int64_t>(q),
          static_cast<int64_t>(r)};
}

}  // namespace vellumark
