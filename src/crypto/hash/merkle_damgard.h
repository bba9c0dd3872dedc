#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>

#include "crypto/block_buffer.h"

namespace vellumark {

/// The buffering and padding that MD4, MD5, RIPEMD-160, SHA-1 and SHA-2 share. `Function` gives the
/// word type, the byte order, the initial words and the compression of a block of 16 words.
template <typename Function>
class MerkleDamgard {
  using Word = typename Function::Word;

 public:
  static constexpr size_t kBlockSize = 16 * sizeof(Word);

  void Update(std::string_view data) {
    length_ += data.size();
    buffer_.Feed(AsBytes(data), [this](const uint8_t* blocks, size_t count) {
      Function::Transform(state_.data(), blocks, count);
    });
  }

  /// Fills `digest` with the leading bytes of the final state. The object is then spent.
  void Final(MutableByteSpan digest) {
    const size_t used = buffer_.size();
    uint8_t* block = buffer_.TakePadded();
    block[used] = 0x80;
    if (used >= kBlockSize - 2 * sizeof(Word)) {
      Function::Transform(state_.data(), block, 1);
      std::fill_n(block, kBlockSize, 0);
    }
    Store(block + kBlockSize - 8, length_ * 8);
    Function::Transform(state_.data(), block, 1);

    for (size_t i = 0; i < state_.size(); ++i) Store(block + i * sizeof(Word), state_[i]);
    std::copy_n(block, digest.size(), digest.begin());
  }

 private:
  template <typename T>
  static void Store(uint8_t* to, T value) {
    Function::kByteOrder == std::endian::big ? StoreBe(to, value) : StoreLe(to, value);
  }

  WipedArray<Word, Function::kInitial.size()> state_ = Function::kInitial;
  BlockBuffer<kBlockSize> buffer_;
  uint64_t length_ = 0;
};

}  // namespace vellumark
