#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

class ConfigurableObject;
class PdfDictionary;
class PdfStream;

/// FlateDecode, the one filter that is applied and undone. `out` changes only on success.
namespace PdfHelpers {

/// One zlib stream at level 4.
Status Deflate(std::string_view data, ByteString& out);
/// Data that is cut short gives what it holds, without a failure. A result longer than
/// `max_size` gives kOutOfMemory.
Status Inflate(std::string_view data, ByteString& out, size_t max_size = StringBase::kMaxSize);

/// Inflates, and undoes the PNG predictor that the dictionary's DecodeParms names.
Status FlateDecode(std::string_view data, const PdfDictionary& stream_dictionary, ByteString& out,
                   size_t max_size = StringBase::kMaxSize);

/// As PdfStream::GetDecodedData, for a certificate, CRL or the like. DER compresses poorly, so data
/// that grows more than a hundredfold was made to exhaust memory, and gives kOutOfMemory.
Status DecodeDerStream(PdfStream& stream, ByteString& out);

/// Bounds what the streams of one input inflate to, so that a small file cannot exhaust memory;
/// sound files stay far below. What is kept as long as the file is loaded (object streams,
/// cross-reference streams) shares a fixed bound for the whole load, and uses the budget up; a
/// decoding that runs into its limit uses up that limit, so a bomb is inflated once, not at every
/// attempt. What is decoded and let go, such as an attachment, need only fit in what is left of a
/// budget in proportion to the size of the input. Beyond it decoding gives kOutOfMemory.
class InflateBudget {
 public:
  /// Room for kGrowth times the input, and kFloor bytes on top.
  void Reset(int64_t input_size);
  /// What the stream may inflate to. Data that SetData gave, and not the input, is not limited.
  size_t LimitFor(const PdfStream& stream) const;
  /// What a cross-reference or object stream may inflate to.
  size_t LimitForStructure(const PdfStream& stream) const;
  /// Charges a decoding of a structure stream with `limit`: what it produced, or all of the limit
  /// when it ran into it.
  void SpendOnStructure(Status decoding, size_t limit, size_t produced);
  size_t left() const { return left_; }
  size_t structure_left() const { return structure_left_; }

 private:
  static constexpr size_t kGrowth = 64;
  static constexpr size_t kFloor = size_t{64} << 20;
  /// Cross-reference and object streams list objects, not contents: tens of megabytes at most.
  static constexpr size_t kStructureBound = size_t{64} << 20;

  size_t left_ = StringBase::kMaxSize;
  size_t structure_left_ = kStructureBound;
};

/// Compresses the data of a stream that has no Filter yet, and sets that entry.
Status FlateEncodeStream(PdfStream& stream, bool append_crlf = false);

struct PngLayout {
  int columns = 1;
  int colors = 1;
  int bits_per_component = 8;
};

/// Undoes TIFF predictor 2 (ISO 32000-1 7.4.4.4) for components of 1, 2, 4, 8 or 16 bits. An
/// incomplete last row is dropped.
Status DecodeTiffPredictor(std::string_view data, PngLayout layout, ByteString& out,
                           ConfigurableObject* owner);

/// Undoes the row filters of ISO/IEC 15948, clause 9. An incomplete last row is dropped.
Status DecodePngPredictor(std::string_view data, PngLayout layout, ByteString& out,
                          ConfigurableObject* owner);

}  // namespace PdfHelpers
}  // namespace vellumark
