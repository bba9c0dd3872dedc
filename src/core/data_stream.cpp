#include "core/data_stream.h"

#include <algorithm>

namespace vellumark {

Status DataStream::ReadExact(std::span<char> buffer) {
  while (!buffer.empty()) {
    const int64_t count = Read(buffer);
    if (count <= 0 || count > std::ssize(buffer)) return error::kShortRead;
    buffer = buffer.subspan(count);
  }
  return Status::Ok();
}

Status DataStream::ReadAll(StringBase& out) {
  ByteString block(64 * 1024, '\0');
  while (const int64_t count = Read(block)) {
    if (count < 0 || count > std::ssize(block)) return error::kReadFailed;
    out.Append(block.view().substr(0, count));
  }
  return Status::Ok();
}

Status DataStream::WriteAll(std::string_view data) {
  while (!data.empty()) {
    const int64_t count = Write(data);
    if (count <= 0 || count > std::ssize(data)) return error::kWriteFailed;
    data.remove_prefix(count);
  }
  return Status::Ok();
}

int64_t MemoryStream::Read(std::span<char> buffer) {
  const size_t count = data_.view().copy(buffer.data(), buffer.size(), position_);
  position_ += count;
  return static_cast<int64_t>(count);
}

int64_t MemoryStream::Write(std::string_view data) {
  const size_t overwritten = std::min(data.size(), data_.size() - position_);
  data_.Append(data.substr(overwritten));
  data.copy(data_.data() + position_, overwritten);
  position_ += data.size();
  return std::ssize(data);
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  // Unsigned, so that a position before the start or an overflow lands beyond the end.
  auto position = static_cast<uint64_t>(offset);
  if (origin == SeekOrigin::kCurrent) position += position_;
  if (origin == SeekOrigin::kEnd) position = data_.size() - position;
  if (position > data_.size()) return -1;
  position_ = position;
  return static_cast<int64_t>(position_);
}

ByteString MemoryStream::TakeData() {
  position_ = 0;
  return std::move(data_);
}

}  // namespace vellumark
