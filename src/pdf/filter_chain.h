#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/inline_string.h"
#include "pdf/filters.h"

namespace vellumark {

class ConfigurableObject;
class PdfDictionary;
class PdfObject;

/// The standard filters that carry text rather than pictures (ISO 32000-1, 7.4): a stream's Filter
/// names them in the order in which they are undone, and DecodeParms gives each its parameters.
/// These undo them for readers that need the plain bytes, such as the content of a page; the
/// stream's own GetDecodedData still undoes FlateDecode alone.
///
/// Each stage's result is held to a maximum: past it the decoding ends with kOutOfMemory and no
/// text, as PdfHelpers::Inflate does, so that the caller names its own bound. Data that is not of
/// its filter's form gives kDecompression with a text that names the filter.
namespace PdfHelpers {

/// Whether every filter that the dictionary's Filter names is one that DecodeFilters undoes:
/// ASCIIHexDecode, ASCII85Decode, LZWDecode, FlateDecode, RunLengthDecode and the Identity crypt
/// filter (Crypt with no Name, or the Name Identity), in full or abbreviated (FullFilterName). No
/// filter counts.
bool HasStandardFilters(const PdfDictionary& stream_dictionary);

/// A filter of the chain by its full name, with the parameters that DecodeParms gives it (may be
/// null).
struct FilterStage {
  std::string_view name;
  const PdfDictionary* parameters;
};
/// The filters that DecodeFilters undoes, in their order; false, as HasStandardFilters.
bool ListFilterStages(const PdfDictionary& stream_dictionary, std::vector<FilterStage>& out);

/// Undoes the filters of the dictionary's Filter over `data`, in their order, with the
/// predictors that LZWDecode and FlateDecode take from their DecodeParms. `out` changes only on
/// success.
///
/// `max_size` bounds each stage's result, and `max_work` what the stages produce together: past
/// either, kOutOfMemory. `worked`, when given, receives that work, for the caller to charge to its
/// own allowance: the whole room of a stage that ran over, and what a stage that failed had
/// inflated or LZW-decoded before it failed.
Status DecodeFilters(std::string_view data, const PdfDictionary& stream_dictionary, ByteString& out,
                     size_t max_size, ConfigurableObject* owner, size_t max_work = SIZE_MAX,
                     size_t* worked = nullptr);

/// The decoder of a filter, which keeps its state from one piece of the data to the next, so that
/// the data is decoded by the same code whole (the functions below) or a piece at a time
/// (FilterPipeline).
class PieceDecoder {
 public:
  virtual ~PieceDecoder() = default;
  /// Takes bytes from the front of `input` and appends what they decode to `out`, until `out`
  /// holds `stop_at` bytes or a little more, `input` is used up, or the filter's end-of-data mark
  /// is taken, which sets `ended` and leaves the rest. Data not of the filter's form gives
  /// kDecompression.
  virtual Status Decode(std::string_view& input, StringBase& out, size_t stop_at, bool& ended) = 0;
  /// Once the data has ended, at its mark or not: appends the few bytes that are still held.
  virtual Status Finish(StringBase& /*out*/) { return Status::Ok(); }
};

/// The decoder of ASCIIHexDecode, ASCII85Decode, RunLengthDecode or LZWDecode (with the
/// EarlyChange of `parameters`, which may be null), without a predictor; `out` is null for any
/// other filter.
Status NewPieceDecoder(std::string_view filter, const PdfDictionary* parameters,
                       std::unique_ptr<PieceDecoder>& out);

/// The stages, each on its own. White space is skipped, and the end-of-data mark ends the data;
/// data that stops short of it gives what it holds (ISO 32000-1, 7.4.2 to 7.4.5).
Status AsciiHexDecode(std::string_view data, ByteString& out, size_t max_size);
Status Ascii85Decode(std::string_view data, ByteString& out, size_t max_size);
/// `early_change` is that of the DecodeParms: 1 widens the codes one code early. `decoded`, when
/// given, receives what was decoded, on failure too.
Status LzwDecode(std::string_view data, int early_change, ByteString& out, size_t max_size,
                 size_t* decoded = nullptr);
Status RunLengthDecode(std::string_view data, ByteString& out, size_t max_size);

/// The predictor that `parameters` (may be null) names, 1 for none, and the layout of its rows;
/// kBadPredictor with its text for a predictor of no standard.
Status ReadPredictor(const PdfDictionary* parameters, int& predictor, PngLayout& layout,
                     ConfigurableObject* owner);

/// Undoes the TIFF or PNG predictor that `parameters` (may be null) names (ISO 32000-1, 7.4.4.4).
/// A result that the zeros completing a last row would take past `max_size` is kOutOfMemory
/// without a text.
Status UndoPredictor(ByteString data, const PdfDictionary* parameters, ByteString& out,
                     ConfigurableObject* owner, size_t max_size = SIZE_MAX);

}  // namespace PdfHelpers
}  // namespace vellumark
