#pragma once

#include <array>
#include <memory>

#include "core/data_stream.h"
#include "core/zlib_codec.h"
#include "family/streams/codec_stream.h"

namespace vellumark {

/// The caller's stream, read through a buffer of its own and written straight through. It starts
/// in text mode, so that ReadLine over it behaves as over a file read as text. When it is closed
/// without closing the caller's stream, that stream is moved back over what was buffered and not
/// delivered.
class SourceCodecStream : public CodecStream {
 public:
  static constexpr size_t kLookahead = 4096;

  /// `stream` is borrowed; `close_stream` closes it with this one.
  SourceCodecStream(DataStream* stream, bool close_stream, CodecProgress progress = {});
  ~SourceCodecStream() override;

  size_t Read(std::span<char> buffer) override;
  size_t ReadLine(std::span<char> buffer) override;
  Status PutChar(char c) override { return Write({&c, 1}); }
  Status Flush() override;
  Status Write(std::string_view data) override;
  Status Close() override;

 protected:
  /// Bytes from the look-ahead buffer first; then, unless `once`, reads until the buffer is full
  /// or the stream ends, else a single read.
  size_t ReadBytes(std::span<char> buffer, bool once);

  DataStream* stream_;

 private:
  /// Refills the empty look-ahead buffer; false at the end or after a failure.
  bool Refill();

  bool close_stream_;
  bool closed_ = false;
  std::array<char, kLookahead> lookahead_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

/// A caller's stream read through a 4096-byte look-ahead buffer, in binary mode; its size is
/// asked of the stream each time.
class LookaheadCodecStream final : public SourceCodecStream {
 public:
  LookaheadCodecStream(DataStream* stream, bool close_stream, CodecProgress progress = {});

  Status Open(std::string_view, CodecOpenMode, bool, int64_t) override { return error::kFailed; }
  size_t Read(std::span<char> buffer) override;
  Status PutChar(char) override { return error::kFailed; }
  Status Write(std::string_view data) override;
  Status NextPart() override { return error::kFailed; }
  int64_t GetSize() override { return stream_ ? stream_->GetSize() : 0; }
};

/// A reader that deflates what it reads from its source. Format 1 is raw deflate (RFC 1951),
/// format 2 the zlib format (RFC 1950) and format 3 gzip (RFC 1952); any other is raw deflate.
class DeflateFilterStream final : public CodecStream {
 public:
  static constexpr size_t kChunk = 65536;

  DeflateFilterStream(std::unique_ptr<CodecStream> source, int format, CodecProgress progress = {});

  Status Open(std::string_view, CodecOpenMode, bool, int64_t) override { return Status::Ok(); }
  size_t Read(std::span<char> buffer) override;
  size_t ReadLine(std::span<char>) override { return 0; }
  Status PutChar(char) override { return Status::Ok(); }
  Status Flush() override { return Status::Ok(); }
  Status Close() override;
  /// The text of the pending error, for a failure of the compressor.
  std::string_view error_text() const { return error_text_; }

 private:
  Status Refill();

  std::unique_ptr<CodecStream> source_;
  ZlibCodec zlib_;
  ByteString output_;
  ByteString error_text_;
  size_t position_ = 0;
  bool finished_ = false;
};

/// A writer that inflates what is written into it and writes the result to its target, with the
/// formats of DeflateFilterStream.
class InflateFilterStream final : public CodecStream {
 public:
  static constexpr size_t kChunk = 65536;

  InflateFilterStream(std::unique_ptr<CodecStream> target, int format, CodecProgress progress = {});

  Status Open(std::string_view, CodecOpenMode, bool, int64_t) override { return Status::Ok(); }
  size_t Read(std::span<char>) override { return 0; }
  size_t ReadLine(std::span<char>) override { return 0; }
  Status PutChar(char c) override { return Write({&c, 1}); }
  Status Write(std::string_view data) override;
  Status Flush() override;
  Status Close() override;
  /// The text of the last failure of the decoder.
  std::string_view error_text() const { return error_text_; }

 private:
  Status Drain();

  std::unique_ptr<CodecStream> target_;
  ZlibCodec zlib_;
  ByteString input_;
  ByteString error_text_;
  /// The first bytes of the zlib or gzip header, which a failure is first laid to.
  ByteString header_;
  ZlibCodec::Framing framing_;
};

}  // namespace vellumark
