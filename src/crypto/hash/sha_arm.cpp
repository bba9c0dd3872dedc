// SHA-1 and SHA-256 on the cryptography extensions of ARMv8.

#include "crypto/hash/internal/sha_kernels.h"
#include "platform/cpu_features.h"

#ifdef VM_ARM_KERNELS

#include <arm_neon.h>

namespace vellumark::sha {
namespace {

// SHA reads its words big-endian, so the bytes are reversed within each lane: 61 62 63 80 becomes
// 0x61626380.
uint32x4_t LoadWords(const uint8_t* from) {
  return vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(from)));
}

}  // namespace

VM_ARM_CRYPTO_TARGET void Sha1Hardware(uint32_t* state, const uint8_t* blocks, size_t count) {
  uint32x4_t abcd = vld1q_u32(state);
  uint32_t e = state[4];
  for (; count > 0; --count, blocks += 64) {
    const uint32x4_t abcd_before = abcd;
    const uint32_t e_before = e;
    // A ring of the last sixteen schedule words, four to a vector; the oldest vector is
    // overwritten by the newest.
    uint32x4_t w[4] = {};
#pragma GCC unroll 20
    for (int i = 0; i < 20; ++i) {
      uint32x4_t& words = w[i % 4];
      // At i = 4, `words` still holds W0 to W3 and the other three vectors W4 to W15, which
      // together give W16 to W19.
      words = i < 4 ? LoadWords(blocks + 16 * i)
                    : vsha1su1q_u32(vsha1su0q_u32(words, w[(i + 1) % 4], w[(i + 2) % 4]),
                                    w[(i + 3) % 4]);
      const uint32x4_t input = vaddq_u32(words, vdupq_n_u32(kSha1Constants[i / 5]));
      // Must be taken before abcd changes: this a, rotated, is the e of four rounds later.
      const uint32_t next_e = vsha1h_u32(vgetq_lane_u32(abcd, 0));
      // Five steps of four rounds share a function and a constant: choose for rounds 0 to 19,
      // majority for 40 to 59, parity for the rest.
      if (i / 5 == 0) {
        abcd = vsha1cq_u32(abcd, e, input);
      } else if (i / 5 == 2) {
        abcd = vsha1mq_u32(abcd, e, input);
      } else {
        abcd = vsha1pq_u32(abcd, e, input);
      }
      e = next_e;
    }
    abcd = vaddq_u32(abcd, abcd_before);
    e += e_before;
  }
  vst1q_u32(state, abcd);
  state[4] = e;
}

VM_ARM_CRYPTO_TARGET void Sha256Hardware(uint32_t* state, const uint8_t* blocks, size_t count) {
  uint32x4_t abcd = vld1q_u32(state);
  uint32x4_t efgh = vld1q_u32(state + 4);
  for (; count > 0; --count, blocks += 64) {
    const uint32x4_t abcd_before = abcd, efgh_before = efgh;
    uint32x4_t w[4] = {};
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
      uint32x4_t& words = w[i % 4];
      words = i < 4 ? LoadWords(blocks + 16 * i)
                    : vsha256su1q_u32(vsha256su0q_u32(words, w[(i + 1) % 4]), w[(i + 2) % 4],
                                      w[(i + 3) % 4]);
      const uint32x4_t input = vaddq_u32(words, vld1q_u32(&kSha256Constants[4 * i]));
      // The first instruction replaces abcd, but the second needs its value from before these four
      // rounds.
      const uint32x4_t previous = abcd;
      abcd = vsha256hq_u32(abcd, efgh, input);
      efgh = vsha256h2q_u32(efgh, previous, input);
    }
    // Adding the state from before the block completes the compression; the sum is the input to
    // the next block.
    abcd = vaddq_u32(abcd, abcd_before);
    efgh = vaddq_u32(efgh, efgh_before);
  }
  vst1q_u32(state, abcd);
  vst1q_u32(state + 4, efgh);
}

}  // namespace vellumark::sha

#endif
