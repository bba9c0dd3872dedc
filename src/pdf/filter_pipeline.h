#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "core/inline_string.h"

namespace vellumark {

class ConfigurableObject;
class PdfDictionary;

namespace PdfHelpers {

/// The standard filters of a chain (those of DecodeFilters, with the TIFF and PNG predictors of
/// LZWDecode and FlateDecode) undone a piece at a time, each stage pulling what it needs from the
/// one before it, so that a chain holds a piece or two a stage, and a predictor a row or two,
/// whatever the data decodes to. Each stage is the decoder that DecodeFilters undoes its filter
/// with (PieceDecoder, ZlibCodec, DecodePngPredictor and DecodeTiffPredictor), fed a piece at a
/// time. The bytes are those that DecodeFilters gives for the same data,
/// and so are its failures: a stage that fails first has the stages before it decoded to their end,
/// where DecodeFilters would have met their failure first. Data after a filter's end-of-data mark
/// is passed over, as there, but the stages before still decode it.
class FilterPipeline {
 public:
  /// About what a stage gives at a time.
  static constexpr size_t kPiece = size_t{64} << 10;
  /// What the pieces of all stages come to at most, down to kSmallestPiece a stage.
  static constexpr size_t kChainPieces = size_t{1} << 20;
  static constexpr size_t kSmallestPiece = size_t{4} << 10;

  /// `data` stays as it is while the pipeline reads it. The stages together may give `max_work`
  /// bytes (the last included), and one stage hold `max_held` (the rows of a predictor, or all of
  /// the data under parameters of a form that only DecodeFilters reads); past either, Read gives
  /// kOutOfMemory without a text, as DecodeFilters does past its maximum, and says which it was.
  FilterPipeline(std::string_view data, const PdfDictionary& stream_dictionary, size_t max_work,
                 size_t max_held, ConfigurableObject* owner);
  ~FilterPipeline();
  FilterPipeline(const FilterPipeline&) = delete;
  FilterPipeline& operator=(const FilterPipeline&) = delete;

  /// The next piece in place of what `out` held; empty at the end of the data, and from then on.
  /// A filter that is not a standard one gives kUnsupportedFilter with the text of DecodeFilters.
  Status Read(ByteString& out);

  /// The bytes that every stage has given.
  size_t work() const { return work_; }
  /// After kOutOfMemory: whether it was the work, or else what a stage holds.
  bool overran_work() const { return overran_work_; }

  class Stage;

 private:
  struct Link;

  Status Start();
  Status Pull(size_t index, ByteString& out);
  Status Fill(size_t index, ByteString& out);
  Status Fail(size_t index, Status status);

  std::string_view data_;
  size_t data_at_ = 0;
  const PdfDictionary& dictionary_;
  size_t max_work_;
  size_t max_held_;
  ConfigurableObject* owner_;
  bool started_ = false;
  size_t piece_ = kPiece;
  std::vector<Link> links_;
  size_t work_ = 0;
  bool overran_work_ = false;
};

}  // namespace PdfHelpers
}  // namespace vellumark
