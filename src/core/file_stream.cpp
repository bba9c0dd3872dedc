/*
 * Forwards each call to the file if there is one, else to the stream. After Close both pointers
 * are null: reads and writes then fail, while Seek and GetSize give 0.
 */
#include "core/file_stream.h"

#include <utility>

namespace vellumark {

Status FileStream::Read(std::span<char> buffer) {
  if (file_) return file_->ReadExact(buffer);
  if (stream_ && stream_->ReadExact(buffer).ok()) return Status::Ok();
  Close().Ignore();
  return error::kShortRead;
}

Status FileStream::Write(std::string_view data) {
  if (file_) return file_->Write(data);
  return stream_ ? stream_->WriteAll(data) : error::kWriteFailed;
}

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
  if (file_) return file_->Seek(offset, origin);
  return stream_ ? stream_->Seek(offset, origin) : 0;
}

int64_t FileStream::GetSize() {
  if (file_) return file_->GetSize();
  return stream_ ? stream_->GetSize() : 0;
}

Status FileStream::Close() {
  // close_stream_ has no say over a file, which is closed in any case.
  if (file_) return std::exchange(file_, nullptr)->Close();
  const Status closed = stream_ && close_stream_ ? stream_->Close() : Status::Ok();
  stream_ = nullptr;
  return closed;
}

}  // namespace vellumark
