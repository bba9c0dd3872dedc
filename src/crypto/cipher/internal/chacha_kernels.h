#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cpu_features.h"

namespace vellumark::chacha {

/// The blocks that the vector kernel makes a turn.
inline constexpr size_t kVectorBlocks = 8;

#ifdef VM_X86_KERNELS
/// Writes `count` blocks of the ChaCha20 stream of RFC 8439 from `state`, a multiple of
/// kVectorBlocks, the block counter in word 12 counting up by one a block modulo 2^32. For
/// CpuFeatures::avx2.
void GenerateAvx2(const uint32_t* state, uint8_t* out, size_t count);
#endif

}  // namespace vellumark::chacha
