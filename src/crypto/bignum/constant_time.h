#pragma once

#include <cstdint>

namespace vellumark {

// Conditions on secrets, as masks of all ones or all zeros, so that nothing branches on them.

inline uint64_t MaskIfZero(uint64_t value) {
  uint64_t mask = ((value | -value) >> 63) - 1;
  // Keeps the optimiser from seeing that there are only two values, and making a branch of it.
  __asm__("" : "+r"(mask));
  return mask;
}

inline uint64_t SelectByMask(uint64_t mask, uint64_t if_set, uint64_t otherwise) {
  return (if_set & mask) | (otherwise & ~mask);
}

}  // namespace vellumark
