#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/configurable_object.h"
#include "core/inline_string.h"

namespace vellumark {

/// Receives each percentage of a stream's progress, with the owner that the stream was given.
using CodecProgressCallback = void (*)(ConfigurableObject* owner, int percent);

/// Who hears a stream's progress, and in what steps; a step of 0 reports nothing.
struct CodecProgress {
  CodecProgressCallback callback = nullptr;
  ConfigurableObject* owner = nullptr;
  uint16_t step = 0;
};

enum class CodecOpenMode { kRead, kWrite };

/// The byte stream through which the encoder and MIME components read their input and write their
/// output. A stream keeps the first error it meets as its pending error instead of failing every
/// later call, so that a codec can run to its end and collect the error there.
///
/// In text mode (binary flag off) a line that ReadLine delivers ending in CR LF ends in LF alone,
/// and the writers that know text mode write each LF as CR LF.
class CodecStream {
 public:
  explicit CodecStream(CodecProgress progress = {}) : progress_(progress) {}
  CodecStream(const CodecStream&) = delete;
  CodecStream& operator=(const CodecStream&) = delete;
  virtual ~CodecStream() = default;

  virtual Status Open(std::string_view name, CodecOpenMode mode, bool binary, int64_t size_hint);
  /// Up to `buffer.size()` bytes; fewer only at the end of the input or after a failure.
  virtual size_t Read(std::span<char> buffer) = 0;
  /// Up to and including a line feed, at most `buffer.size()` bytes: a longer line arrives in
  /// pieces. 0 at the end of the input.
  virtual size_t ReadLine(std::span<char> buffer) = 0;
  /// Closes the current part file and opens the next.
  virtual Status NextPart() { return Status::Ok(); }
  virtual Status PutChar(char c) = 0;
  /// Writes out what is buffered; answers the pending error.
  virtual Status Flush() = 0;
  /// The whole of `data`, so an empty piece writes nothing; stops at the first failure.
  virtual Status Write(std::string_view data);
  virtual Status Close() { return Status::Ok(); }
  /// Ends a stream whose work failed: what it wrote to a file does not take the file's name.
  virtual void Abandon() { Close().Ignore(); }
  /// Says which step of writing a file failed, and the file; empty when none did.
  virtual std::string_view write_error_text() const { return {}; }
  virtual int64_t GetSize() { return total_size_; }
  virtual int64_t GetTotalSize() { return total_size_; }

  /// The first error met since the last call, which it clears.
  Status TakePendingError();
  Status pending_error() const { return pending_error_; }
  /// Keeps `error` unless an earlier one is pending.
  void SetPendingError(Status error) {
    if (pending_error_.ok()) pending_error_ = error;
  }
  /// Drops a pending error.
  void ClearPendingError() { pending_error_ = Status::Ok(); }

  /// Set by a codec while it works, and cleared when it ends with an error.
  bool active() const { return active_; }
  void set_active(bool active) { active_ = active; }
  bool binary() const { return binary_; }
  void set_binary(bool binary) { binary_ = binary; }
  /// Bytes delivered or written; for a file writer, the bytes of the current part.
  int64_t bytes_processed() const { return bytes_processed_; }

 protected:
  /// Counts bytes delivered and reports each step passed.
  void AddProgress(size_t count);
  /// Reports 0 percent, as the in-memory streams do when they are made.
  void ReportStart();
  /// In text mode, a line that ends in CR LF ends in LF; answers the new count.
  size_t ToTextLine(std::span<char> buffer, size_t count) const;

  int64_t total_size_ = 0;
  int64_t bytes_processed_ = 0;
  bool binary_ = false;

 private:
  CodecProgress progress_;
  uint16_t next_percentage_ = 0;
  Status pending_error_;
  bool active_ = false;
};

/// Reads bytes that it borrows, or writes into a string that it borrows. A writer with a capacity
/// fails with kCodecOutputFull once that many bytes are stored; without one it grows.
class MemoryCodecStream final : public CodecStream {
 public:
  static constexpr size_t kUnbounded = SIZE_MAX;

  /// A reader; `data` must outlive the stream.
  explicit MemoryCodecStream(std::string_view data, CodecProgress progress = {});
  /// A writer that appends to `out`, which is emptied first.
  MemoryCodecStream(StringBase& out, size_t capacity, CodecProgress progress = {});

  Status Open(std::string_view name, CodecOpenMode mode, bool binary, int64_t size_hint) override;
  size_t Read(std::span<char> buffer) override;
  size_t ReadLine(std::span<char> buffer) override;
  Status PutChar(char c) override;
  Status Flush() override { return pending_error(); }
  Status Write(std::string_view data) override;

  /// The bytes stored by a writer.
  size_t written() const { return out_ ? out_->size() : 0; }

 private:
  std::string_view input_;
  StringBase* out_ = nullptr;
  size_t capacity_ = 0;
};

/// Reads a string from its read position, or appends to it; always binary.
class StringCodecStream final : public CodecStream {
 public:
  explicit StringCodecStream(StringBase& text, CodecProgress progress = {});

  size_t Read(std::span<char> buffer) override;
  size_t ReadLine(std::span<char> buffer) override;
  Status PutChar(char c) override;
  Status Flush() override { return Status::Ok(); }
  Status Write(std::string_view data) override;

 private:
  std::string_view Rest() const;

  StringBase& text_;
};

/// The longest piece of `text`, at most `max` bytes, that ends with its first line feed.
std::string_view TakeLine(std::string_view text, size_t max);

}  // namespace vellumark
