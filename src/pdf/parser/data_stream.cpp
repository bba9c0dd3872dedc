#include "pdf/parser/data_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vellumark {
namespace {

constexpr size_t kWindowSize = 16 * 1024;
/// What a window grows to while the reads move forward through the file.
constexpr size_t kLargeWindowSize = 256 * 1024;
constexpr size_t kCopyBlockSize = 256 * 1024;

std::span<char> SpanOf(StringBase& text) { return {text.data(), text.size()}; }

Status ReportShortRead(const PdfDataStream& stream) {
  return stream.SetError(error::kCannotReadPdfStream, "Cannot read PDF file stream.");
}

}  // namespace

void PdfDataStream::Start(Source source) {
  source_ = source;
  host_ = nullptr;
  file_ = {};
  memory_.Clear();
  view_ = {};
  position_ = source_position_ = 0;
  size_ = -1;
  window_ = {};
  window_block_.Clear();
}

void PdfDataStream::Open(DataStream& stream) {
  Start(Source::kHost);
  host_ = &stream;
  position_ = source_position_ = std::max<int64_t>(stream.Seek(0, SeekOrigin::kCurrent), 0);
}

Status PdfDataStream::OpenFile(std::string_view path, OpenMode mode) {
  Start(Source::kNone);
  VM_TRY(SetErrorText(mode == OpenMode::kRead
                          ? file_.OpenRead(path)
                          : file_.CreateOrOpen(path, mode == OpenMode::kCreate)));
  source_ = Source::kFile;
  return Status::Ok();
}

void PdfDataStream::OpenFile(FileHandle file) {
  Start(Source::kFile);
  file_ = std::move(file);
}

void PdfDataStream::OpenMemory(ByteString data) {
  Start(Source::kMemory);
  memory_ = std::move(data);
}

void PdfDataStream::OpenView(std::string_view data) {
  Start(Source::kView);
  view_ = data;
}

Status PdfDataStream::Close() {
  const Status file_closed = file_.Close();
  const int close_error = errno;
  Status status = file_closed;
  if (DataStream* host = std::exchange(host_, nullptr)) {
    const bool flushed = !written_to_host_ || host->Flush().ok();
    // A stream that was only read loses nothing when its close fails.
    const bool closed = host->Close().ok() || !written_to_host_;
    if (!flushed || !closed) status = error::kWriteFailed;
  }
  written_to_host_ = false;
  source_ = Source::kNone;
  size_ = -1;
  window_ = {};
  window_block_.Clear();
  if (!file_closed.ok()) {
    errno = close_error;
    return SetFileErrorText(file_closed);
  }
  return SetErrorText(status);
}

int64_t PdfDataStream::GetSize() {
  if (in_memory()) return static_cast<int64_t>(data().size());
  if (size_ < 0) size_ = host_ ? host_->GetSize() : file_.GetSize();
  return size_;
}

Status PdfDataStream::MoveSourceTo(int64_t offset) {
  if (offset == source_position_) return Status::Ok();
  const int64_t result =
      host_ ? host_->Seek(offset, SeekOrigin::kBegin) : file_.Seek(offset, SeekOrigin::kBegin);
  source_position_ = result < 0 ? -1 : offset;
  return SetErrorText(result < 0 ? error::kSeekFailed : Status::Ok());
}

Status PdfDataStream::Seek(int64_t offset) {
  if (offset < 0) return SetErrorText(error::kSeekFailed);
  if (!in_memory()) {
    // The host may have moved its stream since we last used it.
    source_position_ = -1;
    VM_TRY(MoveSourceTo(offset));
  }
  position_ = offset;
  return Status::Ok();
}

Status PdfDataStream::ReadSource(int64_t offset, std::span<char> buffer, size_t& count) {
  count = 0;
  VM_TRY(MoveSourceTo(offset));
  source_position_ = -1;
  if (!host_) VM_TRY(SetErrorText(file_.Read(buffer, count)));
  while (host_ && count < buffer.size()) {
    const int64_t read = host_->Read(buffer.subspan(count));
    if (read == 0) break;
    if (read < 0 || std::cmp_greater(read, buffer.size() - count)) {
      return SetErrorText(error::kReadFailed);
    }
    count += static_cast<size_t>(read);
  }
  source_position_ = offset + static_cast<int64_t>(count);
  return Status::Ok();
}

Status PdfDataStream::Peek(int64_t offset, std::string_view& out) {
  out = {};
  if (offset < 0) return SetErrorText(error::kSeekFailed);
  if (in_memory()) {
    if (offset < GetSize()) out = data().substr(static_cast<size_t>(offset));
    return Status::Ok();
  }
  if (offset < window_start_ || std::cmp_greater_equal(offset - window_start_, window_.size())) {
    // A host's stream need not be able to seek beyond its end.
    if (const int64_t size = GetSize(); size >= 0 && offset >= size) return Status::Ok();
    size_t count = 0;
    // Reads that go on just past the window, as a walk over objects that lie in order does, get
    // ever larger windows: a read of the source for many objects, not one each.
    const bool onward =
        !window_.empty() && offset > window_start_ &&
        offset - window_start_ <= static_cast<int64_t>(window_.size() + kWindowSize);
    const size_t wanted =
        onward ? std::clamp(2 * window_.size(), kWindowSize, kLargeWindowSize) : kWindowSize;
    window_ = {};
    window_block_.Reserve(wanted);
    const std::span<char> room = window_block_.For(offset, wanted);
    window_start_ = offset;
    const Status status = ReadSource(offset, room, count);
    window_ = {room.data(), count};
    VM_TRY(status);
  }
  out = window_.substr(static_cast<size_t>(offset - window_start_));
  return Status::Ok();
}

Status PdfDataStream::ReadFrom(int64_t offset, std::span<char> buffer, size_t& count) {
  if (!in_memory() && buffer.size() >= kWindowSize) return ReadSource(offset, buffer, count);
  for (count = 0; count < buffer.size();) {
    std::string_view bytes;
    VM_TRY(Peek(offset + static_cast<int64_t>(count), bytes));
    if (bytes.empty()) break;
    count += bytes.copy(buffer.data() + count, buffer.size() - count);
  }
  return Status::Ok();
}

Status PdfDataStream::Read(std::span<char> buffer, size_t& count) {
  VM_TRY(ReadFrom(position_, buffer, count));
  position_ += static_cast<int64_t>(count);
  return Status::Ok();
}

Status PdfDataStream::ReadExact(std::span<char> buffer) {
  size_t count = 0;
  VM_TRY(Read(buffer, count));
  return count == buffer.size() ? Status::Ok() : ReportShortRead(*this);
}

Status PdfDataStream::ReadAt(int64_t offset, int64_t count, StringBase& out) {
  out.Resize(0);
  return AppendAt(offset, count, out);
}

Status PdfDataStream::AppendAt(int64_t offset, int64_t count, StringBase& out) {
  if (offset < 0 || count < 0 || offset > GetSize() || count > GetSize() - offset) {
    return ReportShortRead(*this);
  }
  // The bytes are read straight into place, without being cleared first.
  const size_t start = out.size();
  out.Reserve(start + static_cast<size_t>(count));
  out.Extend(static_cast<size_t>(count));
  size_t read = 0;
  const Status status = ReadFrom(offset, SpanOf(out).subspan(start), read);
  out.Resize(start + read);
  VM_TRY(status);
  return std::cmp_equal(read, count) ? Status::Ok() : ReportShortRead(*this);
}

Status PdfDataStream::ReadAt(int64_t offset, std::span<char> buffer) {
  const auto count = static_cast<int64_t>(buffer.size());
  if (offset < 0 || offset > GetSize() || count > GetSize() - offset) return ReportShortRead(*this);
  size_t read = 0;
  VM_TRY(ReadFrom(offset, buffer, read));
  return read == buffer.size() ? Status::Ok() : ReportShortRead(*this);
}

Status PdfDataStream::Write(std::string_view data) {
  if (data.empty()) return Status::Ok();
  if (source_ == Source::kMemory) {
    const auto start = static_cast<size_t>(position_);
    if (start > memory_.size()) memory_.Resize(start);
    memory_.Append(data.substr(data.copy(memory_.data() + start, memory_.size() - start)));
  } else if (source_ == Source::kHost || source_ == Source::kFile) {
    VM_TRY(MoveSourceTo(position_));
    window_ = {};
    size_ = source_position_ = -1;
    written_to_host_ = host_ != nullptr;
    VM_TRY(host_ ? SetErrorText(host_->WriteAll(data)) : SetFileErrorText(file_.Write(data)));
    source_position_ = position_ + static_cast<int64_t>(data.size());
  } else {
    return SetErrorText(error::kWriteFailed);
  }
  if (observer_) observer_->OnWrite(position_, data);
  position_ += static_cast<int64_t>(data.size());
  return Status::Ok();
}

void PdfDataStream::Preallocate(int64_t size) {
  if (source_ == Source::kFile) file_.Preallocate(size);
}

Status PdfDataStream::Truncate() {
  if (host_ || GetSize() <= position_) return Status::Ok();
  if (source_ == Source::kMemory) memory_.Resize(static_cast<size_t>(position_));
  if (source_ != Source::kFile) return Status::Ok();
  window_ = {};
  size_ = -1;
  return SetFileErrorText(file_.Truncate(position_));
}

ByteString PdfDataStream::TakeData() {
  position_ = 0;
  return std::exchange(memory_, {});
}

Status PdfDataStream::SetFileErrorText(Status status) const {
  const int error_number = errno;
  if (status != error::kWriteFailed || error_number == 0) return SetErrorText(status);
  return SetError(status, Concat("Error writing file. ", std::strerror(error_number), "."));
}

Status PdfDataStream::SetErrorText(Status status) const {
  static constexpr std::pair<Status, std::string_view> kTexts[] = {
      {error::kCannotOpenForReading, "Cannot open file for reading."},
      {error::kCannotOpenForWriting, "Cannot open file to write."},
      {error::kWriteFailed, "Error writing file."},
      {error::kSeekFailed, "Cannot read stream. Seek is not supported."},
      {error::kShortRead, "Error reading file. Not enough data."},
  };
  if (status.ok()) return status;
  for (const auto& [code, text] : kTexts) {
    if (code == status) return SetError(status, text);
  }
  return SetError(status, "Error reading file.");
}

Status PdfHelpers::CopyStream(PdfDataStream& in, int64_t offset, PdfDataStream& out) {
  VM_TRY(in.Seek(offset));
  return CopyRest(in, out);
}

Status PdfHelpers::CopyRest(PdfDataStream& in, PdfDataStream& out) {
  if (in.in_memory()) {
    // Straight from where the bytes are, without a block in between.
    const int64_t size = in.GetSize();
    if (in.position() < size)
      VM_TRY(out.Write(in.data().substr(static_cast<size_t>(in.position()))));
    return in.Seek(std::max(size, in.position()));
  }
  ReadBlock buffer(kCopyBlockSize);
  for (size_t count = buffer.capacity(); count == buffer.capacity();) {
    const std::span<char> block = buffer.For(in.position(), buffer.capacity());
    VM_TRY(in.Read(block, count));
    VM_TRY(out.Write({block.data(), count}));
  }
  return Status::Ok();
}

Status PdfHelpers::CopyStreamRange(PdfDataStream& in, int64_t offset, int64_t count,
                                   PdfDataStream& out) {
  if (in.in_memory() && offset >= 0 && count >= 0 && offset <= in.GetSize() &&
      count <= in.GetSize() - offset) {
    return out.Write(in.data().substr(static_cast<size_t>(offset), static_cast<size_t>(count)));
  }
  out.Preallocate(out.position() + count);
  ReadBlock buffer(kCopyBlockSize);
  for (int64_t done = 0; done < count;) {
    const std::span<char> block = buffer.For(
        offset + done, static_cast<size_t>(std::min<int64_t>(count - done, kCopyBlockSize)));
    VM_TRY(in.ReadAt(offset + done, block));
    VM_TRY(out.Write({block.data(), block.size()}));
    done += static_cast<int64_t>(block.size());
  }
  return Status::Ok();
}

void ReadBlock::Reserve(size_t capacity) {
  if (capacity <= this->capacity()) return;
  storage_.Clear();
  storage_.Reserve(capacity + kPageSize);
  storage_.Extend(capacity + kPageSize);
}

std::span<char> ReadBlock::For(int64_t offset, size_t count) {
  // Unsigned arithmetic wraps modulo a power of two, of which the page size is a factor.
  const size_t shift =
      (static_cast<size_t>(offset) - reinterpret_cast<uintptr_t>(storage_.data())) % kPageSize;
  return {storage_.data() + shift, std::min(count, capacity())};
}

}  // namespace vellumark
