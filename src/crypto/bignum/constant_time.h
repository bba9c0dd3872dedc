#pragma once

#include <cstdint>

namespace vellumark {

// Conditions on secrets, as masks of all ones or all zeros, so that nothing branches on them.

/// The value unchanged, through an empty asm that the optimiser cannot see into, so that it knows
/// nothing of the value afterwards: neither that it has only two values (and could make a branch of
/// a select on it) nor how it was computed (and could make a branch of a comparison on it).
[[gnu::always_inline]] inline uint64_t ValueBarrier(uint64_t value) {
  __asm__("" : "+r"(value));
  return value;
}

/// The same for a double word, half by half.
[[gnu::always_inline]] inline unsigned __int128 ValueBarrier(unsigned __int128 value) {
  auto low = static_cast<uint64_t>(value);
  auto high = static_cast<uint64_t>(value >> 64);
  __asm__("" : "+r"(low), "+r"(high));
  return static_cast<unsigned __int128>(high) << 64 | low;
}

inline uint64_t MaskIfZero(uint64_t value) {
  uint64_t mask = ((value | -value) >> 63) - 1;
  // Keeps the optimiser from seeing that there are only two values, and making a branch of it.
  __asm__("" : "+r"(mask));
  return mask;
}

inline uint64_t SelectByMask(uint64_t mask, uint64_t if_set, uint64_t otherwise) {
  mask = ValueBarrier(mask);
  return (if_set & mask) | (otherwise & ~mask);
}

}  // namespace vellumark
