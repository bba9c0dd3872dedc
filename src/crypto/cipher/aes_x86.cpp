// AES and GHASH on the AES-NI and PCLMULQDQ instructions of x86-64.

#include "crypto/cipher/internal/aes_kernels.h"
#include "platform/cpu_features.h"

#ifdef VM_X86_KERNELS

#include <immintrin.h>

#include <algorithm>

namespace vellumark::aes {
namespace {

__m128i Load(const void* from) { return _mm_loadu_si128(static_cast<const __m128i*>(from)); }
void Store(void* to, __m128i value) { _mm_storeu_si128(static_cast<__m128i*>(to), value); }

template <bool kEncrypt, size_t kCount>
[[gnu::target("aes"), gnu::always_inline]] inline void Cipher(const uint32_t* schedule,
                                                              size_t rounds, const uint8_t* in,
                                                              uint8_t* out) {
  __m128i blocks[kCount];
#pragma GCC unroll 8
  for (size_t i = 0; i < kCount; ++i) blocks[i] = Load(in + 16 * i) ^ Load(schedule);
  for (size_t round = 1; round < rounds; ++round) {
    const __m128i key = Load(schedule + 4 * round);
#pragma GCC unroll 8
    for (__m128i& block : blocks)
      block = kEncrypt ? _mm_aesenc_si128(block, key) : _mm_aesdec_si128(block, key);
  }
  const __m128i key = Load(schedule + 4 * rounds);
#pragma GCC unroll 8
  for (size_t i = 0; i < kCount; ++i) {
    Store(out + 16 * i,
          kEncrypt ? _mm_aesenclast_si128(blocks[i], key) : _mm_aesdeclast_si128(blocks[i], key));
  }
}

template <bool kEncrypt>
[[gnu::target("aes")]] void CipherAll(const uint32_t* schedule, size_t rounds, const uint8_t* in,
                                      uint8_t* out, size_t count) {
  size_t i = 0;
  for (; i + kLanes <= count; i += kLanes)
    Cipher<kEncrypt, kLanes>(schedule, rounds, in + 16 * i, out + 16 * i);
  for (; i < count; ++i) Cipher<kEncrypt, 1>(schedule, rounds, in + 16 * i, out + 16 * i);
}

/// The chains of kCount messages: while one block waits for its rounds, the others fill the
/// pipeline.
template <size_t kCount>
[[gnu::target("aes")]] void CbcSteps(const uint32_t* schedule, size_t rounds, CbcMessage* messages,
                                     size_t steps) {
  __m128i blocks[kCount];
  const uint8_t* in[kCount];
  uint8_t* out[kCount];
  for (size_t i = 0; i < kCount; ++i) {
    blocks[i] = Load(messages[i].chain);
    in[i] = messages[i].in;
    out[i] = messages[i].out;
  }
  const __m128i first = Load(schedule);
  const __m128i last = Load(schedule + 4 * rounds);
  for (size_t step = 0; step < steps; ++step) {
#pragma GCC unroll 8
    for (size_t i = 0; i < kCount; ++i) blocks[i] ^= Load(in[i] + 16 * step) ^ first;
    for (size_t round = 1; round < rounds; ++round) {
      const __m128i key = Load(schedule + 4 * round);
#pragma GCC unroll 8
      for (__m128i& block : blocks) block = _mm_aesenc_si128(block, key);
    }
#pragma GCC unroll 8
    for (size_t i = 0; i < kCount; ++i) {
      blocks[i] = _mm_aesenclast_si128(blocks[i], last);
      Store(out[i] + 16 * step, blocks[i]);
    }
  }
  for (size_t i = 0; i < kCount; ++i) {
    Store(messages[i].chain, blocks[i]);
    messages[i].in += 16 * steps;
    messages[i].out += 16 * steps;
    messages[i].count -= steps;
  }
}

/// Adds up the products of kCount blocks before it reduces once.
template <size_t kCount>
[[gnu::target("pclmul,ssse3"), gnu::always_inline]] inline __m128i Absorb(
    __m128i state, const FieldElement* powers, const uint8_t* blocks) {
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607, 0x08090a0b0c0d0e0f);
  __m128i low{}, middle{}, high{};
#pragma GCC unroll 8
  for (size_t i = 0; i < kCount; ++i) {
    // The first block comes last, as it alone waits for the previous state.
    __m128i block = _mm_shuffle_epi8(Load(blocks + 16 * (kCount - 1 - i)), reverse);
    if (i == kCount - 1) block ^= state;
    const __m128i key = Load(powers + i);
    low ^= _mm_clmulepi64_si128(block, key, 0x00);
    middle ^= _mm_clmulepi64_si128(block, key, 0x01) ^ _mm_clmulepi64_si128(block, key, 0x10);
    high ^= _mm_clmulepi64_si128(block, key, 0x11);
  }
  const __m128i modulus = _mm_set_epi64x(0, static_cast<long long>(kPolyvalModulus));
  middle ^= _mm_shuffle_epi32(low, 0x4E) ^ _mm_clmulepi64_si128(low, modulus, 0x00);
  return high ^ _mm_shuffle_epi32(middle, 0x4E) ^ _mm_clmulepi64_si128(middle, modulus, 0x00);
}

[[gnu::target("pclmul,ssse3")]] __m128i AbsorbAll(__m128i state, const FieldElement* powers,
                                                  const uint8_t* blocks, size_t count) {
  size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) state = Absorb<kLanes>(state, powers, blocks + 16 * i);
  for (; i < count; ++i) state = Absorb<1>(state, powers, blocks + 16 * i);
  return state;
}

}  // namespace

// With the word in all four columns, ShiftRows moves nothing, and the last round with a zero key is
// SubBytes alone.
[[gnu::target("aes")]] uint32_t SubWordHardware(uint32_t word) {
  const __m128i substituted =
      _mm_aesenclast_si128(_mm_set1_epi32(static_cast<int>(word)), _mm_setzero_si128());
  return static_cast<uint32_t>(_mm_cvtsi128_si32(substituted));
}

[[gnu::target("aes")]] void InvMixColumnsHardware(uint32_t* columns, size_t count) {
  for (; count >= 4; count -= 4, columns += 4) Store(columns, _mm_aesimc_si128(Load(columns)));
  if (count == 0) return;
  uint32_t block[4] = {};
  std::copy_n(columns, count, block);
  Store(block, _mm_aesimc_si128(Load(block)));
  std::copy_n(block, count, columns);
}

void EncryptHardware(const uint32_t* schedule, size_t rounds, const uint8_t* in, uint8_t* out,
                     size_t count) {
  CipherAll<true>(schedule, rounds, in, out, count);
}

void DecryptHardware(const uint32_t* schedule, size_t rounds, const uint8_t* in, uint8_t* out,
                     size_t count) {
  CipherAll<false>(schedule, rounds, in, out, count);
}

[[gnu::target("aes")]] void CbcEncryptHardware(const uint32_t* schedule, size_t rounds,
                                               uint8_t* chain, const uint8_t* in, uint8_t* out,
                                               size_t count) {
  __m128i block = Load(chain);
  for (; count > 0; --count, in += 16, out += 16) {
    block ^= Load(in) ^ Load(schedule);
    for (size_t round = 1; round < rounds; ++round)
      block = _mm_aesenc_si128(block, Load(schedule + 4 * round));
    block = _mm_aesenclast_si128(block, Load(schedule + 4 * rounds));
    Store(out, block);
  }
  Store(chain, block);
}

void CbcEncryptStepsHardware(const uint32_t* schedule, size_t rounds, CbcMessage* messages,
                             size_t count, size_t steps) {
  static_assert(kLanes == 8);
  static constexpr decltype(&CbcSteps<1>) kSteps[kLanes] = {
      CbcSteps<1>, CbcSteps<2>, CbcSteps<3>, CbcSteps<4>,
      CbcSteps<5>, CbcSteps<6>, CbcSteps<7>, CbcSteps<8>,
  };
  kSteps[count - 1](schedule, rounds, messages, steps);
}

void GhashHardware(FieldElement& state, const FieldElement* powers, const uint8_t* blocks,
                   size_t count) {
  Store(&state, AbsorbAll(Load(&state), powers, blocks, count));
}

}  // namespace vellumark::aes

#endif
