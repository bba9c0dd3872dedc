#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "core/inline_string.h"

namespace vellumark {

/// The numbers are those that a host's stream callback receives.
enum class SeekOrigin { kBegin = 0, kCurrent = 1, kEnd = 2 };

/// A source or sink of bytes, in memory or supplied by the host.
class DataStream {
 public:
  virtual ~DataStream() = default;

  /// The count of bytes read, which may be fewer than asked: 0 at the end, negative on failure.
  virtual int64_t Read(std::span<char> buffer) = 0;
  /// The count of bytes taken, negative on failure.
  virtual int64_t Write(std::string_view data) = 0;
  /// The new position, or -1.
  virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
  virtual int64_t GetSize() = 0;
  virtual Status Flush() { return Status::Ok(); }
  /// Fails when bytes that were written may not have reached their end, as a host's stream may
  /// only commit them when it is closed.
  virtual Status Close() { return Status::Ok(); }
  virtual bool IsReadable() { return true; }
  virtual bool IsWritable() { return true; }
  virtual bool IsSeekable() { return true; }

  /// Fills the buffer; kShortRead when the stream ends or fails first.
  Status ReadExact(std::span<char> buffer);
  /// Appends all that is left to `out`; kReadFailed when the stream fails.
  Status ReadAll(StringBase& out);
  /// kWriteFailed when the stream stops taking bytes.
  Status WriteAll(std::string_view data);
};

/// A stream over bytes of its own. An offset from the end counts backwards.
class MemoryStream : public DataStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(ByteString data) : data_(std::move(data)) {}

  int64_t Read(std::span<char> buffer) override;
  int64_t Write(std::string_view data) override;
  int64_t Seek(int64_t offset, SeekOrigin origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }

  const ByteString& data() const { return data_; }
  /// Hands the bytes over and leaves the stream empty.
  ByteString TakeData();

 private:
  ByteString data_;
  size_t position_ = 0;
};

}  // namespace vellumark
