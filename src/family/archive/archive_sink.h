#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/data_stream.h"
#include "core/file_handle.h"
#include "core/file_stream.h"
#include "core/file_system.h"
#include "core/inline_string.h"
#include "core/replacement_file.h"
#include "core/zlib_codec.h"

namespace vellumark {

class ArchiveBase;

/// A byte source or destination with a position, through which the archives move their bytes.
/// Seeks answer the new position, or -1 and leave the position where it was.
class ArchiveSink {
 public:
  virtual ~ArchiveSink() = default;
  virtual Status OpenRead() = 0;
  virtual Status OpenWrite() = 0;
  virtual Status Close() = 0;
  /// -1 when unknown.
  virtual int64_t GetSize() = 0;
  virtual int64_t Tell() = 0;
  virtual int64_t SeekCur(int64_t offset) = 0;
  virtual int64_t SeekEnd(int64_t offset) = 0;
  virtual int64_t SeekSet(int64_t position) = 0;
  /// Reads exactly `buffer.size()` bytes, else fails.
  virtual Status Read(std::span<char> buffer) = 0;
  virtual Status Write(std::string_view data) = 0;
  virtual Status Flush() { return Status::Ok(); }

  /// A little-endian word; bytes that cannot be read count as 0.
  uint32_t ReadUInt32LE();
};

/// Reads a borrowed string, and writes only at its end.
class MemorySink final : public ArchiveSink {
 public:
  explicit MemorySink(ByteString& data) : data_(&data) {}
  Status OpenRead() override { return Status::Ok(); }
  Status OpenWrite() override { return Status::Ok(); }
  Status Close() override { return Status::Ok(); }
  int64_t GetSize() override { return static_cast<int64_t>(data_->size()); }
  int64_t Tell() override { return position_; }
  int64_t SeekCur(int64_t offset) override { return SeekSet(position_ + offset); }
  int64_t SeekEnd(int64_t offset) override { return SeekSet(GetSize() + offset); }
  int64_t SeekSet(int64_t position) override;
  Status Read(std::span<char> buffer) override;
  Status Write(std::string_view data) override;

 private:
  ByteString* data_;
  int64_t position_ = 0;
};

/// A caller's stream, which is closed with the sink only when asked.
class StreamSink final : public ArchiveSink {
 public:
  StreamSink(DataStream& stream, bool close_stream) : stream_(stream, close_stream) {}
  ~StreamSink() override { stream_.Close().Ignore(); }
  Status OpenRead() override { return Status::Ok(); }
  Status OpenWrite() override { return Status::Ok(); }
  Status Close() override { return stream_.Close(); }
  int64_t GetSize() override { return stream_.GetSize(); }
  int64_t Tell() override { return stream_.Seek(0, SeekOrigin::kCurrent); }
  int64_t SeekCur(int64_t offset) override { return stream_.Seek(offset, SeekOrigin::kCurrent); }
  int64_t SeekEnd(int64_t offset) override {
    return stream_.Seek(stream_.GetSize() + offset, SeekOrigin::kBegin);
  }
  int64_t SeekSet(int64_t position) override { return stream_.Seek(position, SeekOrigin::kBegin); }
  Status Read(std::span<char> buffer) override { return stream_.Read(buffer); }
  Status Write(std::string_view data) override { return stream_.Write(data); }

 private:
  FileStream stream_;
};

/// What an archive reads from: `data` when it holds any, else the caller's `stream` when one is
/// set, else the file at `path`. The sink is not yet opened.
std::unique_ptr<ArchiveSink> MakeReadSink(ByteString& data, DataStream* stream, bool close_stream,
                                          std::string_view path);

/// A file; writing empties it unless `truncate` is off, when the caller positions it.
class ArchiveFileSink final : public ArchiveSink {
 public:
  /// With `links` kNoFollow, a link where the file is to be written is refused, dangling or not.
  explicit ArchiveFileSink(std::string_view path, bool truncate = true,
                           Links links = Links::kFollow)
      : path_(path), truncate_(truncate), links_(links) {}
  Status OpenRead() override { return file_.OpenRead(path_); }
  Status OpenWrite() override;
  Status Close() override { return file_.Close(); }
  int64_t GetSize() override { return file_.GetSize(); }
  int64_t Tell() override { return file_.Seek(0, SeekOrigin::kCurrent); }
  int64_t SeekCur(int64_t offset) override { return file_.Seek(offset, SeekOrigin::kCurrent); }
  int64_t SeekEnd(int64_t offset) override { return file_.Seek(offset, SeekOrigin::kEnd); }
  int64_t SeekSet(int64_t position) override { return file_.Seek(position, SeekOrigin::kBegin); }
  Status Read(std::span<char> buffer) override { return file_.ReadExact(buffer); }
  Status Write(std::string_view data) override { return file_.Write(data); }

 private:
  ByteString path_;
  bool truncate_;
  Links links_;
  FileHandle file_;
};

/// A file that takes its name whole or not at all (ReplacementFile): written beside it, put in
/// place by Commit, and discarded when the sink goes without one.
class ReplacementSink final : public ArchiveSink {
 public:
  explicit ReplacementSink(std::string_view path, ReplacementOptions options = {})
      : path_(path), options_(options) {}
  Status OpenRead() override { return error::kFailed; }
  Status OpenWrite() override { return file_.Open(path_, options_); }
  /// Leaves the file open: only Commit puts it in place.
  Status Close() override { return Status::Ok(); }
  int64_t GetSize() override { return file_.file().GetSize(); }
  int64_t Tell() override { return file_.file().Seek(0, SeekOrigin::kCurrent); }
  int64_t SeekCur(int64_t offset) override {
    return file_.file().Seek(offset, SeekOrigin::kCurrent);
  }
  int64_t SeekEnd(int64_t offset) override { return file_.file().Seek(offset, SeekOrigin::kEnd); }
  int64_t SeekSet(int64_t position) override {
    return file_.file().Seek(position, SeekOrigin::kBegin);
  }
  Status Read(std::span<char> buffer) override { return file_.file().ReadExact(buffer); }
  Status Write(std::string_view data) override { return file_.Write(data); }

  /// Starts the new file with a copy of the whole of `path`, for an append that keeps what was
  /// there until the end: the copy is cheap where the file system shares blocks.
  Status CopyFrom(std::string_view path);
  Status Commit() { return file_.Commit(); }
  void Discard() { file_.Discard(); }
  ByteString ErrorText() const { return file_.ErrorText(); }

 private:
  ByteString path_;
  ReplacementOptions options_;
  ReplacementFile file_;
};

/// Deflates (RFC 1951, raw) what is written into it and passes the result to the next sink, and
/// builds the gzip framing of RFC 1952 around it.
class DeflateSink final : public ArchiveSink {
 public:
  explicit DeflateSink(int level) : compressor_(level) {}
  void set_next(ArchiveSink* next) { next_ = next; }

  Status OpenRead() override { return error::kFailed; }
  Status OpenWrite() override {
    finished_ = false;
    return compressor_.Reset();
  }
  /// Finishes the stream into the next sink, which stays open.
  Status Close() override;
  int64_t GetSize() override { return next_ ? next_->GetSize() : -1; }
  int64_t Tell() override { return next_ ? next_->Tell() : -1; }
  int64_t SeekCur(int64_t) override { return -1; }
  int64_t SeekEnd(int64_t) override { return -1; }
  int64_t SeekSet(int64_t) override { return -1; }
  Status Read(std::span<char>) override { return error::kFailed; }
  Status Write(std::string_view data) override { return Deflate(data, false); }
  Status Flush() override { return Deflate({}, true); }

  /// The header and the trailer of a member; `modified` is in milliseconds since 1970 UTC.
  Status WriteHeader(std::string_view name, std::string_view comment, int64_t modified);
  Status WriteFooter();
  static void BuildGzipHeader(std::string_view name, std::string_view comment, int64_t modified,
                              ByteString& out);
  static void BuildGzipFooter(uint32_t crc, uint32_t length, ByteString& out);

 private:
  Status Deflate(std::string_view data, bool finish);

  ArchiveSink* next_ = nullptr;
  DeflateCompressor compressor_;
  bool finished_ = false;
  ByteString chunk_;
};

/// Reports every write to its archive's progress, then passes it on.
class ProgressSink final : public ArchiveSink {
 public:
  ProgressSink(ArchiveBase& owner, const ByteString& name, ArchiveSink* inner)
      : owner_(owner), name_(name), inner_(inner) {}
  ~ProgressSink() override { Close().Ignore(); }
  Status OpenRead() override { return inner_ ? inner_->OpenRead() : Status::Ok(); }
  Status OpenWrite() override { return inner_ ? inner_->OpenWrite() : Status::Ok(); }
  /// Closes the inner sink, which its owner still holds.
  Status Close() override;
  int64_t GetSize() override { return inner_ ? inner_->GetSize() : 0; }
  int64_t Tell() override { return inner_ ? inner_->Tell() : 0; }
  int64_t SeekCur(int64_t offset) override { return inner_ ? inner_->SeekCur(offset) : 0; }
  int64_t SeekEnd(int64_t offset) override { return inner_ ? inner_->SeekEnd(offset) : 0; }
  int64_t SeekSet(int64_t position) override { return inner_ ? inner_->SeekSet(position) : 0; }
  Status Read(std::span<char> buffer) override {
    return inner_ ? inner_->Read(buffer) : error::kFailed;
  }
  Status Write(std::string_view data) override;

 private:
  ArchiveBase& owner_;
  const ByteString& name_;
  ArchiveSink* inner_;
};

}  // namespace vellumark
