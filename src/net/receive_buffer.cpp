#include "net/receive_buffer.h"

#include <cstring>

namespace vellumark {

void ReceiveBuffer::SetCapacity(size_t capacity) {
  data_.Clear();
  data_.Resize(capacity + 1);
  capacity_ = capacity;
  start_ = end_ = 0;
}

void ReceiveBuffer::SetEol(std::string_view eol) { eol_.Assign(eol); }

void ReceiveBuffer::Compact() {
  if (start_ == 0) return;
  std::memmove(data_.data(), data_.data() + start_, count());
  end_ -= start_;
  start_ = 0;
}

bool ReceiveBuffer::Append(std::string_view data) {
  if (data.size() > free()) return false;
  if (data.size() > capacity_ - end_) Compact();
  if (!data.empty()) std::memcpy(data_.data() + end_, data.data(), data.size());
  end_ += data.size();
  return true;
}

std::span<char> ReceiveBuffer::GetWritable() {
  Compact();
  return {data_.data() + end_, capacity_ - end_};
}

bool ReceiveBuffer::NextLine(std::string_view& line) {
  const std::string_view bytes = held();
  if (bytes.empty()) return false;
  size_t length = std::string_view::npos;
  size_t skip = 0;
  if (any_line_break_) {
    length = bytes.find_first_of("\r\n");
    if (length != std::string_view::npos) {
      skip = 1;
      if (bytes[length] == '\r') {
        // A CR at the end of what is held may yet be followed by its LF.
        if (length + 1 == bytes.size()) return false;
        if (bytes[length + 1] == '\n') skip = 2;
      }
    }
  } else if (!eol_.empty()) {
    length = bytes.find(eol_.view());
    skip = eol_.size();
  } else {
    length = bytes.size();
  }
  if (length == std::string_view::npos) return false;
  line = bytes.substr(0, length);
  start_ += length + skip;
  if (start_ == end_) start_ = end_ = 0;
  return true;
}

bool ReceiveBuffer::TakeChunk(size_t count, std::string_view& chunk) {
  if (empty()) return false;
  if (count == 0 || count > this->count()) count = this->count();
  chunk = held().substr(0, count);
  start_ += count;
  if (start_ == end_) start_ = end_ = 0;
  return true;
}

void ReceiveBuffer::Reset() {
  data_.Clear();
  capacity_ = start_ = end_ = 0;
}

}  // namespace vellumark
