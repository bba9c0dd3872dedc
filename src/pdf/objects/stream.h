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

  /// The white space before "endstream"; none in a new stream.
  std::string_view data_end_text() const { return data_end_text_.view(); }
  void set_data_end_text(std::string_view text) { data_end_text_.Assign(text); }

  void SetInput(PdfDataStream& input, int64_t offset, int64_t length);
  /// False while the data lies in the input.
  bool HasInlineData() const { return input_ == nullptr; }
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
  /// The name in Filter, or the first one of its array; empty without one.
  Status GetFirstFilter(std::string_view& out) const;

  /// Also sets Length, marking it changed if it is an indirect object; kBadStreamDictionary when
  /// that entry is no number.
  Status SetData(ByteString data);

  /// Has the stream written with its filters undone: without Filter and DecodeParms, and with
  /// `length` bytes of data decoded as they are written (FullDecoder, within `work` and
  /// `held_bound`), so that a save holds a piece of it at a time. Until then the stream reads as
  /// it is stored. SetData and SetInput end it.
  void WriteDecoded(int64_t length, size_t work, size_t held_bound);
  /// Ends WriteDecoded: the stream is written as it is stored.
  void WriteAsStored() { decoded_length_ = -1; }
  bool writes_decoded() const { return decoded_length_ >= 0; }
  /// Makes what WriteDecoded set up happen now, in memory, for a writer that must have the data
  /// whole before it is written.
  Status DecodeNow();
  /// Has what WriteDecoded writes encrypted as it is written, a piece at a time, by `encryption`;
  /// null ends it. Meanwhile GetRawData takes the stored data through `decryption` alone, or as it
  /// is stored where that is null, whatever services the file has for its other streams. With
  /// `deflate` the data is deflated before it is encrypted, under FlateDecode: it is then decoded
  /// and deflated once here, to learn its length, which the dictionary gives before the data.
  Status EncryptAsWritten(std::unique_ptr<PieceEncryption> encryption,
                          PdfDocumentServices* decryption = nullptr, bool deflate = false);
  bool encrypts_as_written() const { return encryption_ != nullptr; }

  /// True while the document services decrypt this stream. GetRawData then gives the stored bytes,
  /// and SetData hands over the result without changing the stream.
  bool is_transforming() const { return transformation_ != nullptr; }

 private:
  Status WriteText(PdfOutput& out) override;
  Status WriteDecodedText(PdfOutput& out);
  /// What WriteDecoded writes, before any encryption, to `sink` a piece at a time; the last piece,
  /// empty or not, has `last` set.
  Status ForEachWrittenPiece(const std::function<Status(std::string_view, bool last)>& sink);
  bool NeedsTransformation() const;
  void CorrectLength(int64_t length);

  PdfDictionary* dictionary_;
  CompactString data_end_text_;
  ByteString data_;
  PdfDataStream* input_ = nullptr;
  int64_t data_offset_ = 0;
  int64_t data_length_ = 0;
  int64_t decoded_length_ = -1;
  size_t decoded_work_ = 0;
  size_t held_bound_ = 0;
  std::unique_ptr<PieceEncryption> encryption_;
  PdfDocumentServices* stored_decryption_ = nullptr;
  /// The length of the deflated data that is encrypted as it is written, or -1 for none.
  int64_t deflated_length_ = -1;
  std::optional<ByteString>* transformation_ = nullptr;
};

}  // namespace vellumark
