/*
 * Turns a limb count known at run time into the kernel's template argument, one compiled instance
 * for 16, 24 or 32.
 */
#include "kernels/portable_pair_kernel.h"

#define VM_LANES52_FUNCTION
#include "crypto/bignum/internal/montgomery52_kernel.h"

namespace vellumark::test {

void PowPairPortable(const lanes52::PowSide (&sides)[2], size_t n, size_t exponent_words) {
  using lanes52::Kernel;
  using lanes52::PortableLanes;
  switch (n) {
    case 16:
      return Kernel<PortableLanes, 16>::PowPair(sides, exponent_words);
    case 24:
      return Kernel<PortableLanes, 24>::PowPair(sides, exponent_words);
    case 32:
      return Kernel<PortableLanes, 32>::PowPair(sides, exponent_words);
    // Another count leaves the sides as they are and reports nothing.
    default:
      break;
  }
}

}  // namespace vellumark::test
