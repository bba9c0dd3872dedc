/*
 * Shuffles a 256-byte state under the key, then draws each output byte while swapping two entries,
 * so output depends on all bytes drawn before.
 */
#include "crypto/cipher/rc4.h"

#include <numeric>
#include <utility>

namespace vellumark {

Rc4::Rc4(std::string_view key) : Keystream(1) {
  std::iota(state_.begin(), state_.end(), 0);
  uint8_t j = 0;
  for (size_t i = 0, k = 0; i < state_.size(); ++i, k = k + 1 == key.size() ? 0 : k + 1) {
    j += state_[i] + ByteAt(key, k);
    std::swap(state_[i], state_[j]);
  }
}

void Rc4::Generate(uint8_t* out, size_t count) {
  uint8_t i = i_, j = j_;
  for (size_t k = 0; k < count; ++k) {
    const uint8_t a = state_[++i];
    const uint8_t b = state_[j += a];
    state_[i] = b, state_[j] = a;
    // The sum is an int: 200 + 100 gives 300 and must wrap to 44.
    out[k] = state_[(a + b) % 256];
  }
  i_ = i, j_ = j;
}

}  // namespace vellumark
