#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cpu_features.h"

namespace vellumark::ec {

/// The entry lengths, in 64-bit words, that SelectEntryAvx2 takes: the affine points of fields of
/// four and six limbs.
inline constexpr bool SelectsOnAvx2(size_t words) { return words == 8 || words == 12; }

#ifdef VM_X86_KERNELS
/// Copies entry `index` - 1 of the `count` entries of `words` words each at `table` into `out`,
/// or zeros for index 0, reading every entry whatever the index, so that neither the addresses
/// nor the branches depend on it. For a length that SelectsOnAvx2, and CpuFeatures::avx2.
void SelectEntryAvx2(const uint64_t* table, size_t count, size_t words, uint64_t index,
                     uint64_t* out);
#endif

}  // namespace vellumark::ec
