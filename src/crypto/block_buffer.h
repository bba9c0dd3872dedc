#pragma once

#include <algorithm>

#include "core/bytes.h"
#include "crypto/wiped.h"

namespace vellumark {

/// Cuts a message that arrives in pieces into blocks of N bytes. Only an unfinished block is
/// copied.
template <size_t N>
class BlockBuffer {
 public:
  /// Calls `consume(blocks, count)` for the blocks that `data` completes.
  template <typename Consume>
  void Feed(ByteSpan data, Consume consume) {
    if (size_ > 0) {
      const size_t taken = std::min(N - size_, data.size());
      Keep(data.first(taken));
      if (size_ < N) return;
      data = data.subspan(taken);
      consume(block_.data(), size_t{1});
      size_ = 0;
    }
    if (data.size() >= N) consume(data.data(), data.size() / N);
    Keep(data.last(data.size() % N));
  }

  /// The count of waiting bytes, always below N.
  size_t size() const { return size_; }

  /// Hands out the waiting bytes, filled up with zeros to a block, and forgets them.
  uint8_t* TakePadded() {
    std::fill(block_.begin() + size_, block_.end(), 0);
    size_ = 0;
    return block_.data();
  }

 private:
  void Keep(ByteSpan data) {
    std::copy(data.begin(), data.end(), block_.begin() + size_);
    size_ += data.size();
  }

  WipedArray<uint8_t, N> block_;
  size_t size_ = 0;
};

}  // namespace vellumark
