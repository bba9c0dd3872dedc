#pragma once

#include "core/data_stream.h"
#include "core/file_handle.h"

namespace vellumark {

/// Whole reads and writes on a borrowed file or a borrowed stream, for code that serves both.
class FileStream {
 public:
  FileStream() = default;
  explicit FileStream(FileHandle& file) : file_(&file) {}
  FileStream(DataStream& stream, bool close_stream)
      : stream_(&stream), close_stream_(close_stream) {}

  /// Fills the buffer. A stream that ends first is closed and gives kShortRead.
  Status Read(std::span<char> buffer);
  Status Write(std::string_view data);
  int64_t Seek(int64_t offset, SeekOrigin origin);
  int64_t GetSize();
  /// Closes the file, or the stream if that was asked for, and forgets it.
  Status Close();

 private:
  FileHandle* file_ = nullptr;
  DataStream* stream_ = nullptr;
  bool close_stream_ = false;
};

}  // namespace vellumark
