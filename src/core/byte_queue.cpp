#include "core/byte_queue.h"

namespace vellumark {

void ByteQueue::Consume(size_t count) {
  constexpr size_t kCompactAfter = 320 * 1024;
  if (count >= size()) {
    bytes_.Resize(0);
    offset_ = 0;
    return;
  }
  offset_ += count;
  // Moving no more than was consumed keeps the draining of a long queue linear.
  if (offset_ > kCompactAfter && offset_ >= size()) {
    bytes_.RemoveFirst(offset_);
    offset_ = 0;
  }
}

int ByteQueue::Find(std::string_view pattern, size_t start) const {
  const int position = start < size() ? bytes_.IndexOf(pattern, offset_ + start) : -1;
  return position < 0 ? -1 : position - static_cast<int>(offset_);
}

void ByteQueue::Clear() {
  bytes_.Clear();
  offset_ = 0;
}

}  // namespace vellumark
