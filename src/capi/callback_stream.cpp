#include "capi/callback_stream.h"

#include <algorithm>

#include "core/errors.h"

namespace vellumark {

bool CallbackStream::Call(int operation, void* first, void* second, int& length) {
  int id = id_;
  void* slots[] = {&id, first, second};
  int lengths[] = {0, length, 0};
  const bool done = host_.function && host_(operation, 0, slots, lengths) == 0;
  length = lengths[1];
  return done;
}

int64_t CallbackStream::Transfer(int operation, const char* bytes, size_t size) {
  const int asked = static_cast<int>(std::min<size_t>(size, INT32_MAX));
  int count = asked;
  const bool done = Call(operation, const_cast<char*>(bytes), nullptr, count);
  return done && count >= 0 && count <= asked ? count : -1;
}

int64_t CallbackStream::Read(std::span<char> buffer) {
  return Transfer(VM_STREAM_READ, buffer.data(), buffer.size());
}

int64_t CallbackStream::Write(std::string_view data) {
  return Transfer(VM_STREAM_WRITE, data.data(), data.size());
}

int64_t CallbackStream::Seek(int64_t offset, SeekOrigin origin) {
  int whence = static_cast<int>(origin);
  int length = 0;
  return Call(VM_STREAM_SEEK, &offset, &whence, length) ? offset : -1;
}

int64_t CallbackStream::GetSize() {
  int64_t size = 0;
  int length = 0;
  return Call(VM_STREAM_SIZE, &size, nullptr, length) ? size : -1;
}

Status CallbackStream::Close() {
  int length = 0;
  // Without a callback there is nothing to close.
  const bool closed = !host_.function || Call(VM_STREAM_CLOSE, nullptr, nullptr, length);
  return closed ? Status::Ok() : error::kWriteFailed;
}

}  // namespace vellumark
