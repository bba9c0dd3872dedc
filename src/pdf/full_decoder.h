#pragma once

#include <cstddef>
#include <memory>

#include "core/inline_string.h"

namespace vellumark {

class PdfStream;
namespace PdfHelpers {
class StreamDecoder;
}  // namespace PdfHelpers

/// The data of a stream with every one of its filters undone, handed out a piece at a time to a
/// writer that passes it on rather than keeping it. A lone FlateDecode without a predictor is
/// inflated as it is read, holding the stored data and one window; any other chain of the
/// standard filters (PdfHelpers::DecodeFilters) is decoded whole and held to `whole_bound`.
/// Neither is charged to the budget of the file: the caller bounds all that it writes with
/// `max_size`.
class FullDecoder {
 public:
  /// Whether the stream has filters and every one of them is a standard one that DecodeFilters
  /// undoes; the image codecs (DCTDecode, JPXDecode, CCITTFaxDecode, JBIG2Decode) and Crypt are
  /// not.
  static bool Undoes(const PdfStream& stream);

  /// `named_bound` names the bound of all that the caller writes when `max_size` is what is left
  /// of it.
  FullDecoder(PdfStream& stream, size_t max_size, size_t whole_bound, size_t named_bound = 0);
  ~FullDecoder();
  FullDecoder(const FullDecoder&) = delete;
  FullDecoder& operator=(const FullDecoder&) = delete;

  /// The next piece in place of what `out` held; empty at the end of the data. Past `max_size`
  /// in all, kDecompression with "... the N bytes that the size of the document allows a conversion
  /// to write.", N the named bound or else `max_size`; past `whole_bound` for data decoded whole,
  /// the text of the document's budget.
  Status Read(ByteString& out);
  /// The decoded bytes handed out so far.
  size_t produced() const { return produced_; }

 private:
  Status Start();

  PdfStream& stream_;
  size_t max_size_;
  size_t whole_bound_;
  size_t named_bound_;
  bool started_ = false;
  std::unique_ptr<PdfHelpers::StreamDecoder> inflater_;
  ByteString whole_;
  size_t at_ = 0;
  size_t produced_ = 0;
};

}  // namespace vellumark
