#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "core/inline_string.h"

namespace vellumark {

class ConfigurableObject;
class ZlibCodec;
class PdfDictionary;
class PdfStream;

/// FlateDecode, the one filter that is applied and undone. `out` changes only on success.
namespace PdfHelpers {

/// The level at which the library deflates what it writes.
inline constexpr int kDeflateLevel = 4;

/// One zlib stream at kDeflateLevel.
Status Deflate(std::string_view data, ByteString& out);
/// Data that is cut short, or whose Adler-32 is wrong, gives what it holds, without a failure.
/// A result longer than `max_size` gives kOutOfMemory, without a text. `inflated`, when given,
/// receives what was inflated, on failure too, for a caller to charge that work; `fault`, on
/// failure, what zlib said of the data.
Status Inflate(std::string_view data, ByteString& out, size_t max_size = StringBase::kMaxSize,
               size_t* inflated = nullptr, ByteString* fault = nullptr);

/// Inflates, and undoes the PNG predictor that the dictionary's DecodeParms names. A result
/// longer than `max_size` gives kDecompression and sets `overran`; the text says that the size of
/// the document allows no more when `document_limit` says the limit is the document's.
/// `inflated` is as Inflate's.
Status FlateDecode(std::string_view data, const PdfDictionary& stream_dictionary, ByteString& out,
                   size_t max_size = StringBase::kMaxSize, bool document_limit = false,
                   bool* overran = nullptr, size_t* inflated = nullptr);

/// The full name (ISO 32000-1, 7.4.1, table 6) of the standard filter that `name` gives in full or
/// by the abbreviation of inline images (8.9.7, table 94): AHx, A85, LZW, Fl, RL, CCF or DCT.
/// Readers take the abbreviations in the Filter of any stream, and so does every reader of
/// filters here, through this. Any other name is given back as it is. DecodeParms keeps its full
/// key in a stream: its abbreviation DP belongs to inline images, and qpdf reads no DP there.
std::string_view FullFilterName(std::string_view name);

/// Whether the dictionary's Filter, a name or an array of names, names `filter`, a full name, in
/// full or abbreviated.
bool NamesFilter(const PdfDictionary& stream_dictionary, std::string_view filter);

/// As PdfStream::GetDecodedData, for a certificate, CRL, OCSP response or time-stamp token. DER
/// compresses poorly, so data that grows more than a hundredfold was made to exhaust memory, and
/// gives kDecompression; so does data that grows well past the length that its first element
/// states (X.690, 8.1.3), or, not starting as a SEQUENCE, past a window: it is inflated no further.
Status DecodeDerStream(PdfStream& stream, ByteString& out);

/// Bounds what the streams of one input inflate to, so that a small file cannot exhaust memory or
/// time; sound files stay far below. Two bounds follow the size of the input:
///
/// - Memory: what is decoded whole into memory may grow to what is left of kGrowth times the input
///   and kFloor bytes on top. What is kept as long as the file is loaded (object streams,
///   cross-reference streams, which also share a fixed bound for the whole load) is charged, and
///   so is what a caller holds through a DecodedHold, until the hold ends. What is decoded and let
///   go need only fit in what is left, and a decoding that runs into the limit fails alone.
/// - Work: all that the streams of the file inflate to in one operation (a method that the host
///   calls, StartOperation) together, twice the memory bound, so that a file of many bombs costs
///   time in proportion to its size, however many of them an operation meets. Streams that the
///   file did not bring from its input (SetData) are held to this bound alone, or where that is
///   more to the room that their own stored bytes would have in a file of their own: kGrowth
///   times their size for one decoding, twice that in all for one operation, whoever reads them
///   (pages that share a copied stream draw on one room).
///
/// The first reading of each stream in an operation by a reader of page content (ChargedRead)
/// draws on a pool of its own instead, the bound of what a conversion may write
/// (WriteBoundFor): reading every page of a document once may cost what converting it costs,
/// while readings of a stream already read in the operation, by another reader, draw on the work
/// above. Each reading is still held to the read bound of page content on its own.
///
/// GetDecodedData takes its limit from here, and a maximum that a caller gives only lowers it.
/// Readers of one stream a window at a time (page content, an attachment saved to a file) keep
/// little, and bound what they read through on their own. Beyond a bound, kDecompression with a
/// text that says so.
class InflateBudget {
 public:
  void Reset(int64_t input_size);
  /// Gives the work of a new operation its whole allowance.
  void StartOperation() {
    work_left_ = work_allowance_;
    first_read_left_ = first_read_allowance_;
    first_readers_.clear();
    reads_.clear();
    DropSharedReads();
    gathering_ended_ = false;
    ++operation_;
  }
  /// Tells one operation from the next: what ChargedRead gave lasts as long as this stays.
  uint64_t operation() const { return operation_; }
  /// What the stream may inflate to.
  size_t LimitFor(const PdfStream& stream) const;
  /// What one operation may still decode of the stream, held in memory or not: the work left, or
  /// for a stream that the file did not bring from its input, what is left of its own room where
  /// that is more, as LimitFor allows.
  size_t WorkLimitFor(const PdfStream& stream) const;
  /// What a cross-reference or object stream may inflate to.
  size_t LimitForStructure(const PdfStream& stream) const;
  /// Charges a decoding of a structure stream with `limit`: what it produced and keeps, and all of
  /// the structure bound's `limit` when it `overran` it, so that a bomb there is inflated once.
  void SpendOnStructure(bool overran, size_t limit, size_t produced);
  /// What `reader` has been charged in this operation for reading `stream` through, for it to
  /// raise as it reads: a reader that reads the same stream again (a replacement finds its text,
  /// then writes it) pays for it once, while readers that share a stream (pages with one content
  /// stream) each pay for their own reading. The first reader of a stream in the operation is its
  /// first reading's, for as long as the operation lasts.
  size_t& ChargedRead(const PdfStream& stream, const void* reader) {
    first_readers_.try_emplace(&stream, reader);
    return reads_[{&stream, reader}];
  }
  /// What `reader` may still decode of `stream` in this operation: what is left of the pool of
  /// first readings when it reads the stream first, else WorkLimitFor.
  size_t ReadLimitFor(const PdfStream& stream, const void* reader) const;
  /// Charges bytes that `reader` decoded of `stream` to the pool that ReadLimitFor drew on.
  void SpendRead(size_t bytes, const PdfStream& stream, const void* reader);
  /// The whole of the pool that ReadLimitFor draws on, for the text past it.
  size_t ReadAllowanceFor(const PdfStream& stream, const void* reader) const;
  /// What a conversion may write, in decoded bytes of all its streams together, of a document
  /// that holds `stored` bytes: kWriteGrowth times that and kWriteFloor more. A scan compresses
  /// a thousandfold and passes, a bomb does not.
  static size_t WriteBoundFor(int64_t stored);
  /// Charges the operation's work with bytes inflated, and the own room of `stream`, when given,
  /// if the file did not bring it from its input.
  void SpendWork(size_t bytes, const PdfStream* stream = nullptr);

  // Streams that pages share, such as a form template that each page shows beside its own text,
  // are decoded once in an operation where memory allows: a second reader decodes the stream
  // again and keeps what it gave, and every reader after it reads those bytes. The kept bytes of
  // an operation together hold at most half the memory bound, and are charged to it until the
  // next operation starts or DropSharedReads. A reader of kept bytes is charged half of them as
  // work (kSharedReadShare), once, for parsing them: 1,000 pages cannot read a kept stream of
  // megabytes each at no cost.

  /// Notes that `reader` read `stream` through to its end, `size` decoded bytes.
  void NoteWholeRead(const PdfStream& stream, const void* reader, size_t size);
  /// The kept bytes of the stream, or null.
  std::shared_ptr<const ByteString> SharedRead(const PdfStream& stream) const;
  /// Whether a reader other than `reader` read the stream whole in this operation, to a size that
  /// may still be kept: `reader` should then gather what it decodes and KeepSharedRead it.
  bool ShouldKeep(const PdfStream& stream, const void* reader) const;
  /// Keeps `data`, the whole decoding of `stream`, when it fits in SharedRoom.
  void KeepSharedRead(const PdfStream& stream, ByteString data);
  /// What room is left for kept bytes.
  size_t SharedRoom() const;
  /// Charges the work of reading `bytes` of kept data; false when that is past the work left.
  bool SpendSharedRead(size_t bytes);
  /// Lets the kept bytes go, and gives back their memory.
  void DropSharedReads();
  /// Forgets what was read of `stream`, whose data changed, and lets its kept bytes go.
  void ForgetSharedRead(const PdfStream& stream);
  size_t left() const { return left_; }
  /// Tells one load of a file from any other, of this file or another: what KeepForLoad charged
  /// is held as long as this stays.
  uint64_t load() const { return load_; }
  /// Charges `bytes` that a reader keeps for as long as the file stays loaded, such as the maps
  /// that fonts share; false, charging nothing, when less is left.
  bool KeepForLoad(size_t bytes) {
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }
  /// Gives back what KeepForLoad charged in this load, when the reader lets it go.
  void GiveBackForLoad(size_t bytes) { left_ = std::min(left_ + bytes, memory_bound_); }
  /// What is decoded whole into memory may grow to at most: kGrowth times the input and kFloor.
  size_t memory_bound() const { return memory_bound_; }
  /// A reader that gathers what it reads (the occurrences of a replacement) met
  /// the memory bound: the readers after it in the operation gather nothing more, so that each
  /// page of a file of many bombs cannot fill what is left again before it fails.
  void EndGathering() { gathering_ended_ = true; }
  bool gathering_ended() const { return gathering_ended_; }
  size_t work_left() const { return work_left_; }
  /// The work that each operation starts with.
  size_t work_allowance() const { return work_allowance_; }
  size_t structure_left() const { return structure_left_; }
  /// What one decoding of a stream that the file did not bring from its input may give on its
  /// own account: kGrowth times its stored size, as in a file of its own. 0 for the file's own.
  static size_t OwnRoomOf(const PdfStream& stream);

 private:
  friend class DecodedHold;

  /// What is left in this operation of the room of a stream that the file did not bring from its
  /// input, for one decoding: kGrowth times its stored size, within twice that for the operation.
  size_t OwnRoom(const PdfStream& stream) const;

  /// The kept bytes that a reader reads, divided by this, are charged as its work.
  static constexpr size_t kSharedReadShare = 2;

  /// Charges the own room of `stream`, when the file did not bring it from its input.
  void SpendOwnRoom(size_t bytes, const PdfStream& stream);
  /// Whether `reader` reads `stream` first in this operation.
  bool IsFirstReading(const PdfStream& stream, const void* reader) const;

  static constexpr size_t kWriteGrowth = 1024;
  static constexpr size_t kWriteFloor = size_t{256} << 20;
  static constexpr size_t kGrowth = 32;
  static constexpr size_t kFloor = size_t{32} << 20;
  /// Cross-reference and object streams list objects, not contents: tens of megabytes at most.
  static constexpr size_t kStructureBound = size_t{64} << 20;

  size_t left_ = StringBase::kMaxSize;
  size_t work_allowance_ = StringBase::kMaxSize;
  size_t work_left_ = StringBase::kMaxSize;
  size_t first_read_allowance_ = StringBase::kMaxSize;
  size_t first_read_left_ = StringBase::kMaxSize;
  /// The reader that read each stream first in this operation.
  std::map<const PdfStream*, const void*> first_readers_;
  size_t structure_left_ = kStructureBound;
  /// What each reader was charged for a stream, and under no reader, what the operation spent of
  /// the own room of a stream that the file did not bring from its input.
  std::map<std::pair<const PdfStream*, const void*>, size_t> reads_;
  /// The first reader that read a stream whole in this operation, what it decoded, and what a
  /// later reader kept of it.
  struct WholeRead {
    const void* reader = nullptr;
    size_t size = 0;
    std::shared_ptr<const ByteString> kept;
  };
  std::map<const PdfStream*, WholeRead> whole_reads_;
  size_t memory_bound_ = StringBase::kMaxSize;
  size_t kept_ = 0;
  bool gathering_ended_ = false;
  uint64_t operation_ = 0;
  uint64_t load_ = 0;
};

/// Charges a file's budget with decoded data that a caller keeps, such as the content of a page
/// while it is parsed or the text that a reader gathers from it, and gives it back when it ends.
/// It must end before the file is loaded again.
class DecodedHold {
 public:
  explicit DecodedHold(InflateBudget& budget) : budget_(budget) {}
  ~DecodedHold() { budget_.left_ += held_; }
  DecodedHold(const DecodedHold&) = delete;
  DecodedHold& operator=(const DecodedHold&) = delete;

  /// kDecompression, charging nothing, when the budget has less left; the error goes to `owner`.
  Status Add(size_t bytes, ConfigurableObject* owner);
  /// Holds `bytes` in all, as what the caller keeps grows or shrinks: kDecompression, holding what
  /// it held, when the budget has too little left.
  Status HoldExactly(size_t bytes, ConfigurableObject* owner) {
    if (bytes >= held_) return Add(bytes - held_, owner);
    budget_.left_ += held_ - bytes;
    held_ = bytes;
    return Status::Ok();
  }
  size_t held() const { return held_; }

 private:
  InflateBudget& budget_;
  size_t held_ = 0;
};

/// The decoded data of a stream a window at a time, for a reader that keeps less than it reads:
/// memory holds the stored data and one window. FlateDecode without a predictor is inflated as it
/// is read; other data is decoded whole by GetDecodedData, within the budget, and handed out in
/// windows. What the reader keeps of it is its own to charge, with a DecodedHold.
class StreamDecoder {
 public:
  /// At most `max_size` decoded bytes in all; past that Read gives kDecompression.
  explicit StreamDecoder(PdfStream& stream, size_t max_size = StringBase::kMaxSize);
  ~StreamDecoder();
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  /// The next window, of about kWindow bytes or fewer, in place of what `out` held; empty at the
  /// end of the data, and from then on.
  Status Read(ByteString& out);
  /// The decoded bytes handed out so far.
  size_t produced() const { return produced_; }
  /// Whether the data is inflated as it is read, and not decoded whole by GetDecodedData, which
  /// charges its work to the budget of the file itself.
  bool inflating() const { return inflating_; }

  static constexpr size_t kWindow = size_t{1} << 20;

 private:
  Status Start();

  PdfStream& stream_;
  size_t max_size_;
  bool started_ = false;
  bool inflating_ = false;
  ByteString source_;
  size_t at_ = 0;
  size_t produced_ = 0;
  std::unique_ptr<ZlibCodec> codec_;
};

/// The text of a decoding that ran into `limit`: "Decompression error: ..." of kDecompression.
/// `document_limit` tells the file's budget from a caller's lower maximum.
Status ReportTooLarge(ConfigurableObject* owner, size_t limit, bool document_limit);

/// The text of data that `filter` cannot undo, "Decompression error: the data of object 12 0 is no
/// FlateDecode data (invalid block type).": the object is that of the stream whose dictionary this
/// is, and is left out for a stream that lies in none, as `reason` is when empty.
ByteString BadDataText(const PdfDictionary& stream_dictionary, std::string_view filter,
                       std::string_view reason = {});
/// That text, with kDecompression.
Status ReportBadData(ConfigurableObject* owner, const PdfDictionary& stream_dictionary,
                     std::string_view filter, std::string_view reason = {});

/// A predictor's refusal (kBadPredictor), such as "Invalid PNG data.", made to name the stream
/// whose dictionary this is: "Invalid PNG data in object 12 0.". Any other status, and a stream
/// that lies in no object, is passed on as it is.
Status NameStreamOfRefusal(ConfigurableObject* owner, const PdfDictionary& stream_dictionary,
                           Status status);

/// The text of a decoding that ran into what one operation may decode, `allowance` in all:
/// "Decompression error: ..." of kDecompression.
Status ReportWorkSpent(ConfigurableObject* owner, size_t allowance);

/// Compresses the data of a stream that has no Filter yet, and sets that entry.
Status FlateEncodeStream(PdfStream& stream, bool append_crlf = false);

struct PngLayout {
  int columns = 1;
  int colors = 1;
  int bits_per_component = 8;
};

/// Undoes TIFF predictor 2 (ISO 32000-1 7.4.4.4) for components of 1, 2, 4, 8 or 16 bits. An
/// incomplete last row is completed with zeros; where that would make the result larger than
/// `max_size`, kOutOfMemory without a text.
Status DecodeTiffPredictor(std::string_view data, PngLayout layout, ByteString& out,
                           ConfigurableObject* owner, size_t max_size = SIZE_MAX);

/// Undoes the row filters of ISO/IEC 15948, clause 9, over the bytes of samples of 1 to 16 bits.
/// An incomplete last row, even its filter type alone, is completed with zeros before its filter
/// is undone, and is taken as it stands where its filter type is none of the five; where the zeros
/// would make the result larger than `max_size`, kOutOfMemory without a text. `above_first`, when
/// the data goes on from rows undone before, is the last of them, which the first row here is
/// undone against; empty, it is the first row of the image.
Status DecodePngPredictor(std::string_view data, PngLayout layout, ByteString& out,
                          ConfigurableObject* owner, size_t max_size = SIZE_MAX,
                          ByteSpan above_first = {});

/// The bytes of a row of the layout for the TIFF and PNG predictors; 0 where the layout has no
/// such rows, which those decoders refuse.
size_t PredictorRowBytes(const PngLayout& layout);

}  // namespace PdfHelpers
}  // namespace vellumark
