#pragma once

#include "core/file_handle.h"

namespace vellumark {

/// A file behind a window, so that small reads, writes and seeks cost no system call. Large pieces
/// pass straight through. Open file() first, and call Flush or Reset to learn whether the last
/// bytes were written.
class BufferedFileStream {
 public:
  BufferedFileStream() = default;
  ~BufferedFileStream() { Flush().Ignore(); }

  FileHandle& file() { return file_; }
  int64_t position() const { return position_; }

  /// `count` is less than asked only at the end of the file.
  Status Read(std::span<char> buffer, size_t& count);
  Status Write(std::string_view data);
  /// These return the new position, or -1.
  int64_t SeekTo(int64_t offset);
  int64_t SeekRelative(int64_t delta) { return SeekTo(position_ + delta); }
  /// Counts from the size with the pending bytes, so it reaches the end of what was written.
  int64_t SeekFromEnd(int64_t delta);
  /// Includes the bytes that are not flushed yet; -1 on failure.
  int64_t GetSize();
  /// Cuts the file at the current position.
  Status Truncate();
  Status Flush();
  /// Flushes, closes the file and returns to position 0.
  Status Reset();

 private:
  static constexpr size_t kWindowSize = 32 * 1024;

  Status FillWindow();
  Status ReadAt(int64_t offset, std::span<char> buffer, size_t& count);
  Status WriteAt(int64_t offset, std::string_view data);

  FileHandle file_;
  /// Bytes of the file from window_start_ on; while writing_, bytes that it does not hold yet.
  ByteString window_;
  int64_t window_start_ = 0;
  int64_t position_ = 0;
  int64_t cached_size_ = -1;
  bool writing_ = false;
};

}  // namespace vellumark
