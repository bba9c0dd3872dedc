/*
 * Moves archive bytes to and from strings, streams and files through one interface, deflating and
 * framing them as gzip on request. Sinks can be chained: DeflateSink passes its output to the next
 * sink, and ProgressSink reports a write before forwarding it. Both hold plain pointers, so the
 * target must outlive them or be detached by Close. A gzip member is written as OpenWrite,
 * WriteHeader, the data, then WriteFooter.
 */
#include "family/archive/archive_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "family/archive/archive_base.h"
#include "family/errors.h"

namespace vellumark {

namespace {

// Lowest byte first: 0x01020304 is appended as 04 03 02 01.
void AppendUInt32LE(uint32_t value, ByteString& out) {
  for (int shift = 0; shift < 32; shift += 8) out.AppendChar(static_cast<char>(value >> shift));
}

}  // namespace

// Joins two 16-bit halves: the bytes 78 56 34 12 give 0x5678 and 0x1234, hence 0x12345678. If one
// half fails, the other is still tried.
uint32_t ArchiveSink::ReadUInt32LE() {
  uint32_t value = 0;
  for (int half = 0; half < 2; ++half) {
    char bytes[2];
    if (!Read(bytes).ok()) continue;
    const uint32_t word = static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8;
    value |= word << (16 * half);
  }
  return value;
}

std::unique_ptr<ArchiveSink> MakeReadSink(ByteString& data, DataStream* stream, bool close_stream,
                                          std::string_view path) {
  // The sink only points at `data`, which must outlive it.
  if (!data.empty()) return std::make_unique<MemorySink>(data);
  if (stream != nullptr) return std::make_unique<StreamSink>(*stream, close_stream);
  return std::make_unique<ArchiveFileSink>(path);
}

// The end itself is refused: with 10 bytes, 9 is accepted and 10 gives -1. Only reading or writing
// moves the position there.
int64_t MemorySink::SeekSet(int64_t position) {
  if (position < 0 || position >= GetSize()) return -1;
  position_ = position;
  return position_;
}

// All or nothing: a request past the end copies no bytes and leaves the position alone.
Status MemorySink::Read(std::span<char> buffer) {
  if (position_ + static_cast<int64_t>(buffer.size()) > GetSize()) return error::kShortRead;
  std::memcpy(buffer.data(), data_->data() + position_, buffer.size());
  position_ += static_cast<int64_t>(buffer.size());
  return Status::Ok();
}

Status MemorySink::Write(std::string_view data) {
  if (position_ < GetSize()) return error::kSinkNotAtEnd;
  data_->Append(data);
  position_ += static_cast<int64_t>(data.size());
  return Status::Ok();
}

Status ArchiveFileSink::OpenWrite() {
  const Status opened = !truncate_                   ? file_.CreateOrOpen(path_, false)
                        : links_ == Links::kNoFollow ? file_.CreateNoFollow(path_)
                                                     : file_.Create(path_);
  return opened.ok() ? opened : error::kCannotOpenForWriting;
}

// Needs OpenWrite first, as it copies into the descriptor opened there.
Status ReplacementSink::CopyFrom(std::string_view path) {
  constexpr size_t kPiece = 1 << 20;
  FileHandle source;
  if (!source.OpenRead(path).ok()) return error::kCannotOpenForReading;
  const int64_t size = source.GetSize();
  const int from = source.descriptor();
  const int to = file_.file().descriptor();
  int64_t copied = 0;
  // copy_file_range lets the kernel copy, or share blocks, without the bytes passing through here.
  while (copied < size) {
    const ssize_t count = copy_file_range(from, nullptr, to, nullptr, kPiece, 0);
    // Zero or an error only ends the kernel's copy; the loop below carries on from `copied` with
    // ordinary reads and writes.
    if (count <= 0) break;
    copied += count;
  }
  if (copied < size) {
    if (lseek(from, copied, SEEK_SET) < 0) return error::kSeekFailed;
    std::vector<char> buffer(kPiece);
    while (copied < size) {
      size_t count = 0;
      // A count of 0 means that the source ended before `size`; without this test the loop would
      // not end.
      if (!source.Read(buffer, count).ok() || count == 0) return error::kReadFailed;
      VM_TRY(file_.Write({buffer.data(), count}));
      copied += static_cast<int64_t>(count);
    }
  }
  // The seek also leaves the position at the end, ready for appending.
  return file_.file().Seek(0, SeekOrigin::kEnd) == size ? Status::Ok() : error::kWriteFailed;
}

Status DeflateSink::Deflate(std::string_view data, bool finish) {
  // Lets Close follow WriteFooter, both of which flush, without finishing the stream twice.
  if (finish && finished_) return Status::Ok();
  chunk_.Clear();
  if (!compressor_.Compress(data, finish, chunk_).ok()) return error::kArchiveWrite;
  if (finish) finished_ = true;
  if (chunk_.empty() || !next_) return Status::Ok();
  return next_->Write(chunk_);
}

Status DeflateSink::Close() {
  if (!next_) return Status::Ok();
  const Status flushed = Flush();
  // Detached even when the flush failed, so a second Close does nothing.
  next_ = nullptr;
  return flushed;
}

void DeflateSink::BuildGzipHeader(std::string_view name, std::string_view comment, int64_t modified,
                                  ByteString& out) {
  out.Append("\x1F\x8B\x08");
  // A name and a comment together give 0x08 | 0x10 = 0x18; the fields must then follow in that
  // order, each ended by a zero byte.
  out.AppendChar(static_cast<char>((name.empty() ? 0 : 0x08) | (comment.empty() ? 0 : 0x10)));
  AppendUInt32LE(static_cast<uint32_t>(modified / 1000), out);
  out.AppendChar('\0');
  out.AppendChar('\xFF');  // OS: unknown
  for (const std::string_view field : {name, comment}) {
    if (field.empty()) continue;
    out.Append(field);
    out.AppendChar('\0');
  }
}

void DeflateSink::BuildGzipFooter(uint32_t crc, uint32_t length, ByteString& out) {
  AppendUInt32LE(crc, out);
  AppendUInt32LE(length, out);
}

Status DeflateSink::WriteHeader(std::string_view name, std::string_view comment, int64_t modified) {
  ByteString header;
  BuildGzipHeader(name, comment, modified, header);
  return next_ ? next_->Write(header) : Status::Ok();
}

Status DeflateSink::WriteFooter() {
  // The last deflated bytes must precede the footer.
  VM_TRY(Flush());
  ByteString footer;
  // The cast keeps the low 32 bits, as gzip stores the length modulo 2^32.
  BuildGzipFooter(compressor_.crc32(), static_cast<uint32_t>(compressor_.byte_count()), footer);
  return next_ ? next_->Write(footer) : Status::Ok();
}

Status ProgressSink::Close() {
  if (!inner_) return Status::Ok();
  const Status closed = inner_->Close();
  // Keeps the destructor, which calls Close again, from closing the inner sink twice.
  inner_ = nullptr;
  return closed;
}

Status ProgressSink::Write(std::string_view data) {
  // The owner's byte count is passed as it stands; this sink does not advance it.
  owner_.ReportProgress(name_, owner_.bytes_processed(), 0, data).Ignore();
  return inner_ ? inner_->Write(data) : Status::Ok();
}

}  // namespace vellumark
