#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "pdf/document_services.h"
#include "pdf/objects/dictionary.h"

namespace vellumark {

class PdfDataStream;

/// Writes the data of a stream a piece at a time, through the encryption of the stream where it
/// has one, and counts what it wrote, for the Length written before it.
class SealedData {
 public:
  SealedData(PdfOutput& out, PieceEncryption* encryption) : out_(out), encryption_(encryption) {}
  Status Start() { return encryption_ ? encryption_->Start() : Status::Ok(); }
  /// `last` ends the data.
  Status Write(std::string_view piece, bool last);
  int64_t written() const { return written_; }

 private:
  PdfOutput& out_;
  PieceEncryption* const encryption_;
  ByteString sealed_;
  int64_t written_ = 0;
};

/// A dictionary and a run of bytes. The bytes of a parsed stream stay in the input, which must
/// remain open, until SetData replaces them. Length is kept equal to what is written.
class PdfStream final : public PdfCompositeObject {
 public:
  static constexpr PdfKind kKind = PdfKind::kStream;
  /// With an empty dictionary and no data.
  static PdfStream& Create(PdfFile& file);
  PdfStream(PdfFile& file, PdfDictionary& dictionary);

  PdfDictionary& dictionary() const { return *dictionary_; }
  void SetDictionary(PdfDictionary& dictionary);

  /// Names what the stream holds now, its data and its dictionary: no other stream takes the
  /// number while the process runs, nor does this one again once SetData, SetInput, SetOwnData or
  /// SetDictionary changed it. What a reader learnt of the stream may be kept under it, as an
  /// address cannot be: another stream may lie there later, or other data.
  uint64_t data_serial() const { return data_serial_; }

  /// The white space before "endstream"; none in a new stream.
  std::string_view data_end_text() const { return data_end_text_.view(); }
  void set_data_end_text(std::string_view text) { data_end_text_.Assign(text); }

  void SetInput(PdfDataStream& input, int64_t offset, int64_t length);
  /// Has the stored data be `length` bytes of `source` from `offset` on, a file that the document
  /// keeps for itself, in the clear: it is copied and read a piece at a time, as data of the input
  /// is, yet never goes through the file's document services, as data set with SetData does not.
  /// The stream keeps its share of the source. Also sets Length, as SetData does.
  Status SetOwnData(std::shared_ptr<PdfDataStream> source, int64_t offset, int64_t length);
  bool has_own_data() const { return own_source_ != nullptr; }
  /// False while the data lies in the input.
  bool HasInlineData() const { return input_ == nullptr || own_source_ != nullptr; }
  int64_t data_offset() const { return data_offset_; }
  /// The count of stored bytes.
  int64_t GetDataLength() const;

  /// The bytes as the input or SetData gave them; kBadStreamData when the input ends early.
  Status GetEncryptedData(ByteString& out) const;
  /// The same after what `out` holds.
  Status AppendEncryptedData(StringBase& out) const;
  /// `count` of those bytes from `offset` on, after what `out` holds.
  Status AppendEncryptedPiece(int64_t offset, int64_t count, StringBase& out) const;
  /// The same, but data from the input goes through the file's document services, if it has any.
  Status GetRawData(ByteString& out);
  /// The raw data, inflated when the first filter is FlateDecode. No other filter is undone. The
  /// data may grow to what the budget of the file allows it (PdfHelpers::InflateBudget), and
  /// `max_size` only lowers that; past the limit, kDecompression with a text that names it. What
  /// it inflates is charged to the work of the operation. `overran` is set when the data ran into
  /// either limit.
  Status GetDecodedData(ByteString& out, size_t max_size = StringBase::kMaxSize,
                        bool* overran = nullptr);
  /// The raw data (GetRawData) to `sink` a piece at a time, ending with an empty piece that has
  /// `last` set. Data that lies in the input is read a piece at a time too, and decrypted so
  /// where the document services can (PdfDocumentServices::DecryptAsRead).
  Status ForEachRawPiece(const std::function<Status(std::string_view, bool last)>& sink);
  /// The name in Filter, or the first one of its array, in full where it is abbreviated
  /// (PdfHelpers::FullFilterName); empty without one.
  Status GetFirstFilter(std::string_view& out) const;

  /// Also sets Length, marking it changed if it is an indirect object; kBadStreamDictionary when
  /// that entry is no number.
  Status SetData(ByteString data);

  /// Has the stream written with its filters undone: without Filter and DecodeParms, and with
  /// `length` bytes of data decoded as they are written (FullDecoder, within `work` and
  /// `held_bound`), so that a save holds a piece of it at a time. Until then the stream reads as
  /// it is stored. SetData and SetInput end it.
  void WriteDecoded(int64_t length, size_t work, size_t held_bound);
  /// Has a stream without filters written under FlateDecode, its stored data deflated a piece at a
  /// time as it is written, in the `length` bytes that MeasureDeflation gave. Until then the
  /// stream reads as it is stored. SetData and SetInput end it.
  void WriteDeflated(int64_t length);
  /// The count of bytes that the stored data deflates to, deflated through and kept nowhere.
  Status MeasureDeflation(int64_t& length);
  /// Ends WriteDecoded and WriteDeflated: the stream is written as it is stored.
  void WriteAsStored() { rewrite_ = Rewrite::kNone; }
  bool writes_decoded() const { return rewrite_ == Rewrite::kDecoded; }
  bool writes_deflated() const { return rewrite_ == Rewrite::kDeflated; }
  /// Has what WriteDecoded or WriteDeflated writes, or else the data of a stream that has its own
  /// (SetOwnData) as it is stored, encrypted as it is written, a piece at a time, by `encryption`;
  /// null ends it. Meanwhile GetRawData takes the stored data through `decryption` alone, or as
  /// it is stored where that is null, whatever services the file has for its other streams.
  void EncryptAsWritten(std::unique_ptr<PieceEncryption> encryption,
                        PdfDocumentServices* decryption = nullptr);
  bool encrypts_as_written() const { return encryption_ != nullptr; }
  /// Set by an uncompressed conversion, so that a save which compresses the streams that it
  /// encrypts leaves this one without filters where it has none.
  bool stays_plain() const { return stays_plain_; }
  void set_stays_plain(bool plain) { stays_plain_ = plain; }

  /// True while the document services decrypt this stream. GetRawData then gives the stored bytes,
  /// and SetData hands over the result without changing the stream.
  bool is_transforming() const { return transformation_ != nullptr; }

 private:
  enum class Rewrite { kNone, kDecoded, kDeflated };

  Status WriteText(PdfOutput& out) override;
  Status WriteRewrittenText(PdfOutput& out);
  /// What WriteDecoded or WriteDeflated writes, before any encryption, to `sink` a piece at a
  /// time, ending with an empty piece that has `last` set.
  Status ForEachWrittenPiece(const std::function<Status(std::string_view, bool last)>& sink);
  bool NeedsTransformation() const;
  /// Lies in the input, where the document services may have to decrypt it.
  bool IsInInput() const { return input_ && !own_source_; }
  void CorrectLength(int64_t length);
  /// Sets Length to `length`; kBadStreamDictionary when that entry is no number.
  Status SetLength(int64_t length);
  /// Gives the stream a data_serial of its own.
  void RenewDataSerial();

  PdfDictionary* dictionary_;
  uint64_t data_serial_ = 0;
  CompactString data_end_text_;
  ByteString data_;
  PdfDataStream* input_ = nullptr;
  std::shared_ptr<PdfDataStream> own_source_;
  int64_t data_offset_ = 0;
  int64_t data_length_ = 0;
  Rewrite rewrite_ = Rewrite::kNone;
  /// The length of what WriteDecoded or WriteDeflated writes, before any encryption.
  int64_t rewritten_length_ = 0;
  size_t decoded_work_ = 0;
  size_t held_bound_ = 0;
  bool stays_plain_ = false;
  std::unique_ptr<PieceEncryption> encryption_;
  PdfDocumentServices* stored_decryption_ = nullptr;
  std::optional<ByteString>* transformation_ = nullptr;
};

}  // namespace vellumark
