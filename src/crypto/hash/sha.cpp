/*
 * Compresses blocks for SHA-1 and for the 32-bit and 64-bit kinds of SHA-2. A Transform hands the
 * whole run of blocks to a CPU kernel if the processor has the feature for it, and otherwise loops
 * over the portable block functions. Those keep the message schedule in a ring of 16 words and add
 * the working words to the state at the end of the block.
 */
#include "crypto/hash/sha.h"

#include "crypto/hash/internal/sha_kernels.h"
#include "platform/cpu_features.h"

namespace vellumark {
namespace {

/// The rotations of the four sigma functions; the last number of a small sigma is a shift.
struct Sigmas {
  int big0[3], big1[3], small0[3], small1[3];
};

constexpr Sigmas kSha256Sigmas = {{2, 13, 22}, {6, 11, 25}, {7, 18, 3}, {17, 19, 10}};
constexpr Sigmas kSha512Sigmas = {{28, 34, 39}, {14, 18, 41}, {1, 8, 7}, {19, 61, 6}};

// The rotations add up from the inside out: {2, 13, 22} gives steps of 9, 11 and 2, so the copies
// of x end up rotated by 22, 13 and 2.
template <typename Word>
[[gnu::always_inline]] inline Word BigSigma(Word x, const int (&by)[3]) {
  // Nested, so that no copy of x is needed for each rotation.
  return std::rotr(x ^ std::rotr(x ^ std::rotr(x, by[2] - by[1]), by[1] - by[0]), by[0]);
}

template <typename Word>
[[gnu::always_inline]] inline Word SmallSigma(Word x, const int (&by)[3]) {
  return std::rotr(x ^ std::rotr(x, by[1] - by[0]), by[0]) ^ (x >> by[2]);
}

template <const Sigmas& kSigmas, typename Word, size_t kRounds>
void Sha2Block(Word* state, const uint8_t* block, const std::array<Word, kRounds>& constants) {
  Word w[16];
  for (size_t i = 0; i < 16; ++i) w[i] = LoadBe<Word>(block + i * sizeof(Word));
  Word a = state[0], b = state[1], c = state[2], d = state[3];
  Word e = state[4], f = state[5], g = state[6], h = state[7];
#pragma GCC unroll 80
  for (size_t i = 0; i < kRounds; ++i) {
    if (i >= 16) {
      // The slot still holds the word of 16 steps back; slots i + 1, i + 9 and i + 14 hold those
      // of 15, 7 and 2 steps back.
      w[i % 16] += SmallSigma(w[(i + 1) % 16], kSigmas.small0) + w[(i + 9) % 16] +
                   SmallSigma(w[(i + 14) % 16], kSigmas.small1);
    }
    // The term with e, f and g picks f where e is 1 and g where it is 0; the one in t2 is the
    // majority of a, b and c.
    const Word t1 = h + constants[i] + w[i % 16] + (g ^ (e & (f ^ g))) + BigSigma(e, kSigmas.big1);
    const Word t2 = BigSigma(a, kSigmas.big0) + (b ^ ((a ^ b) & (b ^ c)));
    // e needs the old d, so it is set before d is overwritten.
    h = g, g = f, f = e, e = d + t1;
    d = c, c = b, b = a, a = t1 + t2;
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

void Sha1Block(uint32_t* state, const uint8_t* block) {
  uint32_t w[16];
  for (size_t i = 0; i < 16; ++i) w[i] = LoadBe<uint32_t>(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
#pragma GCC unroll 80
  for (size_t i = 0; i < 80; ++i) {
    if (i >= 16) {
      w[i % 16] = std::rotl(w[(i + 13) % 16] ^ w[(i + 8) % 16] ^ w[(i + 2) % 16] ^ w[i % 16], 1);
    }
    // Steps 20 to 39 and 60 to 79 keep this parity. The first 20 pick c or d by the bits of b, and
    // steps 40 to 59 take the majority.
    uint32_t mixed = b ^ c ^ d;
    if (i / 20 == 0) mixed = d ^ (b & (c ^ d));
    if (i / 20 == 2) mixed = (b & c) | (d & (b | c));
    const uint32_t next = std::rotl(a, 5) + mixed + e + sha::kSha1Constants[i / 20] + w[i % 16];
    e = d, d = c, c = std::rotl(b, 30), b = a, a = next;
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
}

}  // namespace

void Sha1Function::Transform(Word* state, const uint8_t* blocks, size_t count) {
  // Where the constant is false the call is discarded, so it must still compile but needs no
  // kernel to link against.
  if constexpr (platform::kHasCpuKernels) {
    if (platform::GetCpuFeatures().sha1) return sha::Sha1Hardware(state, blocks, count);
  }
  for (; count > 0; --count, blocks += 64) Sha1Block(state, blocks);
}

void Sha256Function::Transform(Word* state, const uint8_t* blocks, size_t count) {
  if constexpr (platform::kHasCpuKernels) {
    if (platform::GetCpuFeatures().sha256) return sha::Sha256Hardware(state, blocks, count);
  }
  for (; count > 0; --count, blocks += 64)
    Sha2Block<kSha256Sigmas>(state, blocks, sha::kSha256Constants);
}

void Sha512Function::Transform(Word* state, const uint8_t* blocks, size_t count) {
#ifdef VM_X86_KERNELS
  // Dropped by the preprocessor, so the kernel need not even be declared where the macro is unset.
  if (platform::GetCpuFeatures().avx2) return sha::Sha512Vector(state, blocks, count);
#endif
  for (; count > 0; --count, blocks += 128)
    Sha2Block<kSha512Sigmas>(state, blocks, sha::kSha512Constants);
}

}  // namespace vellumark
