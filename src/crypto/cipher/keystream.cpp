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
      Generate(out, count);
      Xor(in.data(), out, out, size);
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

Status Keystream::Process(ByteSpan in, StringBase& out, bool /*final*/) {
  Apply(in, out.Extend(in.size()).data());
  return Status::Ok();
}

}  // namespace vellumark
