/*
 * Keeps the error, progress and line-ending rules that the codec streams share, and implements the
 * two streams that work on memory. Readers copy bytes out first and then call AddProgress, which
 * moves bytes_processed_; the in-memory streams use that same count as their read position, so
 * skipping the call would deliver the same bytes again. Their writes append to the string and
 * leave the count alone.
 */
#include "family/streams/codec_stream.h"

#include <algorithm>
#include <cstring>

#include "family/errors.h"

namespace vellumark {

// Cutting to `max` first bounds the search. "ab\ncd" with a max of 10 gives "ab\n", with a max of
// 2 it gives "ab"; the missing line feed tells the caller that the line goes on.
std::string_view TakeLine(std::string_view text, size_t max) {
  text = text.substr(0, max);
  const size_t feed = text.find('\n');
  return feed == std::string_view::npos ? text : text.substr(0, feed + 1);
}

Status CodecStream::Open(std::string_view, CodecOpenMode, bool, int64_t) { return Status::Ok(); }

// Falls back on PutChar for each byte. A subclass whose PutChar calls Write must override Write
// too, or the two would call each other without end.
Status CodecStream::Write(std::string_view data) {
  for (const char c : data) VM_TRY(PutChar(c));
  return Status::Ok();
}

Status CodecStream::TakePendingError() {
  const Status error = pending_error_;
  pending_error_ = Status::Ok();
  return error;
}

void CodecStream::AddProgress(size_t count) {
  // Counted even when nobody listens, since the in-memory readers find their place by it.
  bytes_processed_ += static_cast<int64_t>(count);
  // A step of 0 would never move next_percentage_, and the loop below would not end.
  if (progress_.step == 0) return;
  const auto percent =
      static_cast<uint16_t>(total_size_ > 0 ? bytes_processed_ * 100 / total_size_ : 0);
  // One large read can pass several steps, and each is reported: with a total of 200, a step of 10
  // and 50 bytes read at once, the callback gets 0, 10 and 20, and 30 is next.
  while (next_percentage_ <= percent) {
    if (progress_.callback) progress_.callback(progress_.owner, next_percentage_);
    const auto next = static_cast<uint16_t>(next_percentage_ + progress_.step);
    if (next < next_percentage_) break;  // the 16-bit value would wrap and report forever
    next_percentage_ = next;
  }
}

void CodecStream::ReportStart() {
  if (progress_.callback) AddProgress(0);
}

size_t CodecStream::ToTextLine(std::span<char> buffer, size_t count) const {
  if (binary_ || count < 2 || buffer[count - 1] != '\n' || buffer[count - 2] != '\r') return count;
  // Done in place: "ab\r\n" with a count of 4 becomes "ab\n" with 3. Callers add the progress
  // before this, so the dropped CR still counts as consumed.
  buffer[count - 2] = '\n';
  return count - 1;
}

MemoryCodecStream::MemoryCodecStream(std::string_view data, CodecProgress progress)
    : CodecStream(progress), input_(data) {
  total_size_ = static_cast<int64_t>(data.size());
  binary_ = true;
  ReportStart();
}

MemoryCodecStream::MemoryCodecStream(StringBase& out, size_t capacity, CodecProgress progress)
    : CodecStream(progress), out_(&out), capacity_(capacity) {
  // Emptied first, so that the capacity counts only what this stream stores.
  out.Clear();
  if (capacity != kUnbounded) total_size_ = static_cast<int64_t>(capacity);
  binary_ = true;
  ReportStart();
}

Status MemoryCodecStream::Open(std::string_view, CodecOpenMode, bool binary, int64_t) {
  binary_ = binary;
  return Status::Ok();
}

size_t MemoryCodecStream::Read(std::span<char> buffer) {
  // The minimum keeps substr from throwing when the position lies past the end; the rest is then
  // empty and the read returns 0.
  const std::string_view rest = input_.substr(std::min(input_.size(), size_t(bytes_processed_)));
  const size_t count = std::min(buffer.size(), rest.size());
  // An empty input may have no bytes at all behind it, which memcpy may not be given.
  if (count > 0) std::memcpy(buffer.data(), rest.data(), count);
  AddProgress(count);
  return count;
}

size_t MemoryCodecStream::ReadLine(std::span<char> buffer) {
  const std::string_view rest = input_.substr(std::min(input_.size(), size_t(bytes_processed_)));
  const std::string_view line = TakeLine(rest, buffer.size());
  if (!line.empty()) std::memcpy(buffer.data(), line.data(), line.size());
  AddProgress(line.size());
  return ToTextLine(buffer, line.size());
}

Status MemoryCodecStream::PutChar(char c) { return Write({&c, 1}); }

Status MemoryCodecStream::Write(std::string_view data) {
  if (!out_) return error::kCodecOutputFull;
  while (!data.empty()) {
    // In binary mode the whole of the data is one run. In text mode a run stops before the line
    // feed, so "a\nb" is stored as "a", CR LF, "b" and needs four bytes of room.
    const size_t feed = binary_ ? std::string_view::npos : data.find('\n');
    const std::string_view run = data.substr(0, feed);
    // Cannot wrap below zero as long as only this stream appends to the string, because each
    // append is checked against the room first.
    const size_t room = capacity_ - out_->size();
    if (run.size() > room) {
      // What fits is kept, so a full output holds exactly `capacity_` bytes here.
      out_->Append(run.substr(0, room));
      SetPendingError(error::kCodecOutputFull);
      return error::kCodecOutputFull;
    }
    out_->Append(run);
    data.remove_prefix(run.size());
    if (data.empty()) break;
    // A line feed in text mode, stored as CR LF only when both fit.
    if (capacity_ - out_->size() < 2) {
      SetPendingError(error::kCodecOutputFull);
      return error::kCodecOutputFull;
    }
    out_->Append("\r\n");
    data.remove_prefix(1);
  }
  return Status::Ok();
}

StringCodecStream::StringCodecStream(StringBase& text, CodecProgress progress)
    : CodecStream(progress), text_(text) {
  total_size_ = static_cast<int64_t>(text.size());
  binary_ = true;
  ReportStart();
}

// Taken anew for each read, because an append may change where the text lies and how long it is.
std::string_view StringCodecStream::Rest() const {
  return text_.view().substr(std::min(text_.size(), static_cast<size_t>(bytes_processed_)));
}

size_t StringCodecStream::Read(std::span<char> buffer) {
  const std::string_view rest = Rest();
  const size_t count = std::min(buffer.size(), rest.size());
  if (count > 0) std::memcpy(buffer.data(), rest.data(), count);
  AddProgress(count);
  return count;
}

size_t StringCodecStream::ReadLine(std::span<char> buffer) {
  const std::string_view line = TakeLine(Rest(), buffer.size());
  if (!line.empty()) std::memcpy(buffer.data(), line.data(), line.size());
  AddProgress(line.size());
  return line.size();
}

Status StringCodecStream::PutChar(char c) { return Write({&c, 1}); }

Status StringCodecStream::Write(std::string_view data) {
  // Appending leaves the read position where it is, so the new bytes can be read next. The larger
  // total can lower the percentage, but next_percentage_ never goes back and no step is reported
  // twice.
  text_.Append(data);
  total_size_ = static_cast<int64_t>(text_.size());
  return Status::Ok();
}

}  // namespace vellumark
