#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bytes.h"
#include "platform/cpu_features.h"

namespace vellumark::chacha {

/// The key's r of Poly1305, RFC 8439 section 2.5, clamped, and r_high + r_high / 4: 2^130 is 5 in
/// this field and r_high is a multiple of 4, so r_high * 2^128 is r_high * 5 / 4.
struct PolyKey {
  uint64_t low;
  uint64_t high;
  uint64_t folded;
};

/// sum = (sum + block + top_bit * 2^128) * r for one block of 16 bytes, on a sum of three words
/// that stays below 2^130 and a little: four products of words where one factor is r.
[[gnu::always_inline]] inline void PolyStep(uint64_t* sum, const PolyKey& r, const uint8_t* block,
                                            uint64_t top_bit = 1) {
  __extension__ using Wide = unsigned __int128;
  const Wide h0 = Wide{sum[0]} + LoadLe<uint64_t>(block);
  const Wide h1 = Wide{sum[1]} + LoadLe<uint64_t>(block + 8) + static_cast<uint64_t>(h0 >> 64);
  const uint64_t a0 = static_cast<uint64_t>(h0), a1 = static_cast<uint64_t>(h1);
  const uint64_t a2 = sum[2] + top_bit + static_cast<uint64_t>(h1 >> 64);
  const Wide low = Wide{a0} * r.low + Wide{a1} * r.folded;
  const Wide middle = Wide{a0} * r.high + Wide{a1} * r.low + Wide{a2} * r.folded + (low >> 64);
  const uint64_t high = a2 * r.low + static_cast<uint64_t>(middle >> 64);
  const Wide folded = Wide{static_cast<uint64_t>(low)} + high / 4 * 5;
  const Wide carried = Wide{static_cast<uint64_t>(middle)} + static_cast<uint64_t>(folded >> 64);
  sum[0] = static_cast<uint64_t>(folded);
  sum[1] = static_cast<uint64_t>(carried);
  sum[2] = high % 4 + static_cast<uint64_t>(carried >> 64);
}

/// The blocks that the vector kernel makes a turn.
inline constexpr size_t kVectorBlocks = 8;

#ifdef VM_X86_KERNELS
/// XORs `count` blocks of `in` with the ChaCha20 stream of RFC 8439 from `state` into `out`, which
/// may be `in` but not overlap it otherwise. `count` is a multiple of kVectorBlocks; the block
/// counter in word 12 counts up by one a block modulo 2^32. For CpuFeatures::avx2.
void XorAvx2(const uint32_t* state, const uint8_t* in, uint8_t* out, size_t count);
#endif

/// The blocks that the vector kernel of Poly1305 takes a step, and the least worth its set-up.
inline constexpr size_t kPolyStepBlocks = 8;
inline constexpr size_t kPolyVectorBlocks = 16;
/// r^4, r^2, r^3 and r, limb by limb in five limbs of 26 bits, then each limb times 5.
inline constexpr size_t kPolyPowerWords = 40;

#ifdef VM_X86_KERNELS
/// The powers of the key's r for Poly1305BlocksAvx2.
void Poly1305Powers(const PolyKey& r, uint32_t* powers);
/// Absorbs `count` full blocks, a multiple of kPolyStepBlocks, into the sum of three 64-bit words
/// (RFC 8439 section 2.5), which may then be up to 2^134. For CpuFeatures::avx2.
void Poly1305BlocksAvx2(uint64_t* sum, const uint32_t* powers, const uint8_t* blocks, size_t count);
#endif

}  // namespace vellumark::chacha
