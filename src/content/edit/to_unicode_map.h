#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/containers.h"
#include "core/inline_string.h"
#include "pdf/filters.h"
#include "pdf/objects/stream.h"

namespace vellumark {

/// The code map of a ToUnicode CMap: character codes to text, and text back to the first code
/// read for it. A bfrange is kept as the range it is, so that what the map holds follows the
/// CMap's text, not the number of codes that its ranges name: a range of 65,536 codes costs what
/// a single code does. Codes of different lengths are different codes, as "03" and "0003" are.
/// Where entries overlap, the last read gives a code's text (a CMap redefines the code), and the
/// first read gives a text's code.
class ToUnicodeMap {
 public:
  /// Reads the bfchar and bfrange sections of a CMap (Adobe Technical Note 5411, 5099), token by
  /// token, so that line ends and line breaks do not matter. Null when what the map would hold
  /// passes `room` bytes.
  static std::shared_ptr<const ToUnicodeMap> Read(std::string_view data, size_t room = SIZE_MAX);

  bool empty() const { return codes_.empty(); }
  /// The number of codes mapped.
  uint64_t size() const { return size_; }
  /// The hexadecimal digits of the first code read; 0 for an empty map.
  int code_digits() const { return static_cast<int>(first_code_.size()); }
  /// The first code read, in upper-case hexadecimal; empty for an empty map.
  const ShortString& first_code() const { return first_code_; }
  /// A SHA-256 of the CMap's data: maps of one digest are the same map.
  const ByteString& digest() const { return digest_; }
  /// The bytes that the map holds.
  size_t MemoryUse() const;

  /// Appends the UTF-8 text of the code of `digits` hexadecimal digits; false when it has none.
  bool AppendText(uint64_t code, int digits, StringBase& out) const;
  /// Appends the first code read for the Unicode value of `digits` hexadecimal digits (UTF-16BE
  /// code units), in upper-case hexadecimal; false when no code has it.
  bool AppendCode(uint64_t value, int digits, StringBase& out) const;

 private:
  /// A bfchar entry, an element of a bfrange array, or a bfrange of consecutive values.
  struct Source {
    uint64_t code = 0;
    /// The value of a range's first code; a single entry's value where it is a number.
    uint64_t value = 0;
    /// A single entry's text in UTF-8, in texts_.
    uint32_t text = 0;
    uint32_t text_size = 0;
    uint8_t code_digits = 0;
    /// 0 for a single entry whose value is no number of at most 16 digits: no text gives it.
    uint8_t value_digits = 0;
    bool range = false;
  };
  /// Codes or values from `start` to `end` of `digits` hexadecimal digits, given by a source.
  struct Span {
    uint64_t start = 0;
    uint64_t end = 0;
    uint32_t source = 0;
    uint8_t digits = 0;
  };
  class Reader;

  /// Sorts the spans and makes them disjoint, each part of the line given by the last source
  /// that covers it (`last_wins`) or the first; false when that takes more than `room` bytes.
  static bool Resolve(std::vector<Span>& spans, bool last_wins, size_t room);
  static const Span* FindSpan(const std::vector<Span>& spans, int digits, uint64_t value);

  std::vector<Source> sources_;
  ByteString texts_;
  /// Disjoint and sorted by digits, then start: codes to sources, and values to sources.
  std::vector<Span> codes_;
  std::vector<Span> values_;
  uint64_t size_ = 0;
  ShortString first_code_;
  ByteString digest_;
};

/// The ToUnicode maps that the fonts of one loaded document read: each stream is decoded once,
/// and each distinct CMap is read once and shared by every font that names it, under whatever
/// object. What the maps hold is charged to the document's memory bound for as long as the file
/// stays loaded; a map past what is left of it is refused, once.
class ToUnicodeMaps {
 public:
  /// The map of the CMap in `stream`: kDecompression when the stream's data or its map passes
  /// the memory bound.
  Status Find(PdfStream& stream, std::shared_ptr<const ToUnicodeMap>& out);
  /// Lets the maps go, and gives back to `budget` what they were charged, when it still holds
  /// the charge (the file was not loaded again since).
  void Clear(PdfHelpers::InflateBudget& budget);

 private:
  /// What each stream gave: its map, or null and why it has none.
  struct Found {
    std::shared_ptr<const ToUnicodeMap> map;
    Status status;
  };
  HashMap<const PdfStream*, Found> by_stream_;
  HashMap<ByteString, std::shared_ptr<const ToUnicodeMap>> by_digest_;
  size_t charged_ = 0;
  uint64_t load_ = 0;
};

}  // namespace vellumark
