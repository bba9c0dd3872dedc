/*
 * Turns the blocks of keystream from Generate into a cipher for input of any length: Apply spends
 * what an earlier call left in block_, hands whole blocks to XorBlocks and keeps the unspent end
 * of a partial block for the next call.
 */
#include <algorithm>

#include "crypto/cipher/cipher_interface.h"
#include "crypto/xor.h"

namespace vellumark {

void Keystream::Apply(ByteSpan in, uint8_t* out) {
  const MutableByteSpan block = block_.mutable_bytes();
  while (!in.empty()) {
    size_t size = 0;
    // With blocks of 16 and nothing left over, 40 bytes go as two whole blocks, then 8 bytes from
    // block_, which leaves unused_ at 8.
    if (unused_ == 0 && in.size() >= block.size()) {
      const size_t count = in.size() / block.size();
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
  // Two passes, so in batches that the second finds in the cache.
  const size_t batch = std::max<size_t>(kCipherBatchSize / block_.size(), 1);
  for (size_t done = 0; done < count; done += batch) {
    const size_t blocks = std::min(batch, count - done);
    const size_t offset = done * block_.size();
    // The keystream lands in `out` before `in` is read, so the two must not overlap.
    Generate(out + offset, blocks);
    Xor(in + offset, out + offset, out + offset, blocks * block_.size());
  }
}

Status Keystream::Process(ByteSpan in, StringBase& out, bool /*final*/) {
  Apply(in, out.Extend(in.size()).data());
  return Status::Ok();
}

}  // namespace vellumark
