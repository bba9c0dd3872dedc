/*
 * Fills a buffer from getrandom, unless a test has stored a function in `replacement`, whose
 * answer is then final.
 */
#include "platform/entropy.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>

namespace vellumark::platform {
namespace {

std::atomic<EntropyFunction> replacement{nullptr};

}  // namespace

bool GetEntropy(std::span<uint8_t> out) {
  if (const EntropyFunction function = replacement.load()) return function(out);
  while (!out.empty()) {
    const ssize_t count = getrandom(out.data(), out.size(), 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    // getrandom may give less than asked: 300 bytes wanted and 256 given leave 44 for the next
    // pass.
    out = out.subspan(static_cast<size_t>(count));
  }
  return true;
}

void SetEntropyFunctionForTesting(EntropyFunction function) { replacement = function; }

}  // namespace vellumark::platform
