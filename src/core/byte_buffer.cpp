#include "core/byte_buffer.h"

#include <algorithm>

namespace vellumark {

void ByteBuffer::ReplaceAll(std::string_view find, std::string_view replacement, size_t start) {
  if (start >= size()) return;
  ByteString tail = view().substr(start);
  tail.ReplaceAll(find, replacement);
  bytes_ = Concat(view().substr(0, start), tail);
}

void ByteBuffer::EnsureCapacity(size_t extra) {
  const size_t needed = bytes_.size() + extra;
  if (needed > bytes_.capacity()) bytes_.Reserve(needed + needed / 4);
}

void ByteBuffer::RemoveRange(size_t start, size_t end) {
  end = std::min(end, size());
  if (start < end) bytes_.EraseRange(start, end - start).Ignore();
}

void ByteBuffer::Truncate(size_t size) {
  if (size < bytes_.size()) bytes_.Resize(size);
}

uint32_t ByteBuffer::GetUInt32BE(size_t offset) const {
  char word[4] = {};
  if (offset < size()) view().copy(word, sizeof word, offset);
  return LoadBe<uint32_t>(word);
}

void ByteBuffer::PutUInt32BE(size_t offset, uint32_t value) {
  char word[4];
  StoreBe(word, value);
  if (offset < size()) std::string_view(word, sizeof word).copy(&bytes_[offset], size() - offset);
}

void ByteBuffer::Reset() {
  bytes_.Clear();
  bytes_.Reserve(reset_size_);
}

void ByteBuffer::SetResetSize(size_t size) {
  reset_size_ = size;
  Reset();
}

}  // namespace vellumark
