#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/cipher/block_cipher.h"
#include "platform/cpu_features.h"

// AES and GHASH on the instructions of x86-64 and ARMv8. Defined where platform::kHasCpuKernels; to
// be called only when CpuFeatures names them.

namespace vellumark::aes {

/// The blocks that the kernels keep in flight, to hide the latency of each instruction.
inline constexpr size_t kLanes = 8;

void EncryptHardware(const uint32_t* schedule, size_t rounds, const uint8_t* in, uint8_t* out,
                     size_t count);
void DecryptHardware(const uint32_t* schedule, size_t rounds, const uint8_t* in, uint8_t* out,
                     size_t count);
/// The S-box on each byte of a word of the key schedule, and InvMixColumns on `count` columns in
/// place, by the instructions, so that no table is read at a place that the key decides.
uint32_t SubWordHardware(uint32_t word);
void InvMixColumnsHardware(uint32_t* columns, size_t count);
void CbcEncryptHardware(const uint32_t* schedule, size_t rounds, uint8_t* chain, const uint8_t* in,
                        uint8_t* out, size_t count);
/// `steps` blocks of each of `count` messages, 1 to kLanes, their chains side by side. Each message
/// must have that many blocks left, and moves on by them, its chain with it.
void CbcEncryptStepsHardware(const uint32_t* schedule, size_t rounds, CbcMessage* messages,
                             size_t count, size_t steps);

/// A block read as one big-endian number.
struct FieldElement {
  uint64_t low = 0;
  uint64_t high = 0;
};

/// The terms x^127 + x^126 + x^121 of the POLYVAL polynomial, divided by x^64.
inline constexpr uint64_t kPolyvalModulus = 0xC200000000000000;

/// Runs GHASH as POLYVAL of the reversed blocks (RFC 8452 appendix A), which needs no bit
/// reflection. `powers` holds the first kLanes powers of the POLYVAL key; fewer than kLanes blocks
/// need only the first.
void GhashHardware(FieldElement& state, const FieldElement* powers, const uint8_t* blocks,
                   size_t count);

// The same on 256-bit registers (VAES, VPCLMULQDQ): to be called only where CpuFeatures::wide_aes.
// Other processors never have it, and get the narrow kernels under these names.

#ifdef VM_X86_KERNELS
void EncryptWide(const uint32_t* schedule, size_t rounds, const uint8_t* in, uint8_t* out,
                 size_t count);
void DecryptWide(const uint32_t* schedule, size_t rounds, const uint8_t* in, uint8_t* out,
                 size_t count);
void GhashWide(FieldElement& state, const FieldElement* powers, const uint8_t* blocks,
               size_t count);
/// XORs `in` into `out` with the encryptions of the counter block and its successors, whose last
/// 32 bits count up big-endian and wrap (inc32 of NIST SP 800-38D), in one pass; takes whole
/// pairs of blocks, returns how many blocks it took and leaves `counter` at the next block.
size_t CounterXorWide(const uint32_t* schedule, size_t rounds, uint8_t* counter, const uint8_t* in,
                      uint8_t* out, size_t count);
#else
inline constexpr auto EncryptWide = EncryptHardware;
inline constexpr auto DecryptWide = DecryptHardware;
inline constexpr auto GhashWide = GhashHardware;
#endif

}  // namespace vellumark::aes
