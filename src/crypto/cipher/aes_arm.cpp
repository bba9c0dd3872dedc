// AES and GHASH on the cryptography extensions of ARMv8.

#include "crypto/cipher/internal/aes_kernels.h"
#include "platform/cpu_features.h"

#ifdef VM_ARM_KERNELS

#include <arm_neon.h>

namespace vellumark::aes {
namespace {

uint8x16_t Load(const void* from) { return vld1q_u8(static_cast<const uint8_t*>(from)); }
uint8x16_t SwapHalves(uint8x16_t value) { return vextq_u8(value, value, 8); }

/// The instructions add the round key before the substitution, so the last one is added by hand.
template <bool kEncrypt, size_t kCount>
VM_ARM_CRYPTO_TARGET [[gnu::always_inline]] inline void Rounds(const uint32_t* schedule,
                                                               size_t rounds,
                                                               uint8x16_t (&blocks)[kCount]) {
  // The schedule holds rounds + 1 keys of four words each. With 10 rounds, keys 0 to 8 are used
  // here with the mixing of columns, key 9 goes into the last substitution, which has no mixing,
  // and key 10 is XORed in afterwards.
  for (size_t round = 0; round + 1 < rounds; ++round) {
    const uint8x16_t key = Load(schedule + 4 * round);
#pragma GCC unroll 8
    for (uint8x16_t& block : blocks)
      block = kEncrypt ? vaesmcq_u8(vaeseq_u8(block, key)) : vaesimcq_u8(vaesdq_u8(block, key));
  }
  const uint8x16_t key = Load(schedule + 4 * (rounds - 1));
  const uint8x16_t last_key = Load(schedule + 4 * rounds);
#pragma GCC unroll 8
  for (uint8x16_t& block : blocks)
    block = (kEncrypt ? vaeseq_u8(block, key) : vaesdq_u8(block, key)) ^ last_key;
}

/// Runs the whole groups of kCount blocks and returns the count of blocks that they hold.
template <bool kEncrypt, size_t kCount>
VM_ARM_CRYPTO_TARGET size_t Cipher(const uint32_t* schedule, size_t rounds, const uint8_t* in,
                                   uint8_t* out, size_t count) {
  size_t done = 0;
  for (; done + kCount <= count; done += kCount) {
    uint8x16_t blocks[kCount];
#pragma GCC unroll 8
    // The whole group is loaded before anything is stored, so a group may be ciphered in place, as
    // AesGcm::Counter::Generate asks for with one buffer as input and output.
    for (size_t i = 0; i < kCount; ++i) blocks[i] = Load(in + 16 * (done + i));
    Rounds<kEncrypt>(schedule, rounds, blocks);
#pragma GCC unroll 8
    for (size_t i = 0; i < kCount; ++i) vst1q_u8(out + 16 * (done + i), blocks[i]);
  }
  return done;
}

template <bool kEncrypt>
void CipherAll(const uint32_t* schedule, size_t rounds, const uint8_t* in, uint8_t* out,
               size_t count) {
  const size_t done = Cipher<kEncrypt, kLanes>(schedule, rounds, in, out, count);
  Cipher<kEncrypt, 1>(schedule, rounds, in + 16 * done, out + 16 * done, count - done);
}

/// The chains of kCount messages: while one block waits for its rounds, the others fill the
/// pipeline.
template <size_t kCount>
VM_ARM_CRYPTO_TARGET void CbcSteps(const uint32_t* schedule, size_t rounds, CbcMessage* messages,
                                   size_t steps) {
  uint8x16_t blocks[kCount];
  const uint8_t* in[kCount];
  uint8_t* out[kCount];
  for (size_t i = 0; i < kCount; ++i) {
    blocks[i] = Load(messages[i].chain);
    in[i] = messages[i].in;
    out[i] = messages[i].out;
  }
  for (size_t step = 0; step < steps; ++step) {
#pragma GCC unroll 8
    for (size_t i = 0; i < kCount; ++i) blocks[i] ^= Load(in[i] + 16 * step);
    // The result is both this step's ciphertext and the value that the next plaintext block is
    // XORed with, so the steps of one message cannot overlap.
    Rounds<true>(schedule, rounds, blocks);
#pragma GCC unroll 8
    for (size_t i = 0; i < kCount; ++i) vst1q_u8(out[i] + 16 * step, blocks[i]);
  }
  for (size_t i = 0; i < kCount; ++i) {
    // Each message is left ready for another call, with chain, pointers and count at the first
    // block not yet done. Every message must have at least `steps` blocks left, since the loop
    // above runs that often for each.
    vst1q_u8(messages[i].chain, blocks[i]);
    messages[i].in += 16 * steps;
    messages[i].out += 16 * steps;
    messages[i].count -= steps;
  }
}

VM_ARM_CRYPTO_TARGET [[gnu::always_inline]] inline uint8x16_t MultiplyLow(uint8x16_t a,
                                                                          uint8x16_t b) {
  return vreinterpretq_u8_p128(vmull_p64(vgetq_lane_p64(vreinterpretq_p64_u8(a), 0),
                                         vgetq_lane_p64(vreinterpretq_p64_u8(b), 0)));
}

VM_ARM_CRYPTO_TARGET [[gnu::always_inline]] inline uint8x16_t MultiplyHigh(uint8x16_t a,
                                                                           uint8x16_t b) {
  return vreinterpretq_u8_p128(vmull_high_p64(vreinterpretq_p64_u8(a), vreinterpretq_p64_u8(b)));
}

/// Adds up the products of kCount blocks before it reduces once.
template <size_t kCount>
VM_ARM_CRYPTO_TARGET [[gnu::always_inline]] inline uint8x16_t Absorb(uint8x16_t state,
                                                                     const FieldElement* powers,
                                                                     const uint8_t* blocks) {
  uint8x16_t low{}, middle{}, high{};
#pragma GCC unroll 8
  // powers[i] holds the key's power i + 1: with eight blocks, block 7 meets powers[0] and block 0
  // meets powers[7]. Reversing the bytes of each half and then swapping the halves turns all 16
  // bytes round, which brings the big-endian block into native order.
  for (size_t i = 0; i < kCount; ++i) {
    // The first block comes last, as it alone waits for the previous state.
    uint8x16_t block = SwapHalves(vrev64q_u8(Load(blocks + 16 * (kCount - 1 - i))));
    if (i == kCount - 1) block ^= state;
    const uint8x16_t key = Load(powers + i);
    // A 128-bit product from four 64-bit ones: low by low, high by high, and the two crossed ones,
    // which both belong 64 bits up and so share one sum.
    low ^= MultiplyLow(block, key);
    middle ^= MultiplyLow(SwapHalves(block), key) ^ MultiplyHigh(SwapHalves(block), key);
    high ^= MultiplyHigh(block, key);
  }
  const uint8x16_t modulus = vreinterpretq_u8_u64(vdupq_n_u64(kPolyvalModulus));
  // Reduction from the bottom in two folds. Each cancels the lowest 64 bits by adding them again
  // 128 bits up and their product with the modulus 64 bits up. The second fold must follow the
  // first, as it takes the middle that the first has changed. The result is the product divided by
  // x^128, which the form of the key made in the Ghash constructor allows for.
  middle ^= SwapHalves(low) ^ MultiplyLow(low, modulus);
  return high ^ SwapHalves(middle) ^ MultiplyLow(middle, modulus);
}

}  // namespace

// With the word in all four columns, ShiftRows moves nothing, and AESE with a zero key is SubBytes
// alone.
VM_ARM_CRYPTO_TARGET uint32_t SubWordHardware(uint32_t word) {
  const uint8x16_t substituted = vaeseq_u8(vreinterpretq_u8_u32(vdupq_n_u32(word)), vdupq_n_u8(0));
  return vgetq_lane_u32(vreinterpretq_u32_u8(substituted), 0);
}

// `count` is in 32-bit columns, not blocks. The instruction mixes each column by itself, so with
// the word in all four, lane 0 alone gives the answer.
VM_ARM_CRYPTO_TARGET void InvMixColumnsHardware(uint32_t* columns, size_t count) {
  for (; count > 0; --count, ++columns) {
    const uint8x16_t mixed = vaesimcq_u8(vreinterpretq_u8_u32(vdupq_n_u32(*columns)));
    *columns = vgetq_lane_u32(vreinterpretq_u32_u8(mixed), 0);
  }
}

void EncryptHardware(const uint32_t* schedule, size_t rounds, const uint8_t* in, uint8_t* out,
                     size_t count) {
  CipherAll<true>(schedule, rounds, in, out, count);
}

// The rounds mix columns before they add the next key, so the inner round keys must have been
// through InvMixColumns already. An encrypting schedule, even in reverse order, would give wrong
// plaintext.
void DecryptHardware(const uint32_t* schedule, size_t rounds, const uint8_t* in, uint8_t* out,
                     size_t count) {
  CipherAll<false>(schedule, rounds, in, out, count);
}

VM_ARM_CRYPTO_TARGET void CbcEncryptHardware(const uint32_t* schedule, size_t rounds,
                                             uint8_t* chain, const uint8_t* in, uint8_t* out,
                                             size_t count) {
  uint8x16_t block[1] = {Load(chain)};
  for (; count > 0; --count, in += 16, out += 16) {
    block[0] ^= Load(in);
    Rounds<true>(schedule, rounds, block);
    vst1q_u8(out, block[0]);
  }
  vst1q_u8(chain, block[0]);
}

void CbcEncryptStepsHardware(const uint32_t* schedule, size_t rounds, CbcMessage* messages,
                             size_t count, size_t steps) {
  static_assert(kLanes == 8);
  static constexpr decltype(&CbcSteps<1>) kSteps[kLanes] = {
      CbcSteps<1>, CbcSteps<2>, CbcSteps<3>, CbcSteps<4>,
      CbcSteps<5>, CbcSteps<6>, CbcSteps<7>, CbcSteps<8>,
  };
  // `count` must be 1 to kLanes, as it picks the kernel built for exactly that many messages: 3
  // messages take kSteps[2], which is CbcSteps<3>.
  kSteps[count - 1](schedule, rounds, messages, steps);
}

VM_ARM_CRYPTO_TARGET void GhashHardware(FieldElement& state, const FieldElement* powers,
                                        const uint8_t* blocks, size_t count) {
  uint8x16_t sum = Load(&state);
  size_t i = 0;
  // A group needs the first kLanes powers of the key, a single block only powers[0]. The Ghash
  // constructor relies on this when it absorbs single blocks to make the higher powers.
  for (; i + kLanes <= count; i += kLanes) sum = Absorb<kLanes>(sum, powers, blocks + 16 * i);
  for (; i < count; ++i) sum = Absorb<1>(sum, powers, blocks + 16 * i);
  vst1q_u8(reinterpret_cast<uint8_t*>(&state), sum);
}

}  // namespace vellumark::aes

#endif
