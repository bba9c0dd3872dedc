#include "core/buffered_file_stream.h"

#include <algorithm>

namespace vellumark {

Status BufferedFileStream::ReadAt(int64_t offset, std::span<char> buffer, size_t& count) {
  count = 0;
  if (file_.is_open() && file_.Seek(offset, SeekOrigin::kBegin) < 0) return error::kSeekFailed;
  return file_.Read(buffer, count);
}

Status BufferedFileStream::WriteAt(int64_t offset, std::string_view data) {
  cached_size_ = -1;
  if (file_.is_open() && file_.Seek(offset, SeekOrigin::kBegin) < 0) return error::kSeekFailed;
  return file_.Write(data);
}

Status BufferedFileStream::Read(std::span<char> buffer, size_t& count) {
  count = 0;
  VM_TRY(Flush());
  while (count < buffer.size()) {
    const std::span<char> rest = buffer.subspan(count);
    const int64_t offset = position_ - window_start_;
    size_t taken = 0;
    if (offset >= 0 && offset < std::ssize(window_)) {
      taken = window_.view().copy(rest.data(), rest.size(), offset);
    } else if (rest.size() >= kWindowSize) {
      VM_TRY(ReadAt(position_, rest, taken));
    } else {
      VM_TRY(FillWindow());
      taken = window_.view().copy(rest.data(), rest.size());
    }
    if (taken == 0) break;
    count += taken;
    position_ += static_cast<int64_t>(taken);
  }
  return Status::Ok();
}

Status BufferedFileStream::FillWindow() {
  window_.Reserve(kWindowSize);
  window_.Extend(kWindowSize - window_.size());
  window_start_ = position_;
  size_t count = 0;
  const Status status = ReadAt(position_, window_, count);
  window_.Resize(count);
  return status;
}

Status BufferedFileStream::Write(std::string_view data) {
  if (!file_.is_open()) return error::kFileNotOpen;
  if (data.empty()) return Status::Ok();
  if (window_.size() + data.size() > kWindowSize) VM_TRY(Flush());
  if (!writing_) {
    window_.Resize(0);
    window_start_ = position_;
  }
  if (data.size() > kWindowSize) {
    VM_TRY(WriteAt(position_, data));
  } else {
    window_.Reserve(kWindowSize);
    window_.Append(data);
    writing_ = true;
  }
  position_ += std::ssize(data);
  return Status::Ok();
}

int64_t BufferedFileStream::SeekTo(int64_t offset) {
  if (offset < 0 || (offset != position_ && !Flush().ok())) return -1;
  return position_ = offset;
}

int64_t BufferedFileStream::SeekFromEnd(int64_t delta) {
  const int64_t size = GetSize();
  return size < 0 ? -1 : SeekTo(size + delta);
}

int64_t BufferedFileStream::GetSize() {
  if (cached_size_ < 0) cached_size_ = file_.GetSize();
  return writing_ && cached_size_ >= 0 ? std::max(cached_size_, position_) : cached_size_;
}

Status BufferedFileStream::Truncate() {
  VM_TRY(Flush());
  window_.Resize(0);
  cached_size_ = -1;
  return file_.Truncate(position_);
}

// After a failure the bytes stay pending, so that every later flush fails too.
Status BufferedFileStream::Flush() {
  if (!writing_) return Status::Ok();
  if (!WriteAt(window_start_, window_).ok()) return error::kWriteFailed;
  writing_ = false;
  return Status::Ok();
}

Status BufferedFileStream::Reset() {
  const Status flushed = Flush();
  const Status closed = file_.Close();
  window_.Clear();
  window_start_ = position_ = 0;
  cached_size_ = -1;
  writing_ = false;
  return flushed.ok() ? closed : flushed;
}

}  // namespace vellumark
