// The masked read of a table entry on the 256-bit vectors of AVX2.

#include "crypto/ec/internal/table_kernels.h"

#ifdef VM_X86_KERNELS

#include <immintrin.h>

namespace vellumark::ec {
namespace {

/// ORs the entry at `entry`, ANDed with `mask`, into `sum`.
template <size_t kVectors>
[[gnu::target("avx2"), gnu::always_inline]] inline void AddMasked(__m256i (&sum)[kVectors],
                                                                  const uint64_t* entry,
                                                                  __m256i mask) {
#pragma GCC unroll 3
  for (size_t v = 0; v < kVectors; ++v) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entry + 4 * v));
    sum[v] = _mm256_or_si256(sum[v], _mm256_and_si256(words, mask));
  }
}

/// Every entry is loaded and ANDed with a mask that is all ones for the wanted one alone; two
/// sums of the masked entries, of the even and of the odd ones, halve the chain of ORs.
template <size_t kWords>
[[gnu::target("avx2")]] void Select(const uint64_t* table, size_t count, uint64_t index,
                                    uint64_t* out) {
  constexpr size_t kVectors = kWords / 4;
  __m256i even[kVectors], odd[kVectors];
  for (size_t v = 0; v < kVectors; ++v) even[v] = odd[v] = _mm256_setzero_si256();
  const __m256i wanted = _mm256_set1_epi64x(static_cast<long long>(index));
  const __m256i two = _mm256_set1_epi64x(2);
  // The numbers of entries i and i + 1, counted from 1.
  __m256i number = _mm256_set1_epi64x(1);
  __m256i next = _mm256_set1_epi64x(2);
  size_t i = 0;
  for (; i + 1 < count; i += 2) {
    AddMasked(even, table + kWords * i, _mm256_cmpeq_epi64(number, wanted));
    AddMasked(odd, table + kWords * (i + 1), _mm256_cmpeq_epi64(next, wanted));
    number = _mm256_add_epi64(number, two);
    next = _mm256_add_epi64(next, two);
  }
  if (i < count) AddMasked(even, table + kWords * i, _mm256_cmpeq_epi64(number, wanted));
  for (size_t v = 0; v < kVectors; ++v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * v), _mm256_or_si256(even[v], odd[v]));
  }
}

}  // namespace

void SelectEntryAvx2(const uint64_t* table, size_t count, size_t words, uint64_t index,
                     uint64_t* out) {
  if (words == 8) return Select<8>(table, count, index, out);
  Select<12>(table, count, index, out);
}

}  // namespace vellumark::ec

#endif
