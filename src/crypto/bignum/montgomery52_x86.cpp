// Two exponentiations at once in limbs of 52 bits on AVX-512 IFMA.

#include "crypto/bignum/internal/montgomery52.h"

#ifdef VM_X86_KERNELS

// g++ 12's AVX-512 intrinsics start some results from a register that they call undefined, and
// then warn where they are inlined that it was used uninitialised.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define VM_LANES52_FUNCTION VM_LANES52_TARGET
#include "crypto/bignum/internal/montgomery52_kernel.h"

namespace vellumark::lanes52 {

void PowPairNative(const PowSide (&sides)[2], size_t n, size_t exponent_words) {
  switch (n) {
    case 16:
      return Kernel<NativeLanes, 16>::PowPair(sides, exponent_words);
    case 24:
      return Kernel<NativeLanes, 24>::PowPair(sides, exponent_words);
    case 32:
      return Kernel<NativeLanes, 32>::PowPair(sides, exponent_words);
    default:
      break;
  }
}

}  // namespace vellumark::lanes52

#endif
