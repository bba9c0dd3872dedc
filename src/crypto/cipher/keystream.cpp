#include <algorithm>

#include "crypto/cipher/cipher_interface.h"
#include "crypto/xor.h"

namespace vellumark {

void Keystream::Apply(ByteSpan in, uint8_t* out) {
  const MutableByteSpan block = block_.mutable_bytes();
  while (!in.empty()) {
    size_t size = 0;
    if (unused_ == 0 && in.size() >= block.size()) {
      const size_t count =
          std::max<size_t>(std::min(in.size(), kCipherBatchSize) / block.size(), 1);
      size = count * block.size();
      XorBlocks(in.data(), out, count);
    } else {
      if (unused_ == 0) {
        Generate(block.data(), 1);
        unused_ = block.size();
      }
      size = std::min(in.size(), unused_);
      Xor(in.data(), block.last(unused_).data(), out, size);
      unused_ -= size;
    }
    in = in.subspan(size);
    out += size;
  }
}

void Keystream::XorBlocks(const uint8_t* in, uint8_t* out, size_t count) {
  Generate(out, count);
  Xor(in, out, out, count * block_.size());
}

Status Keystream::Process(ByteSpan in, StringBase& out, bool /*final*/) {
  Apply(in, out.Extend(in.size()).data());
  return Status::Ok();
}

}  // namespace vellumark
