// The search for bytes that are not plain on SSE2, which every x86-64 processor has.

#include "pdf/parser/plain_bytes.h"
#include "platform/cpu_features.h"

#ifdef VM_X86_KERNELS

#include <emmintrin.h>

namespace vellumark::plain_bytes {
namespace {

__m128i Each(char c) { return _mm_set1_epi8(c); }

/// A bit a byte, set where it is not plain: the bytes of kRefused, '<', '>' and '/' by
/// comparison, and those from 0x80 on by their top bit, which the mask takes as it is. '(' and
/// ')', like '<' and '>', differ in one bit, which is set before comparing.
[[gnu::always_inline]] inline uint64_t NotPlain(const uint8_t* from) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i parentheses = _mm_cmpeq_epi8(_mm_or_si128(bytes, Each('(' ^ ')')), Each(')'));
  const __m128i angles = _mm_cmpeq_epi8(_mm_or_si128(bytes, Each('<' ^ '>')), Each('>'));
  const __m128i braces =
      _mm_or_si128(_mm_cmpeq_epi8(bytes, Each('{')), _mm_cmpeq_epi8(bytes, Each('}')));
  const __m128i marks =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, Each('%')), _mm_cmpeq_epi8(bytes, Each('#'))),
                   _mm_cmpeq_epi8(bytes, Each('/')));
  const __m128i found =
      _mm_or_si128(_mm_or_si128(parentheses, angles), _mm_or_si128(braces, marks));
  return static_cast<uint16_t>(_mm_movemask_epi8(_mm_or_si128(found, bytes)));
}

}  // namespace

uint64_t NotPlainBlock(const uint8_t* bytes) {
  static_assert(kBlockSize == 64);
  return NotPlain(bytes) | NotPlain(bytes + 16) << 16 | NotPlain(bytes + 32) << 32 |
         NotPlain(bytes + 48) << 48;
}

}  // namespace vellumark::plain_bytes

#endif  // VM_X86_KERNELS
