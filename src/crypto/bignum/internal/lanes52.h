#pragma once

// The few operations on eight 64-bit lanes that the Montgomery products in 52-bit limbs are written
// over, in two forms with the same meaning: NativeLanes on the instructions of AVX-512F, VL and
// IFMA, and PortableLanes in plain C++, each operation as the instruction set reference defines
// the instruction that it stands for. The products run on the first; the tests build the same
// products a second time on the second, so that they run on every processor.

#include <cstdint>
#include <cstring>

#include "platform/cpu_features.h"

#ifdef VM_X86_KERNELS
#include <immintrin.h>
#endif

namespace vellumark::lanes52 {

inline constexpr uint64_t kLimbMask = (uint64_t{1} << 52) - 1;

struct PortableLanes {
  struct Vector {
    uint64_t lane[8];
  };
  /// One bit a lane, lane 0 the lowest.
  using Mask = uint32_t;

  static Vector Load(const uint64_t* from) {
    Vector v;
    std::memcpy(v.lane, from, sizeof v.lane);
    return v;
  }
  static void Store(uint64_t* to, const Vector& v) { std::memcpy(to, v.lane, sizeof v.lane); }
  static Vector Broadcast(uint64_t x) { return {{x, x, x, x, x, x, x, x}}; }
  static Vector Zero() { return Broadcast(0); }
  /// VPMADD52LUQ: each lane of acc plus the low 52 bits of the 104-bit product of the low 52 bits
  /// of the lanes of a and b.
  static Vector MultiplyAddLow(const Vector& acc, const Vector& a, const Vector& b) {
    Vector r;
    for (int i = 0; i < 8; ++i) {
      const unsigned __int128 product =
          static_cast<unsigned __int128>(a.lane[i] & kLimbMask) * (b.lane[i] & kLimbMask);
      r.lane[i] = acc.lane[i] + (static_cast<uint64_t>(product) & kLimbMask);
    }
    return r;
  }
  /// VPMADD52HUQ: the same with bits 52 to 103 of the product.
  static Vector MultiplyAddHigh(const Vector& acc, const Vector& a, const Vector& b) {
    Vector r;
    for (int i = 0; i < 8; ++i) {
      const unsigned __int128 product =
          static_cast<unsigned __int128>(a.lane[i] & kLimbMask) * (b.lane[i] & kLimbMask);
      r.lane[i] = acc.lane[i] + static_cast<uint64_t>(product >> 52);
    }
    return r;
  }
  /// VPADDQ.
  static Vector Add(const Vector& a, const Vector& b) {
    Vector r;
    for (int i = 0; i < 8; ++i) r.lane[i] = a.lane[i] + b.lane[i];
    return r;
  }
  /// VPADDQ under a merging mask: a + b in the lanes of `mask`, a in the others.
  static Vector AddMasked(const Vector& a, Mask mask, const Vector& b) {
    Vector r;
    for (int i = 0; i < 8; ++i) r.lane[i] = a.lane[i] + (b.lane[i] & (0 - uint64_t{mask >> i & 1}));
    return r;
  }
  /// VPSRLQ by 52, which takes the carry out of each limb.
  static Vector CarryOut(const Vector& a) {
    Vector r;
    for (int i = 0; i < 8; ++i) r.lane[i] = a.lane[i] >> 52;
    return r;
  }
  /// VPANDQ and VPORQ.
  static Vector And(const Vector& a, const Vector& b) {
    Vector r;
    for (int i = 0; i < 8; ++i) r.lane[i] = a.lane[i] & b.lane[i];
    return r;
  }
  static Vector Or(const Vector& a, const Vector& b) {
    Vector r;
    for (int i = 0; i < 8; ++i) r.lane[i] = a.lane[i] | b.lane[i];
    return r;
  }
  /// VALIGNQ by one lane: lanes 1 to 7 of low, then lane 0 of high. A number in limbs over two
  /// vectors, divided by one limb's base.
  static Vector LanesDown(const Vector& low, const Vector& high) {
    Vector r;
    for (int i = 0; i < 7; ++i) r.lane[i] = low.lane[i + 1];
    r.lane[7] = high.lane[0];
    return r;
  }
  /// VALIGNQ by seven lanes: lane 7 of low, then lanes 0 to 6 of high; times the base.
  static Vector LanesUp(const Vector& low, const Vector& high) {
    Vector r;
    r.lane[0] = low.lane[7];
    for (int i = 1; i < 8; ++i) r.lane[i] = high.lane[i - 1];
    return r;
  }
  /// VPCMPUQ: the lanes where a is above b, and those where they are equal.
  static Mask Above(const Vector& a, const Vector& b) {
    Mask m = 0;
    for (int i = 0; i < 8; ++i) m |= Mask{a.lane[i] > b.lane[i]} << i;
    return m;
  }
  static Mask Equal(const Vector& a, const Vector& b) {
    Mask m = 0;
    for (int i = 0; i < 8; ++i) m |= Mask{a.lane[i] == b.lane[i]} << i;
    return m;
  }
  /// VMOVQ: lane 0.
  static uint64_t Lowest(const Vector& a) { return a.lane[0]; }
};

#ifdef VM_X86_KERNELS
#define VM_LANES52_TARGET gnu::target("avx512f,avx512vl,avx512ifma")
#define VM_LANES52_INLINE [[VM_LANES52_TARGET, gnu::always_inline]] static inline

/// To be used only where CpuFeatures::multiply_52, from functions of VM_LANES52_TARGET.
struct NativeLanes {
  using Vector = __m512i;
  using Mask = uint32_t;

  VM_LANES52_INLINE Vector Load(const uint64_t* from) { return _mm512_loadu_si512(from); }
  VM_LANES52_INLINE void Store(uint64_t* to, Vector v) { _mm512_storeu_si512(to, v); }
  VM_LANES52_INLINE Vector Broadcast(uint64_t x) {
    return _mm512_set1_epi64(static_cast<long long>(x));
  }
  VM_LANES52_INLINE Vector Zero() { return _mm512_setzero_si512(); }
  VM_LANES52_INLINE Vector MultiplyAddLow(Vector acc, Vector a, Vector b) {
    return _mm512_madd52lo_epu64(acc, a, b);
  }
  VM_LANES52_INLINE Vector MultiplyAddHigh(Vector acc, Vector a, Vector b) {
    return _mm512_madd52hi_epu64(acc, a, b);
  }
  VM_LANES52_INLINE Vector Add(Vector a, Vector b) { return _mm512_add_epi64(a, b); }
  VM_LANES52_INLINE Vector AddMasked(Vector a, Mask mask, Vector b) {
    return _mm512_mask_add_epi64(a, static_cast<__mmask8>(mask), a, b);
  }
  VM_LANES52_INLINE Vector CarryOut(Vector a) { return _mm512_srli_epi64(a, 52); }
  VM_LANES52_INLINE Vector And(Vector a, Vector b) { return _mm512_and_si512(a, b); }
  VM_LANES52_INLINE Vector Or(Vector a, Vector b) { return _mm512_or_si512(a, b); }
  VM_LANES52_INLINE Vector LanesDown(Vector low, Vector high) {
    return _mm512_alignr_epi64(high, low, 1);
  }
  VM_LANES52_INLINE Vector LanesUp(Vector low, Vector high) {
    return _mm512_alignr_epi64(high, low, 7);
  }
  VM_LANES52_INLINE Mask Above(Vector a, Vector b) { return _mm512_cmpgt_epu64_mask(a, b); }
  VM_LANES52_INLINE Mask Equal(Vector a, Vector b) { return _mm512_cmpeq_epu64_mask(a, b); }
  VM_LANES52_INLINE uint64_t Lowest(Vector a) {
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm512_castsi512_si128(a)));
  }
};

#undef VM_LANES52_INLINE
#endif

}  // namespace vellumark::lanes52
