#pragma once

#include <cstddef>
#include <memory>

#include "core/inline_string.h"

namespace vellumark {

class PdfStream;
namespace PdfHelpers {
class FilterPipeline;
}  // namespace PdfHelpers

/// The data of a stream with every one of its filters undone, handed out a piece at a time to a
/// writer that passes it on rather than keeping it. Each filter of the chain is undone a piece at a
/// time (PdfHelpers::FilterPipeline), so memory holds the stored data and a piece or two a stage,
/// however far the data grows. Nothing is charged to the budget of the file: the caller bounds the
/// work of all that it decodes with `max_work`.
class FullDecoder {
 public:
  /// Whether the stream has filters and every one of them is a standard one that DecodeFilters
  /// undoes; the image codecs (DCTDecode, JPXDecode, CCITTFaxDecode, JBIG2Decode) and Crypt are
  /// not.
  static bool Undoes(const PdfStream& stream);

  /// `max_work` bounds the bytes that the stages give together, the decoded data included, and
  /// `max_held` what one stage holds at once (the rows of a predictor). `named_bound` names the
  /// bound of all that the caller decodes when `max_work` is what is left of it.
  FullDecoder(PdfStream& stream, size_t max_work, size_t max_held, size_t named_bound = 0);
  ~FullDecoder();
  FullDecoder(const FullDecoder&) = delete;
  FullDecoder& operator=(const FullDecoder&) = delete;

  /// The next piece in place of what `out` held; empty at the end of the data. Past `max_work`,
  /// kDecompression with "... the N bytes that the size of the document allows a conversion to
  /// write.", N the named bound or else `max_work`; past `max_held`, the text of the document's
  /// budget.
  Status Read(ByteString& out);
  /// The decoded bytes handed out so far.
  size_t produced() const { return produced_; }
  /// The bytes that every stage has given so far, the decoded ones included.
  size_t work() const;

 private:
  Status Start();

  PdfStream& stream_;
  size_t max_work_;
  size_t max_held_;
  size_t named_bound_;
  bool started_ = false;
  ByteString raw_;
  std::unique_ptr<PdfHelpers::FilterPipeline> pipeline_;
  size_t produced_ = 0;
};

}  // namespace vellumark
