#pragma once

#include <cstddef>

#include "crypto/bignum/internal/montgomery52.h"

namespace vellumark::test {

/// The library's kernel of two exponentiations at once in limbs of 52 bits, built over the lanes
/// in plain C++: the same source as the one on AVX-512 IFMA, for every processor.
void PowPairPortable(const lanes52::PowSide (&sides)[2], size_t n, size_t exponent_words);

}  // namespace vellumark::test
