#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/inline_string.h"
#include "core/zlib_codec.h"

namespace vellumark {

class PdfDictionary;
class PdfStream;
namespace PdfHelpers {
class InflateBudget;
}

/// The streams of a page's Contents: the one stream, or the streams of its array in order (ISO
/// 32000-1, 7.8.2); an entry of the array that is no stream is left out.
Status ListContentStreams(PdfDictionary& page, std::vector<PdfStream*>& streams);

/// The decoded data of one content stream, whatever standard filters it names, in their order:
/// by PdfHelpers::DecodeFilters, or as GetDecodedData for FlateDecode alone when no `reader` is
/// given. Past `max_size`, the chain of filters gives kOutOfMemory without a text. What it
/// decodes, every stage of a chain and stored bytes alike, is charged to the work of the file's
/// operation, or for the first `reader` of the stream in the operation to its pool of first
/// readings (InflateBudget::ReadLimitFor), and past what is left of that, kDecompression says so.
/// A `reader` that decoded the stream before in the same operation is charged only for what it
/// decodes beyond that.
Status DecodeContentStream(PdfStream& stream, ByteString& out, size_t max_size,
                           const void* reader = nullptr);

/// The decoded bytes of a page's content, a window at a time: its stream, or the streams of its
/// array with a line feed between them (ISO 32000-1, 7.8.2). Flate data is inflated as the window
/// is filled, so that a reader holds only the bytes it has not consumed yet; a stream with a
/// predictor or other filters is decoded whole, within the read bound.
///
/// A stream of the file may decode to no more than its read bound, 64 MB plus 8 times the size
/// of the file (docs/security.md), or the own room of a stream that a page copy brought where
/// that is more (InflateBudget::OwnRoomOf): past it, filling fails with kDecompression (804),
/// whatever the reader keeps. What a reader keeps or writes of the content has the same bound.
/// Every byte read from the file's streams is charged to the operation as well (InflateBudget):
/// the first reading of each stream in it to the pool of first readings, every reading after it
/// by another reader to the work; past either, kDecompression too. A reader that reads the same
/// stream again in one operation pays for it once (`reader`, InflateBudget::ChargedRead). A stream
/// that pages share is decoded once more by the second reader and kept, where memory allows, and
/// the readers after it read what it gave for a share of its cost; a stream too large to keep is
/// charged to each reader after the first. Bytes in memory have no bound.
class ContentSource {
 public:
  ContentSource() = default;
  ContentSource(const ContentSource&) = delete;
  ContentSource& operator=(const ContentSource&) = delete;

  /// The page's content streams. `decodable` says whether every one names only standard filters
  /// of text (PdfHelpers::HasStandardFilters); when not, the source is empty, as the bytes could
  /// not be read as content. `reader` tells who reads, the page when not given: one that reads
  /// its streams again in the same operation is charged for them once.
  Status Open(PdfDictionary* page, bool* decodable = nullptr, const void* reader = nullptr);
  /// One of the page's content streams alone, charged as Open charges it, after `before` bytes
  /// of the page's content that count towards its read bound.
  Status OpenPart(PdfDictionary* page, PdfStream& stream, const void* reader, size_t before);
  /// Content that is in memory already; the bytes must outlive the source.
  void OpenBytes(std::string_view bytes);
  /// Content in memory as a zlib stream (RFC 1950), inflated as the window is filled; the bytes
  /// must outlive the source.
  void OpenDeflated(std::string_view bytes);
  /// Starts again from the first byte.
  Status Rewind();
  /// Has the window give `bytes` before what is left, as if they came first; for a source of
  /// streams or deflated bytes, not of bytes in memory. Rewind forgets them.
  void Prepend(std::string_view bytes) {
    if (!from_bytes_) buffer_.Insert(start_, bytes);
  }

  /// The bytes decoded and not discarded yet.
  std::string_view window() const { return (from_bytes_ ? bytes_ : buffer_.view()).substr(start_); }
  /// Makes the window hold at least `size` bytes, or all that is left.
  Status Fill(size_t size);
  /// No byte is left to decode: the window holds all that remains.
  bool AtEnd() const { return at_end_; }
  /// Drops the first `count` bytes of the window.
  void Discard(size_t count);
  /// The count of bytes decoded so far.
  size_t decoded() const { return decoded_; }
  /// What the streams of the file may decode to; Open sets it from the file.
  size_t read_bound() const { return read_bound_; }

  /// The read bound of the streams of a file of `size` bytes.
  static size_t ReadBoundFor(int64_t size);

 private:
  Status StartStream();
  Status DecodeSome();
  Status TooLarge() const;
  Status WorkSpent() const;

  /// The bytes of the stream under way that are copied to the window as they stand: stored
  /// bytes without a filter, or what a decoding of a shared stream gave (InflateBudget).
  std::string_view plain() const { return shared_ ? shared_->view() : stored(); }
  /// The stored data of the stream under way, or the deflated bytes in memory.
  std::string_view stored() const { return deflated_bytes_ ? bytes_ : raw_.view(); }

  std::vector<PdfStream*> streams_;
  std::string_view bytes_;
  bool from_bytes_ = false;
  bool deflated_bytes_ = false;
  size_t next_stream_ = 0;
  // The stored data of the stream under way, and how much of it has gone to the decoder.
  ByteString raw_;
  size_t raw_at_ = 0;
  bool flate_ = false;
  // Content whose Adler-32 is wrong is read, as content cut short is.
  ZlibCodec codec_{{.check = false}};
  ByteString buffer_;
  size_t start_ = 0;
  size_t decoded_ = 0;
  // What the parts of the page before this one decoded to.
  size_t decoded_before_ = 0;
  size_t read_bound_ = StringBase::kMaxSize;
  bool at_end_ = true;
  PdfDictionary* page_ = nullptr;
  // The work of the operation, which the streams of a file are charged with; none for bytes in
  // memory. What the stream under way may still add, and what it has added.
  PdfHelpers::InflateBudget* budget_ = nullptr;
  const void* reader_ = nullptr;
  // What the reader was charged for the stream under way, in the operation of that number.
  PdfStream* current_ = nullptr;
  size_t* charged_ = nullptr;
  uint64_t operation_ = 0;
  size_t work_room_ = 0;
  size_t stream_work_ = 0;
  // The bytes that the stream under way decoded to so far, and what a decoding of it that pages
  // share gave, when the source reads that.
  size_t stream_size_ = 0;
  std::shared_ptr<const ByteString> shared_;
  // The second reader of a stream that another read whole gathers what it decodes, to keep.
  bool keeping_ = false;
  ByteString keep_;
};

}  // namespace vellumark
