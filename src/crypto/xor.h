#pragma once

#include "core/bytes.h"

namespace vellumark {

/// out = a XOR b. `out` may be either input, but must not overlap them otherwise.
inline void Xor(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t size) {
  using Chunk [[gnu::vector_size(16)]] = uint8_t;
  const size_t whole = size - size % sizeof(Chunk);
#pragma GCC unroll 4
  for (size_t i = 0; i < whole; i += sizeof(Chunk)) {
    Chunk x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    x ^= y;
    std::memcpy(out + i, &x, sizeof x);
  }
  for (size_t i = whole; i < size; ++i) out[i] = a[i] ^ b[i];
}

inline void XorInto(MutableByteSpan target, const uint8_t* other) {
  Xor(target.data(), other, target.data(), target.size());
}

}  // namespace vellumark
