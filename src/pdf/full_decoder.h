#pragma once

#include <cstddef>
#include <cstdint>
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
/// however far the data grows. Nothing is charged to the budget of the file: the caller bounds all
/// that it decodes with the Bounds.
class FullDecoder {
 public:
  /// Whether the stream has filters and every one of them is a standard one that DecodeFilters
  /// undoes; the image codecs (DCTDecode, JPXDecode, CCITTFaxDecode, JBIG2Decode) and the crypt
  /// filters other than Identity are not.
  static bool Undoes(const PdfStream& stream);

  struct Bounds {
    /// The decoded bytes, those handed out, in all.
    size_t max_size = SIZE_MAX;
    /// The bytes that the stages give together, the decoded ones included, so that stages that
    /// each give back what they take cannot multiply the cost of a chain unseen.
    size_t max_work = SIZE_MAX;
    /// What one stage holds at once (the rows of a predictor).
    size_t max_held = SIZE_MAX;
    /// The bounds that the texts name, where the two above are what is left of them: 0 names
    /// those themselves.
    size_t named_size = 0;
    size_t named_work = 0;
  };

  FullDecoder(PdfStream& stream, Bounds bounds);
  ~FullDecoder();
  FullDecoder(const FullDecoder&) = delete;
  FullDecoder& operator=(const FullDecoder&) = delete;

  /// The next piece in place of what `out` held; empty at the end of the data. Past `max_size`,
  /// kDecompression with "... the N bytes that the size of the document allows a conversion to
  /// write.", and past `max_work` "... to decode.", N the bound named; past `max_held`, the text
  /// of the document's budget.
  Status Read(ByteString& out);
  /// The decoded bytes handed out so far.
  size_t produced() const { return produced_; }
  /// The bytes that every stage has given so far, the decoded ones included.
  size_t work() const;

 private:
  Status Start();

  PdfStream& stream_;
  Bounds bounds_;
  bool started_ = false;
  ByteString raw_;
  std::unique_ptr<PdfHelpers::FilterPipeline> pipeline_;
  size_t produced_ = 0;
};

}  // namespace vellumark
