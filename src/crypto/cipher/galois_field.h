#pragma once

#include <cstdint>

namespace vellumark {

/// The product in GF(2^8) modulo `polynomial`, which includes its x^8 term.
constexpr uint8_t GfMultiply(unsigned a, unsigned b, unsigned polynomial) {
  unsigned product = 0;
  for (int bit = 0; bit < 8; ++bit) {
    product ^= a * (b >> bit & 1);
    a = a << 1 ^ polynomial * (a >> 7);
  }
  return static_cast<uint8_t>(product);
}

/// Byte `index` of a word, 0 being the least significant.
constexpr uint8_t ByteOf(uint32_t word, unsigned index) {
  return static_cast<uint8_t>(word >> 8 * index);
}

}  // namespace vellumark
