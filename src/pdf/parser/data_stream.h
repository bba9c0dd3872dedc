#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/data_stream.h"
#include "core/file_handle.h"
#include "core/owned_object.h"
#include "pdf/errors.h"

namespace vellumark {

enum class OpenMode {
  kRead,
  /// Reading and writing; a missing file is created.
  kUpdate,
  /// The same, and an existing file is emptied.
  kCreate,
};

/// Told of the bytes that a stream writes, and where they go.
class WriteObserver {
 public:
  virtual void OnWrite(int64_t offset, std::string_view data) = 0;

 protected:
  ~WriteObserver() = default;
};

/// A buffer for reading a file in large blocks, each placed at the same offset within a page of
/// memory as its first byte within a page of the file. Processors whose fast string copy takes a
/// destination 1 to 31 bytes past its source, modulo 4 KiB, for an overlap (AMD's, among others)
/// copy from the page cache at a third of their speed there, and the allocator puts a large block
/// 16 bytes into a page. Its bytes are not cleared first: each block is for a read to fill.
class ReadBlock {
 public:
  ReadBlock() = default;
  explicit ReadBlock(size_t capacity) { Reserve(capacity); }

  size_t capacity() const { return storage_.empty() ? 0 : storage_.size() - kPageSize; }
  /// Room for at least `capacity` bytes. Growing drops what the block held, without copying it.
  void Reserve(size_t capacity);
  void Clear() { storage_.Clear(); }
  /// Room for `count` bytes, at most the capacity, that start at `offset` in the file.
  std::span<char> For(int64_t offset, size_t count);

 private:
  static constexpr size_t kPageSize = 4096;
  ByteString storage_;
};

/// The input or output of a PDF file: a file on disk, a stream of the host, or memory. Reads go
/// through a window; writes go straight through. Failures leave their text with the owner.
class PdfDataStream : public OwnedObject {
 public:
  using OwnedObject::OwnedObject;

  // Opening lets go of the previous source, without closing a host's stream.

  /// Borrows `stream` and starts at its current position.
  void Open(DataStream& stream);
  Status OpenFile(std::string_view path, OpenMode mode);
  /// Takes a file that is open already, such as a character device that was checked before it
  /// was opened; written from its start in order, a device needs no seek.
  void OpenFile(FileHandle file);
  /// Over bytes of its own, for reading and writing.
  void OpenMemory(ByteString data = {});
  /// For reading borrowed bytes.
  void OpenView(std::string_view data);
  /// Closes the file or the host's stream; kWriteFailed when written bytes were lost. What is in
  /// memory stays there for data() and TakeData().
  Status Close();
  bool is_open() const { return source_ != Source::kNone; }

  int64_t position() const { return position_; }
  /// Negative when the source cannot tell.
  int64_t GetSize();
  Status Seek(int64_t offset);

  /// `count` is less than asked only at the end of the data.
  Status Read(std::span<char> buffer, size_t& count);
  /// kCannotReadPdfStream when the data ends first.
  Status ReadExact(std::span<char> buffer);
  /// Replaces `out` with exactly these bytes, or fails likewise. Leaves the position alone.
  Status ReadAt(int64_t offset, int64_t count, StringBase& out);
  /// The same after what `out` holds. On a failure `out` ends with the bytes that could be read.
  Status AppendAt(int64_t offset, int64_t count, StringBase& out);
  /// Fills `buffer` with the bytes from `offset`, or fails likewise. Leaves the position alone.
  Status ReadAt(int64_t offset, std::span<char> buffer);
  /// Some of the bytes from `offset` on, none only at the end, valid until the next call on this
  /// stream. Leaves the position alone.
  Status Peek(int64_t offset, std::string_view& out);
  Status Write(std::string_view data);
  /// Tells a file that it is to hold at least `size` bytes. Changes nothing that can be read.
  void Preallocate(int64_t size);
  /// Drops what lies behind the position. A host's stream cannot be cut, and stays as it is.
  Status Truncate();

  /// Tells `observer` of every write from now on, or no one when null.
  void set_write_observer(WriteObserver* observer) { observer_ = observer; }

  /// Whether the bytes are in memory, where data() shows them.
  bool in_memory() const { return source_ == Source::kMemory || source_ == Source::kView; }
  /// The contents of a stream in memory.
  std::string_view data() const { return source_ == Source::kView ? view_ : memory_.view(); }
  /// Hands over what OpenMemory and Write put in memory.
  ByteString TakeData();

 private:
  enum class Source { kNone, kHost, kFile, kMemory, kView };

  void Start(Source source);
  Status MoveSourceTo(int64_t offset);
  Status ReadSource(int64_t offset, std::span<char> buffer, size_t& count);
  Status ReadFrom(int64_t offset, std::span<char> buffer, size_t& count);
  Status SetErrorText(Status status) const;
  /// As SetErrorText, with the system's reason after a failed write to the file, as "Error
  /// writing file. No space left on device.", so that a full disk says so.
  Status SetFileErrorText(Status status) const;

  Source source_ = Source::kNone;
  DataStream* host_ = nullptr;
  bool written_to_host_ = false;
  FileHandle file_;
  ByteString memory_;
  std::string_view view_;

  int64_t position_ = 0;
  /// Where the file or the host's stream stands, and its size; -1 when unknown.
  int64_t source_position_ = 0;
  int64_t size_ = -1;
  /// The bytes last read from the file or the host's stream, which start at `window_start_`.
  std::string_view window_;
  int64_t window_start_ = 0;
  ReadBlock window_block_;
  WriteObserver* observer_ = nullptr;
};

namespace PdfHelpers {

/// Copies `in` from its position to its end, which needs no seeking.
Status CopyRest(PdfDataStream& in, PdfDataStream& out);
/// Copies `in` from `offset` to its end, in blocks.
Status CopyStream(PdfDataStream& in, int64_t offset, PdfDataStream& out);
/// Copies exactly `count` bytes; kCannotReadPdfStream when `in` ends first.
Status CopyStreamRange(PdfDataStream& in, int64_t offset, int64_t count, PdfDataStream& out);

}  // namespace PdfHelpers
}  // namespace vellumark
