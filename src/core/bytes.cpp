#include "core/bytes.h"

#include <atomic>

#include "core/declassify.h"

namespace vellumark {
namespace {

std::atomic<bool> wipe_flag{false};

}  // namespace

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  uint8_t difference = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    difference |= ByteAt(a, i) ^ ByteAt(b, i);
    // Hides the value from the optimiser, which could otherwise leave the loop early.
    __asm__("" : "+r"(difference));
  }
  // Whether they are equal is the answer, and the caller acts on it.
  return Declassified(difference) == 0;
}

void SecureZero(void* memory, size_t size) {
  if (size == 0) return;
  std::memset(memory, 0, size);
  __asm__ volatile("" : : "r"(memory) : "memory");
}

bool WipeFlag() { return wipe_flag.load(std::memory_order_relaxed); }

void SetWipeFlag(bool on) { wipe_flag.store(on, std::memory_order_relaxed); }

}  // namespace vellumark
