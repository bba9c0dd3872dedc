/*
 * Moves bytes between one buffer and a file or a numbered series of part files. Open must come
 * first: it sets the mode, splits the name and sizes the buffer. When reading, the unread bytes
 * lie from begin_ to end_; when writing, end_ alone counts the bytes that wait to go out. Each
 * part written is committed by Close or NextPart, and the pending error decides whether it takes
 * its name or is discarded. The part number lives in the caller's counter, which NextPart
 * advances.
 */
#include "family/streams/file_codec_stream.h"

#include <algorithm>
#include <cstring>

#include "core/file_system.h"
#include "family/errors.h"

namespace vellumark {

namespace {

// PartName builds names with this and LaterPartExists searches with it, so both must go on using
// the same mapping.
std::string_view PartExtension(int format) {
  if (format == 0) return ".UUE";
  if (format == 1 || format == 14) return ".B64";
  return ".Q_P";
}

// A hint of zero or below gives the minimum, so the buffer is never empty after a successful Open.
// Write relies on that: it takes an empty buffer for a stream that was not opened.
size_t BufferSize(int64_t wanted) {
  return static_cast<size_t>(
      std::clamp<int64_t>(wanted, FileCodecStream::kMinBuffer, FileCodecStream::kMaxBuffer));
}

}  // namespace

FileCodecStream::FileCodecStream(int* part_counter, bool overwrite, int format,
                                 CodecProgress progress)
    : CodecStream(progress), part_counter_(part_counter), overwrite_(overwrite), format_(format) {}

ByteString FileCodecStream::PartName(int counter) const {
  if (!has_parts_) return name_;
  // Built piece by piece: the caller's name must never act as a format.
  ByteString name = prefix_;
  ByteString number;
  number.AppendInt(counter);
  // The test keeps the subtraction from wrapping. With three digits, 7 becomes "007", while 1000
  // is written in full and makes the name longer.
  if (number.size() < digits_) name.AppendRepeated(digits_ - number.size(), '0');
  name.Append(number);
  name.Append(PartExtension(format_));
  return name;
}

Status FileCodecStream::Open(std::string_view name, CodecOpenMode mode, bool binary,
                             int64_t size_hint) {
  if (name.size() > kMaxNameLength) return error::kCodecNameTooLong;
  binary_ = binary;
  mode_ = mode;
  name_.Assign(name);
  const size_t mark = name.find('?');
  // Without a counter the question marks are ordinary characters of the name.
  has_parts_ = mark != std::string_view::npos && part_counter_;
  if (has_parts_) {
    prefix_.Assign(name.substr(0, mark));
    const size_t run_end = name.find_first_not_of('?', mark);
    digits_ = (run_end == std::string_view::npos ? name.size() : run_end) - mark;
  }
  const int counter = part_counter_ ? *part_counter_ : 0;
  if (mode == CodecOpenMode::kWrite) {
    // The buffer is sized only once the file is open, so a stream whose first Open failed refuses
    // every Write.
    VM_TRY(OpenPart(PartName(counter)));
    buffer_.resize(BufferSize(size_hint));
    return Status::Ok();
  }
  if (!file_.OpenRead(PartName(counter)).ok()) return error::kCodecCannotOpen;
  total_size_ = std::max<int64_t>(0, file_.GetSize());
  if (has_parts_) {
    // Adds up the parts after the first. With parts 0, 1 and 3 on disk and the counter at 0, part
    // 2 cannot be read but part 3 is found, so Open fails; with only 0 and 1, the series simply
    // ends at 2.
    for (int next = counter + 1; next > counter; ++next) {
      const ByteString part = PartName(next);
      if (!FileHandle::IsReadable(part)) {
        // A part missing from the middle of a series is lost data, not the end of it.
        if (LaterPartExists(next)) return error::kCodecCannotOpen;
        break;
      }
      total_size_ += GetFileSize(part);
    }
  }
  buffer_.resize(BufferSize(total_size_));
  return Status::Ok();
}

Status FileCodecStream::OpenPart(const ByteString& name) {
  // Tested before the overwrite flag, because permission to overwrite does not extend to the
  // input. An empty input name turns the test off.
  if (!input_file_.empty() && IsSameFile(name, input_file_)) return error::kCodecSameFile;
  // An early answer for the common case; the open below can still report an existing target, which
  // is mapped to the same error.
  if (!overwrite_ && FileExists(name)) return error::kCodecFileExists;
  // Written beside the name, which keeps what it holds until the part is whole; a link at the
  // name is refused, not followed. A new file is its owner's alone, as decoded data may be private.
  const ReplacementOptions options{
      .overwrite = overwrite_, .access = FileAccess::kOwnerOnly, .own_temporary = own_temporary_};
  if (!out_.Open(name, options).ok()) {
    write_error_text_ = out_.ErrorText();
    return out_.failed_step() == ReplacementFile::Step::kTargetExists ? error::kCodecFileExists
                                                                      : error::kCodecCannotCreate;
  }
  return Status::Ok();
}

void FileCodecStream::FlushBuffer() {
  if (end_ == 0) return;
  if (!out_.Write({buffer_.data(), end_}).ok()) {
    write_error_text_ = out_.ErrorText();
    SetPendingError(error::kCodecWriteFailed);
  }
  // Emptied even when the write failed. Buffer needs the room to go on, and the pending error
  // already ensures that CommitPart discards the part.
  end_ = 0;
}

void FileCodecStream::CommitPart() {
  // Must come before the pending error is looked at, since the last bytes can fail to be written
  // too.
  FlushBuffer();
  if (!out_.is_open()) return;
  if (!pending_error().ok()) {
    out_.Discard();
  } else if (!out_.Commit().ok()) {
    write_error_text_ = out_.ErrorText();
    SetPendingError(error::kCodecWriteFailed);
  }
}

// Unlike the base version this does not go through Close, which would commit the part. Dropping
// the buffered bytes leaves a later Close nothing to write out.
void FileCodecStream::Abandon() {
  out_.Discard();
  file_.Close().Ignore();
  end_ = 0;
}

Status FileCodecStream::Close() {
  if (mode_ == CodecOpenMode::kWrite) {
    CommitPart();
  } else {
    file_.Close().Ignore();
  }
  return pending_error();
}

Status FileCodecStream::Flush() {
  FlushBuffer();
  return pending_error();
}

// Needs a buffer of at least one byte, which Write checks, or the loop would make no headway. With
// a buffer of 1024 that holds 1000 bytes, a piece of 100 puts in 24, writes the buffer out and
// starts the next with 76. The CR added in text mode is counted as well.
void FileCodecStream::Buffer(std::string_view bytes) {
  total_size_ += static_cast<int64_t>(bytes.size());
  bytes_processed_ += static_cast<int64_t>(bytes.size());
  while (!bytes.empty()) {
    const size_t count = std::min(bytes.size(), buffer_.size() - end_);
    std::memcpy(buffer_.data() + end_, bytes.data(), count);
    end_ += count;
    bytes.remove_prefix(count);
    if (end_ == buffer_.size()) FlushBuffer();
  }
}

Status FileCodecStream::Write(std::string_view data) {
  if (mode_ != CodecOpenMode::kWrite || buffer_.empty()) {
    SetPendingError(error::kCodecWriteFailed);
    return error::kCodecWriteFailed;
  }
  while (!data.empty()) {
    const std::string_view run = data.substr(0, binary_ ? data.size() : data.find('\n'));
    Buffer(run);
    data.remove_prefix(run.size());
    if (data.empty()) break;
    Buffer("\r\n");
    data.remove_prefix(1);
  }
  // A buffer that fails to go out inside the loop shows only in the pending error. The caller gets
  // the general failure here and finds the precise one pending.
  return pending_error().ok() ? Status::Ok() : error::kFailed;
}

// Overwrites the buffer, so it is called only when begin_ equals end_. A false result means the
// end or a failure, and pending_error() tells them apart.
bool FileCodecStream::Refill() {
  size_t count = 0;
  if (!file_.is_open()) return false;
  if (!file_.Read({buffer_.data(), buffer_.size()}, count).ok()) {
    SetPendingError(error::kCodecReadFailed);
    return false;
  }
  begin_ = 0;
  end_ = count;
  return count > 0;
}

size_t FileCodecStream::Read(std::span<char> buffer) {
  size_t count = 0;
  while (count < buffer.size()) {
    // Stops at the end of the current part file; moving on to the next is left to NextPart.
    if (begin_ == end_ && !Refill()) break;
    const size_t take = std::min(buffer.size() - count, end_ - begin_);
    std::memcpy(buffer.data() + count, buffer_.data() + begin_, take);
    begin_ += take;
    count += take;
  }
  AddProgress(count);
  return count;
}

size_t FileCodecStream::ReadLine(std::span<char> buffer) {
  size_t count = 0;
  while (count < buffer.size()) {
    if (begin_ == end_) {
      // `count` is added because progress is updated only at the end of the call. For parts of 100
      // and 50 bytes the line may go on at 100 but stops at 150, without NextPart being tried and
      // the counter moved past the last part.
      if (bytes_processed_ + static_cast<int64_t>(count) >= total_size_) break;
      if (!Refill()) {
        // After a read failure the bytes gathered so far are not delivered.
        if (!pending_error().ok()) return 0;
        // The end of a part file: the line goes on in the next one, if there is one.
        if (!NextPart().ok()) break;
        continue;
      }
    }
    const std::string_view line =
        TakeLine({buffer_.data() + begin_, end_ - begin_}, buffer.size() - count);
    std::memcpy(buffer.data() + count, line.data(), line.size());
    begin_ += line.size();
    count += line.size();
    if (line.ends_with('\n')) break;
  }
  // Comes before the mark and the CR are dropped, since both were consumed and the total size
  // includes them.
  AddProgress(count);
  if (!binary_ && count > 0 && buffer[count - 1] == '\x1A') --count;  // an end-of-file mark
  return ToTextLine(buffer, count);
}

Status FileCodecStream::NextPart() {
  if (mode_ == CodecOpenMode::kWrite) {
    CommitPart();
    // The count of a writer starts again with each part. A reader keeps its count, because
    // ReadLine compares it with the size of the whole series.
    bytes_processed_ = 0;
    if (!pending_error().ok()) return pending_error();
  } else {
    begin_ = end_ = 0;
    file_.Close().Ignore();
  }
  if (!has_parts_) return error::kCodecNoMoreParts;
  // The counter moves before the part is opened, and stays moved when opening fails.
  ++*part_counter_;
  const ByteString name = PartName(*part_counter_);
  if (mode_ == CodecOpenMode::kWrite) {
    VM_TRY(OpenPart(name));
  } else if (!file_.OpenRead(name).ok()) {
    // Lost since the series was opened.
    if (LaterPartExists(*part_counter_)) {
      SetPendingError(error::kCodecCannotOpen);
      return error::kCodecCannotOpen;
    }
    // Not kept as pending, so ReadLine takes it as the normal end of the series.
    return error::kCodecNoMoreParts;
  }
  return pending_error();
}

// For the prefix "in/out" with three digits and base64, it lists "in/" and takes "out012.B64" as
// part 12.
bool FileCodecStream::LaterPartExists(int counter) const {
  const size_t slash = prefix_.view().find_last_of('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view(".") : prefix_.view().substr(0, slash + 1);
  const std::string_view stem =
      slash == std::string_view::npos ? prefix_.view() : prefix_.view().substr(slash + 1);
  const std::string_view extension = PartExtension(format_);
  for (const auto& entry : ListDirectory(folder)) {
    std::string_view name = entry.view();
    if (!name.starts_with(stem) || !name.ends_with(extension)) continue;
    name = name.substr(stem.size(), name.size() - stem.size() - extension.size());
    // Longer numbers than digits_ are accepted, as PartName does not cut a large counter. Nine
    // digits at most keep the sum below within an int.
    if (name.size() < digits_ || name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string_view::npos) {
      continue;
    }
    int number = 0;
    for (const char c : name) number = number * 10 + (c - '0');
    if (number > counter) return true;
  }
  return false;
}

}  // namespace vellumark
