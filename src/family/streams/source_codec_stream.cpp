/*
 * Connects codecs to a DataStream and puts compression in between. Reading by lines needs bytes
 * ahead of the line's end, so these are kept in lookahead_, which every later read must use up
 * before it asks the stream again. The deflating filter is pulled: its Read fetches from the
 * source and compresses. The inflating filter is pushed: its Write gathers chunks, and only Flush
 * or Close sends the last partial one to the target.
 */
#include "family/streams/source_codec_stream.h"

#include <algorithm>
#include <cstring>

#include "family/errors.h"

namespace vellumark {

SourceCodecStream::SourceCodecStream(DataStream* stream, bool close_stream, CodecProgress progress)
    : CodecStream(progress), stream_(stream), close_stream_(close_stream) {
  // A stream that cannot tell its size answers below zero, which becomes 0 and holds the
  // percentage at 0.
  total_size_ = stream ? std::max<int64_t>(0, stream->GetSize()) : 0;
}

// Close works once only, so this does nothing after an explicit Close.
SourceCodecStream::~SourceCodecStream() { Close().Ignore(); }

bool SourceCodecStream::Refill() {
  if (!stream_) return false;
  const int64_t count = stream_->Read(lookahead_);
  // A failure leaves the lookahead empty, just as the end does; only the pending error sets it
  // apart.
  if (count < 0) SetPendingError(error::kCodecReadFailed);
  begin_ = 0;
  end_ = count > 0 ? static_cast<size_t>(count) : 0;
  return end_ > 0;
}

size_t SourceCodecStream::ReadBytes(std::span<char> buffer, bool once) {
  // Bytes left by an earlier ReadLine go first, and the rest is read straight into the caller's
  // buffer. With 10 left and 100 wanted, the stream is asked for 90; with `once` the call then
  // returns whatever that one read brought.
  size_t count = std::min(buffer.size(), end_ - begin_);
  std::memcpy(buffer.data(), lookahead_.data() + begin_, count);
  begin_ += count;
  while (stream_ && count < buffer.size()) {
    const int64_t got = stream_->Read(buffer.subspan(count));
    if (got < 0) SetPendingError(error::kCodecReadFailed);
    if (got <= 0) break;
    count += static_cast<size_t>(got);
    if (once) break;
  }
  return count;
}

size_t SourceCodecStream::Read(std::span<char> buffer) { return ReadBytes(buffer, false); }

size_t SourceCodecStream::ReadLine(std::span<char> buffer) {
  size_t count = 0;
  while (count < buffer.size()) {
    if (begin_ == end_ && !Refill()) break;
    const std::string_view line =
        TakeLine({lookahead_.data() + begin_, end_ - begin_}, buffer.size() - count);
    std::memcpy(buffer.data() + count, line.data(), line.size());
    begin_ += line.size();
    count += line.size();
    if (line.ends_with('\n')) break;
  }
  AddProgress(count);
  return ToTextLine(buffer, count);
}

Status SourceCodecStream::Flush() { return stream_ ? stream_->Flush() : Status::Ok(); }

Status SourceCodecStream::Write(std::string_view data) {
  while (!data.empty()) {
    const int64_t count = stream_ ? stream_->Write(data) : -1;
    // Zero counts as a failure, since a stream that takes nothing would keep the loop running
    // forever.
    if (count <= 0) {
      SetPendingError(error::kCodecWriteFailed);
      return error::kCodecWriteFailed;
    }
    // The minimum guards remove_prefix against a stream that claims more than it was given.
    data.remove_prefix(std::min(data.size(), static_cast<size_t>(count)));
  }
  return Status::Ok();
}

Status SourceCodecStream::Close() {
  if (closed_ || !stream_) return Status::Ok();
  // Set before the stream is closed, so a failing close is not tried again by the destructor.
  closed_ = true;
  if (close_stream_) return stream_->Close();
  // Give back what was read ahead, so that the caller's stream stands after what was used.
  if (begin_ < end_ && stream_->IsSeekable()) {
    // If 500 bytes were read ahead and 120 used, the stream moves back by 380.
    stream_->Seek(-static_cast<int64_t>(end_ - begin_), SeekOrigin::kCurrent);
  }
  begin_ = end_ = 0;
  return Status::Ok();
}

LookaheadCodecStream::LookaheadCodecStream(DataStream* stream, bool close_stream,
                                           CodecProgress progress)
    : SourceCodecStream(stream, close_stream, progress) {
  binary_ = true;
  ReportStart();
}

size_t LookaheadCodecStream::Read(std::span<char> buffer) {
  // One read of the stream per call at most, so a count below the buffer's size does not mean that
  // the input has ended.
  const size_t count = ReadBytes(buffer, true);
  AddProgress(count);
  return count;
}

Status LookaheadCodecStream::Write(std::string_view data) {
  while (!data.empty()) {
    const int64_t count = stream_ ? stream_->Write(data) : -1;
    // Leaves no pending error, so the result is the only sign of the failure.
    if (count <= 0) return error::kFailed;
    data.remove_prefix(std::min(data.size(), static_cast<size_t>(count)));
  }
  return Status::Ok();
}

namespace {

ZlibCodec::Framing FilterFraming(int format) {
  switch (format) {
    case 2:
      return ZlibCodec::Framing::kZlib;
    case 3:
      return ZlibCodec::Framing::kGzip;
    default:
      return ZlibCodec::Framing::kRaw;
  }
}

ZlibCodec::Options FilterOptions(int format) {
  // The data comes in parts, so the end is not declared here; DeflatePart is told of it by its own
  // argument.
  return {.level = 6, .finish = false, .framing = FilterFraming(format)};
}

/// Whether the first bytes of the data cannot begin a stream of the framing.
bool IsBadHeader(ZlibCodec::Framing framing, std::string_view header) {
  // A byte that never arrived reads as 0, so input too short for its header counts as a bad
  // header.
  const auto byte = [header](size_t i) {
    return static_cast<uint8_t>(i < header.size() ? header[i] : 0);
  };
  switch (framing) {
    case ZlibCodec::Framing::kZlib:
      // RFC 1950 2.2: the method deflate with a window of at most 32 KB, no preset dictionary,
      // and the two bytes a multiple of 31.
      return (byte(0) & 0x0F) != 8 || (byte(0) >> 4) > 7 || (byte(1) & 0x20) ||
             (byte(0) * 256 + byte(1)) % 31 != 0;
    case ZlibCodec::Framing::kGzip:
      // RFC 1952 2.3.1: ID1 31, ID2 139 and CM 8, deflate.
      return byte(0) != 0x1F || byte(1) != 0x8B || byte(2) != 8;
    case ZlibCodec::Framing::kRaw:
      break;
  }
  return false;
}

// As many as the gzip test needs; the zlib test looks at two.
constexpr size_t kHeaderBytes = 3;

}  // namespace

DeflateFilterStream::DeflateFilterStream(std::unique_ptr<CodecStream> source, int format,
                                         CodecProgress progress)
    : CodecStream(progress), source_(std::move(source)), zlib_(FilterOptions(format)) {}

Status DeflateFilterStream::Refill() {
  output_.Clear();
  position_ = 0;
  ByteString chunk;
  // The compressor may take a chunk and give nothing out yet, so chunks are fed until output
  // appears or the source ends. The last round passes an empty chunk with the flag set, which lets
  // it write what it still holds.
  while (output_.empty() && !finished_) {
    chunk.Resize(kChunk);
    const size_t count = source_ ? source_->Read({chunk.data(), kChunk}) : 0;
    // Checked before a count of 0 is taken for the end, or a failed read would finish the
    // compressed data as if it were whole.
    if (source_) VM_TRY(source_->pending_error());
    chunk.Resize(count);
    finished_ = count == 0;
    if (const Status status = zlib_.DeflatePart(chunk, finished_, output_); !status.ok()) {
      if (status == error::kOutOfMemory) return status;
      error_text_.Assign(kCompressionErrorText);
      return error::kCompressorInit;
    }
  }
  return Status::Ok();
}

size_t DeflateFilterStream::Read(std::span<char> buffer) {
  size_t count = 0;
  while (count < buffer.size()) {
    if (position_ == output_.size()) {
      if (finished_) break;
      if (const Status status = Refill(); !status.ok()) {
        SetPendingError(status);
        // Bytes already copied in this call are not reported; the caller finds the error pending.
        return 0;
      }
      if (output_.empty()) break;
    }
    const size_t take = std::min(buffer.size() - count, output_.size() - position_);
    std::memcpy(buffer.data() + count, output_.data() + position_, take);
    position_ += take;
    count += take;
  }
  AddProgress(count);
  return count;
}

Status DeflateFilterStream::Close() {
  zlib_.End();
  Status closed;
  if (source_) closed = source_->Close();
  // Released whatever its Close answered, so a second Close finds no source and succeeds.
  source_.reset();
  output_.Clear();
  position_ = 0;
  return closed;
}

InflateFilterStream::InflateFilterStream(std::unique_ptr<CodecStream> target, int format,
                                         CodecProgress progress)
    : CodecStream(progress),
      target_(std::move(target)),
      zlib_(FilterOptions(format)),
      framing_(FilterFraming(format)) {}

Status InflateFilterStream::Drain() {
  if (input_.empty()) return Status::Ok();
  if (header_.size() < kHeaderBytes) {
    // Collected before the input is cleared, and over several calls if need be: a first piece of
    // two bytes leaves one to be taken from the next.
    header_.Append(input_.view().substr(0, kHeaderBytes - header_.size()));
  }
  ByteString output;
  const Status inflated = zlib_.Inflate(input_, output);
  // Cleared even after a failure, so that the Flush within Close does not feed the same bytes
  // again.
  input_.Clear();
  if (inflated == error::kZlibInit) {
    error_text_.Assign(kInflaterInitText);
    return error::kInflaterInit;
  }
  if (inflated == error::kZlibData) {
    // The kept bytes tell which error to report: damage behind a sound header is an error of the
    // data.
    const bool header = IsBadHeader(framing_, header_);
    error_text_.Assign(header ? kCompressedHeaderText : kCompressedDataText);
    return header ? error::kCompressedHeader : error::kCompressedData;
  }
  VM_TRY(inflated);
  return target_ ? target_->Write(output) : Status::Ok();
}

Status InflateFilterStream::Write(std::string_view data) {
  while (!data.empty()) {
    // input_ is always shorter than kChunk here, because Drain empties it whenever it fills. Bad
    // data is therefore noticed only when a chunk is full or at the flush.
    const size_t take = std::min(data.size(), kChunk - input_.size());
    input_.Append(data.substr(0, take));
    data.remove_prefix(take);
    if (input_.size() == kChunk) VM_TRY(Drain());
  }
  return Status::Ok();
}

Status InflateFilterStream::Flush() {
  VM_TRY(Drain());
  return target_ ? target_->Flush() : Status::Ok();
}

Status InflateFilterStream::Close() {
  // Runs while the inflater and the target still exist. Its result is what the caller gets, and
  // both are released even when it failed.
  const Status flushed = Flush();
  if (target_) target_->Close().Ignore();
  target_.reset();
  zlib_.End();
  return flushed;
}

}  // namespace vellumark
