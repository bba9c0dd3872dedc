// SHA-1 and SHA-256 on the SHA extensions of x86-64.

#include "crypto/hash/internal/sha_kernels.h"
#include "platform/cpu_features.h"

#ifdef VM_X86_KERNELS

#include <immintrin.h>

namespace vellumark::sha {
namespace {

__m128i Load(const void* from) { return _mm_loadu_si128(static_cast<const __m128i*>(from)); }
void Store(void* to, __m128i value) { _mm_storeu_si128(static_cast<__m128i*>(to), value); }

/// Twenty rounds, four at a time. The instruction takes the stage only as a constant.
template <int kStage>
[[gnu::target("sha,sse4.1"), gnu::always_inline]] inline void Sha1Stage(__m128i (&w)[4],
                                                                        __m128i& abcd,
                                                                        __m128i& previous) {
#pragma GCC unroll 5
  for (int i = 5 * kStage; i < 5 * kStage + 5; ++i) {
    __m128i& words = w[i % 4];
    if (i >= 4) {
      words = _mm_xor_si128(_mm_sha1msg1_epu32(words, w[(i + 1) % 4]), w[(i + 2) % 4]);
      words = _mm_sha1msg2_epu32(words, w[(i + 3) % 4]);
    }
    // At first `previous` is e itself; later e follows from the a of four rounds ago.
    const __m128i e =
        i == 0 ? _mm_add_epi32(previous, words) : _mm_sha1nexte_epu32(previous, words);
    previous = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, kStage);
  }
}

}  // namespace

[[gnu::target("sha,sse4.1")]] void Sha1Hardware(uint32_t* state, const uint8_t* blocks,
                                                size_t count) {
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607, 0x08090a0b0c0d0e0f);
  __m128i abcd = _mm_shuffle_epi32(Load(state), 0x1B);
  __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count > 0; --count, blocks += 64) {
    __m128i w[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) w[i] = _mm_shuffle_epi8(Load(blocks + 16 * i), reverse);
    const __m128i abcd_before = abcd;
    __m128i previous = e;
    Sha1Stage<0>(w, abcd, previous);
    Sha1Stage<1>(w, abcd, previous);
    Sha1Stage<2>(w, abcd, previous);
    Sha1Stage<3>(w, abcd, previous);
    e = _mm_sha1nexte_epu32(previous, e);
    abcd = _mm_add_epi32(abcd, abcd_before);
  }
  Store(state, _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}

[[gnu::target("sha,sse4.1")]] void Sha256Hardware(uint32_t* state, const uint8_t* blocks,
                                                  size_t count) {
  const __m128i swap_words = _mm_set_epi64x(0x0c0d0e0f08090a0b, 0x0405060700010203);
  // The names list the lanes from the highest down.
  __m128i abcd = _mm_shuffle_epi32(Load(state), 0x1B);
  __m128i efgh = _mm_shuffle_epi32(Load(state + 4), 0x1B);
  __m128i abef = _mm_unpackhi_epi64(efgh, abcd);
  __m128i cdgh = _mm_unpacklo_epi64(efgh, abcd);
  for (; count > 0; --count, blocks += 64) {
    const __m128i abef_before = abef, cdgh_before = cdgh;
    __m128i w[4] = {};
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
      __m128i& words = w[i % 4];
      if (i < 4) {
        words = _mm_shuffle_epi8(Load(blocks + 16 * i), swap_words);
      } else {
        words = _mm_sha256msg1_epu32(words, w[(i + 1) % 4]);
        words = _mm_add_epi32(words, _mm_alignr_epi8(w[(i + 3) % 4], w[(i + 2) % 4], 4));
        words = _mm_sha256msg2_epu32(words, w[(i + 3) % 4]);
      }
      const __m128i input = _mm_add_epi32(words, Load(&kSha256Constants[4 * i]));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, input);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(input, 0x0E));
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  abcd = _mm_unpackhi_epi64(cdgh, abef);
  efgh = _mm_unpacklo_epi64(cdgh, abef);
  Store(state, _mm_shuffle_epi32(abcd, 0x1B));
  Store(state + 4, _mm_shuffle_epi32(efgh, 0x1B));
}

}  // namespace vellumark::sha

#endif
