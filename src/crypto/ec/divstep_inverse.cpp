#include "crypto/ec/divstep_inverse.h"

namespace vellumark {
namespace {

using Wide = __int128;

/// Steps for inputs below 2^256. A step halves g, g + f or g - f, and in the last case f becomes
/// the old g; started with delta at one half, 590 steps take every pair of 256-bit numbers to
/// g = 0 (Bernstein and Yang's bound, tightened for that start). Ten batches of 62 leave a margin,
/// and once g is zero the further steps change neither f nor d.
constexpr int kBatches = 10;

}  // namespace

void DivstepInverse::Apply(const Matrix& t, Limbs& f, Limbs& g, Limbs& d, Limbs& e) const {
  // The multiple of m that makes u d + v e, and q d + r e, divisible by 2^62.
  const auto low = [](int64_t x, int64_t y, int64_t z, int64_t w) {
    return static_cast<uint64_t>(x) * static_cast<uint64_t>(y) +
           static_cast<uint64_t>(z) * static_cast<uint64_t>(w);
  };
  const uint64_t low_d = low(t.u, d[0], t.v, e[0]);
  const uint64_t low_e = low(t.q, d[0], t.r, e[0]);
  const auto md = static_cast<int64_t>((0 - low_d * modulus_inverse_) & kLimbMask);
  const auto me = static_cast<int64_t>((0 - low_e * modulus_inverse_) & kLimbMask);

  Wide cf = Wide{t.u} * f[0] + Wide{t.v} * g[0];
  Wide cg = Wide{t.q} * f[0] + Wide{t.r} * g[0];
  Wide cd = Wide{t.u} * d[0] + Wide{t.v} * e[0] + Wide{md} * modulus_[0];
  Wide ce = Wide{t.q} * d[0] + Wide{t.r} * e[0] + Wide{me} * modulus_[0];
  // The low 62 bits of each are zero.
  cf >>= 62;
  cg >>= 62;
  cd >>= 62;
  ce >>= 62;
#pragma GCC unroll 4
  for (size_t i = 1; i < 5; ++i) {
    cf += Wide{t.u} * f[i] + Wide{t.v} * g[i];
    cg += Wide{t.q} * f[i] + Wide{t.r} * g[i];
    cd += Wide{t.u} * d[i] + Wide{t.v} * e[i] + Wide{md} * modulus_[i];
    ce += Wide{t.q} * d[i] + Wide{t.r} * e[i] + Wide{me} * modulus_[i];
    f[i - 1] = static_cast<int64_t>(cf) & kLimbMask;
    g[i - 1] = static_cast<int64_t>(cg) & kLimbMask;
    d[i - 1] = static_cast<int64_t>(cd) & kLimbMask;
    e[i - 1] = static_cast<int64_t>(ce) & kLimbMask;
    cf >>= 62;
    cg >>= 62;
    cd >>= 62;
    ce >>= 62;
  }
  f[4] = static_cast<int64_t>(cf);
  g[4] = static_cast<int64_t>(cg);
  d[4] = static_cast<int64_t>(cd);
  e[4] = static_cast<int64_t>(ce);
}

DivstepInverse::Result DivstepInverse::Finish(const Limbs& f, const Limbs& d) const {
  // f is 1 or -1; its top limb carries the sign. |d| grows by less than m a batch, so that
  // d + 16 m is above zero and below 2^261.
  const uint64_t negative = static_cast<uint64_t>(f[4] >> 63);
  std::array<uint64_t, 5> lifted;
  Wide carry = 0;
#pragma GCC unroll 5
  for (size_t i = 0; i < 5; ++i) {
    const int64_t limb = static_cast<int64_t>((static_cast<uint64_t>(d[i]) ^ negative) - negative);
    carry += Wide{limb} + sixteen_modulus_[i];
    lifted[i] = static_cast<uint64_t>(carry) & (i < 4 ? kLimbMask : ~uint64_t{0});
    carry >>= 62;
  }
  return {lifted[0] | lifted[1] << 62, lifted[1] >> 2 | lifted[2] << 60,
          lifted[2] >> 4 | lifted[3] << 58, lifted[3] >> 6 | lifted[4] << 56, lifted[4] >> 8};
}

DivstepInverse::Result DivstepInverse::Invert(const Words& a) const {
  // f = d a and g = e a modulo m throughout. delta is kept doubled, so that it starts at 1 and
  // stays an integer; the steps ask only whether it is above zero.
  Limbs f = modulus_, g = ToLimbs(a), d{}, e{1};
  int64_t delta = 1;
  for (int batch = 0; batch < kBatches; ++batch) {
    uint64_t low_f = static_cast<uint64_t>(f[0]), low_g = static_cast<uint64_t>(g[0]);
    // As unsigned words, whose wrapping is the two's complement of the signed entries.
    uint64_t u = 1, v = 0, q = 0, r = 1;
    for (int step = 0; step < kBatch; ++step) {
      // Where g is odd it gains f, or loses it where delta > 0 too (`swap`), and then f becomes
      // the old g and delta its negative. g is halved; f's row of the matrix doubles instead.
      const uint64_t odd = 0 - (low_g & 1);
      const uint64_t swap = static_cast<uint64_t>((0 - delta) >> 63) & odd;
      low_g += ((low_f ^ swap) - swap) & odd;
      q += ((u ^ swap) - swap) & odd;
      r += ((v ^ swap) - swap) & odd;
      low_f += low_g & swap;
      u = (u + (q & swap)) << 1;
      v = (v + (r & swap)) << 1;
      low_g >>= 1;
      delta = static_cast<int64_t>((static_cast<uint64_t>(delta) ^ swap) - swap) + 2;
    }
    Apply({static_cast<int64_t>(u), static_cast<int64_t>(v), static_cast<int64_t>(q),
           static_cast<int64_t>(r)},
          f, g, d, e);
  }
  return Finish(f, d);
}

DivstepInverse::Result DivstepInverse::InvertPublic(const Words& a) const {
  Limbs f = modulus_, g = ToLimbs(a), d{}, e{1};
  int64_t delta = 1;
  for (int batch = 0; batch < kBatches; ++batch) {
    Apply(PublicDivsteps(static_cast<uint64_t>(f[0]), static_cast<uint64_t>(g[0]), delta), f, g, d,
          e);
    if ((g[0] | g[1] | g[2] | g[3] | g[4]) == 0) break;
  }
  return Finish(f, d);
}

}  // namespace vellumark
