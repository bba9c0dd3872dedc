// AES and GHASH on the VAES and VPCLMULQDQ instructions of x86-64, which work on the two blocks of
// a 256-bit register at once.

#include "crypto/cipher/internal/aes_kernels.h"
#include "platform/cpu_features.h"

#ifdef VM_X86_KERNELS

#include <immintrin.h>

namespace vellumark::aes {
namespace {

/// Blocks in flight: twice kLanes, in kLanes registers.
constexpr size_t kWideBlocks = 2 * kLanes;

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Load2(const void* from) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(from));
}

[[gnu::target("avx2"), gnu::always_inline]] inline void Store2(void* to, __m256i value) {
  _mm256_storeu_si256(static_cast<__m256i*>(to), value);
}

/// One round key in both halves.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i RoundKey(const uint32_t* schedule,
                                                                    size_t round) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(schedule + 4 * round)));
}

template <bool kEncrypt, size_t kRegisters>
[[gnu::target("avx2,vaes"), gnu::always_inline]] inline void Cipher(const uint32_t* schedule,
                                                                    size_t rounds,
                                                                    const uint8_t* in,
                                                                    uint8_t* out) {
  __m256i blocks[kRegisters];
  const __m256i first = RoundKey(schedule, 0);
#pragma GCC unroll 8
  for (size_t i = 0; i < kRegisters; ++i) blocks[i] = Load2(in + 32 * i) ^ first;
  for (size_t round = 1; round < rounds; ++round) {
    const __m256i key = RoundKey(schedule, round);
#pragma GCC unroll 8
    for (__m256i& block : blocks)
      block = kEncrypt ? _mm256_aesenc_epi128(block, key) : _mm256_aesdec_epi128(block, key);
  }
  const __m256i key = RoundKey(schedule, rounds);
#pragma GCC unroll 8
  for (size_t i = 0; i < kRegisters; ++i) {
    Store2(out + 32 * i, kEncrypt ? _mm256_aesenclast_epi128(blocks[i], key)
                                  : _mm256_aesdeclast_epi128(blocks[i], key));
  }
}

template <bool kEncrypt>
[[gnu::target("avx2,vaes")]] size_t CipherPairs(const uint32_t* schedule, size_t rounds,
                                                const uint8_t* in, uint8_t* out, size_t count) {
  size_t i = 0;
  for (; i + kWideBlocks <= count; i += kWideBlocks)
    Cipher<kEncrypt, kLanes>(schedule, rounds, in + 16 * i, out + 16 * i);
  for (; i + 2 <= count; i += 2) Cipher<kEncrypt, 1>(schedule, rounds, in + 16 * i, out + 16 * i);
  return i;
}

/// Bytes 12 to 15 of each block reversed, so that the big-endian counter of a counter block is a
/// native 32-bit lane, and back.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i CounterOrder() {
  return _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12, 0, 1, 2, 3, 4, 5, 6,
                          7, 8, 9, 10, 11, 15, 14, 13, 12);
}

/// Two counter blocks a register: `counters` holds the next two with their counters native.
template <size_t kRegisters>
[[gnu::target("avx2,vaes"), gnu::always_inline]] inline void CounterXor(
    const uint32_t* schedule, size_t rounds, __m256i& counters, const uint8_t* in, uint8_t* out) {
  const __m256i order = CounterOrder();
  const __m256i two = _mm256_set_epi32(2, 0, 0, 0, 2, 0, 0, 0);
  __m256i blocks[kRegisters];
  const __m256i first = RoundKey(schedule, 0);
#pragma GCC unroll 8
  for (size_t i = 0; i < kRegisters; ++i) {
    blocks[i] = _mm256_shuffle_epi8(counters, order) ^ first;
    counters = _mm256_add_epi32(counters, two);
  }
  for (size_t round = 1; round < rounds; ++round) {
    const __m256i key = RoundKey(schedule, round);
#pragma GCC unroll 8
    for (__m256i& block : blocks) block = _mm256_aesenc_epi128(block, key);
  }
  const __m256i key = RoundKey(schedule, rounds);
#pragma GCC unroll 8
  for (size_t i = 0; i < kRegisters; ++i)
    Store2(out + 32 * i, Load2(in + 32 * i) ^ _mm256_aesenclast_epi128(blocks[i], key));
}

[[gnu::target("avx2,vaes")]] size_t CounterPairs(const uint32_t* schedule, size_t rounds,
                                                 uint8_t* counter, const uint8_t* in, uint8_t* out,
                                                 size_t count) {
  const __m128i order = _mm256_castsi256_si128(CounterOrder());
  const __m128i start =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counter)), order);
  __m256i counters = _mm256_add_epi32(_mm256_broadcastsi128_si256(start),
                                      _mm256_set_epi32(1, 0, 0, 0, 0, 0, 0, 0));
  size_t i = 0;
  for (; i + kWideBlocks <= count; i += kWideBlocks)
    CounterXor<kLanes>(schedule, rounds, counters, in + 16 * i, out + 16 * i);
  for (; i + 2 <= count; i += 2)
    CounterXor<1>(schedule, rounds, counters, in + 16 * i, out + 16 * i);
  // The counter wraps within its 32 bits, as the lanes do.
  const __m128i next =
      _mm_add_epi32(start, _mm_set_epi32(static_cast<int>(static_cast<uint32_t>(i)), 0, 0, 0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(counter), _mm_shuffle_epi8(next, order));
  return i;
}

/// Absorbs groups of kLanes blocks, each with one reduction; returns how many blocks it took.
[[gnu::target("avx2,vpclmulqdq,pclmul")]] size_t AbsorbGroups(FieldElement& element,
                                                              const FieldElement* powers,
                                                              const uint8_t* blocks, size_t count) {
  constexpr size_t kRegisters = kLanes / 2;
  const auto load = [](const FieldElement* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  };
  // Register j holds the blocks 2j and 2j + 1 of a group. The block at place p is multiplied by
  // the power kLanes - p of the key, so that the first block, which waits for the state, is
  // multiplied by the highest.
  // Karatsuba's middle product needs the two halves of each power XORed, made once.
  __m256i keys[kRegisters], folded_keys[kRegisters];
  for (size_t j = 0; j < kRegisters; ++j) {
    keys[j] =
        _mm256_set_m128i(load(powers + kLanes - 2 - 2 * j), load(powers + kLanes - 1 - 2 * j));
    folded_keys[j] = keys[j] ^ _mm256_shuffle_epi32(keys[j], 0x4E);
  }
  const __m256i reverse = _mm256_set_epi64x(0x0001020304050607, 0x08090a0b0c0d0e0f,
                                            0x0001020304050607, 0x08090a0b0c0d0e0f);
  const __m128i modulus = _mm_set_epi64x(0, static_cast<long long>(kPolyvalModulus));
  __m128i state = load(&element);
  size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    __m256i low{}, middle{}, high{};
#pragma GCC unroll 4
    for (size_t j = 0; j < kRegisters; ++j) {
      __m256i pair = _mm256_shuffle_epi8(Load2(blocks + 16 * i + 32 * j), reverse);
      if (j == 0) pair ^= _mm256_set_m128i(_mm_setzero_si128(), state);
      low ^= _mm256_clmulepi64_epi128(pair, keys[j], 0x00);
      high ^= _mm256_clmulepi64_epi128(pair, keys[j], 0x11);
      // (a1 + a0)(b1 + b0), which holds the middle terms beside a1 b1 and a0 b0: three products
      // a block rather than four.
      middle ^=
          _mm256_clmulepi64_epi128(pair ^ _mm256_shuffle_epi32(pair, 0x4E), folded_keys[j], 0x00);
    }
    // The sums of the two halves, then the one reduction that the narrow kernel makes. The
    // middle sum sheds the outer products, which it holds as well, only once.
    const __m128i low_sum = _mm256_castsi256_si128(low) ^ _mm256_extracti128_si256(low, 1);
    __m128i middle_sum = _mm256_castsi256_si128(middle) ^ _mm256_extracti128_si256(middle, 1);
    const __m128i high_sum = _mm256_castsi256_si128(high) ^ _mm256_extracti128_si256(high, 1);
    middle_sum ^= low_sum ^ high_sum;
    middle_sum ^= _mm_shuffle_epi32(low_sum, 0x4E) ^ _mm_clmulepi64_si128(low_sum, modulus, 0x00);
    state = high_sum ^ _mm_shuffle_epi32(middle_sum, 0x4E) ^
            _mm_clmulepi64_si128(middle_sum, modulus, 0x00);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&element), state);
  return i;
}

}  // namespace

// What is left over goes to the narrow kernels.

void EncryptWide(const uint32_t* schedule, size_t rounds, const uint8_t* in, uint8_t* out,
                 size_t count) {
  const size_t done = CipherPairs<true>(schedule, rounds, in, out, count);
  if (done < count)
    EncryptHardware(schedule, rounds, in + 16 * done, out + 16 * done, count - done);
}

void DecryptWide(const uint32_t* schedule, size_t rounds, const uint8_t* in, uint8_t* out,
                 size_t count) {
  const size_t done = CipherPairs<false>(schedule, rounds, in, out, count);
  if (done < count)
    DecryptHardware(schedule, rounds, in + 16 * done, out + 16 * done, count - done);
}

size_t CounterXorWide(const uint32_t* schedule, size_t rounds, uint8_t* counter, const uint8_t* in,
                      uint8_t* out, size_t count) {
  return CounterPairs(schedule, rounds, counter, in, out, count);
}

void GhashWide(FieldElement& state, const FieldElement* powers, const uint8_t* blocks,
               size_t count) {
  const size_t done = AbsorbGroups(state, powers, blocks, count);
  if (done < count) GhashHardware(state, powers, blocks + 16 * done, count - done);
}

}  // namespace vellumark::aes

#endif
