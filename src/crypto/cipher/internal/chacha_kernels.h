#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cpu_features.h"

namespace vellumark::chacha {

/// The blocks that the vector kernel makes a turn.
inline constexpr size_t kVectorBlocks = 8;

#ifdef VM_X86_KERNELS
/// XORs `count` blocks of `in` with the ChaCha20 stream of RFC 8439 from `state` into `out`, which
/// may be `in` but not overlap it otherwise. `count` is a multiple of kVectorBlocks; the block
/// counter in word 12 counts up by one a block modulo 2^32. For CpuFeatures::avx2.
void XorAvx2(const uint32_t* state, const uint8_t* in, uint8_t* out, size_t count);
#endif

/// The blocks that the vector kernel of Poly1305 takes a turn, and the least worth its set-up.
inline constexpr size_t kPolyLanes = 8;
inline constexpr size_t kPolyVectorBlocks = 16;
/// r to r^8 as five limbs of 26 bits each, then each limb times 5.
inline constexpr size_t kPolyPowerWords = kPolyLanes * 10;

#ifdef VM_X86_KERNELS
/// The powers of the key's r (its two halves) for Poly1305BlocksAvx2.
void Poly1305Powers(uint64_t r_low, uint64_t r_high, uint32_t* powers);
/// Absorbs `count` full blocks, a multiple of kPolyLanes, into the sum of three 64-bit words (RFC
/// 8439 section 2.5), which may then be up to 2^134. For CpuFeatures::avx2.
void Poly1305BlocksAvx2(uint64_t* sum, const uint32_t* powers, const uint8_t* blocks, size_t count);
#endif

}  // namespace vellumark::chacha
