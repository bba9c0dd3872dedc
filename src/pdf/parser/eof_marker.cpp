#include "pdf/parser/eof_marker.h"

#include <algorithm>
#include <utility>

#include "pdf/numbers.h"
#include "pdf/objects/characters.h"

namespace vellumark {
namespace {

bool IsDamagedEofMarker(std::string_view line) {
  return line == "%%EOFEO" || line == "%%EO" || line == "%%";
}

/// Takes the bytes of a file from back to front and recognises the marker lines among them.
class BackwardLines {
 public:
  explicit BackwardLines(int64_t end) : line_end_(end) {}

  std::optional<EofMarker> Feed(char c, int64_t offset) {
    const bool before_lf = std::exchange(after_lf_, c == '\n');
    if (!PdfHelpers::IsLineBreak(c)) {
      // One byte more than the longest marker is enough to tell that the line is none.
      const bool full = reversed_.size() > kLongestMarker;
      if (!PdfHelpers::IsPadding(c)) {
        if (!full) reversed_.AppendChar(c);
        too_long_ |= full;
      } else if (!reversed_.empty() && !full) {
        reversed_.AppendChar(c);
      }
      return std::nullopt;
    }
    const int64_t line_end = std::exchange(line_end_, offset);
    if (c == '\r' && before_lf) return std::nullopt;

    // A very short line counts only before another, or every "%%" in a stream would end a revision.
    skipped_ = line_end - offset - 1 <= kShortLine && !skipped_;
    std::reverse(reversed_.begin(), reversed_.end());
    const std::string_view text = PdfHelpers::TrimBlanks(reversed_);
    const bool damaged = IsDamagedEofMarker(text);
    const bool found = !skipped_ && !too_long_ && (damaged || text == kEofMarkerText);
    reversed_.Resize(0);
    too_long_ = false;
    if (!found) return std::nullopt;
    return EofMarker{offset + 1, line_end, damaged};
  }

 private:
  static constexpr size_t kLongestMarker = 7;
  static constexpr int64_t kShortLine = 3;

  int64_t line_end_;
  /// The end of the current line without its padding, last byte first.
  ShortString reversed_;
  bool too_long_ = false;
  bool after_lf_ = false;
  bool skipped_ = false;
};

}  // namespace

Status FindLastEofMarker(PdfDataStream& in, int64_t end, int64_t floor,
                         std::optional<EofMarker>& out) {
  constexpr int64_t kFirstBlock = 1024;
  constexpr int64_t kLargestBlock = 64 * 1024;
  out.reset();
  floor = std::max<int64_t>(floor, 0);
  BackwardLines lines(end);
  ByteString block;
  for (int64_t size = kFirstBlock; end > floor; size = std::min(2 * size, kLargestBlock)) {
    const int64_t start = std::max(floor, end - size);
    VM_TRY(in.ReadAt(start, end - start, block));
    while (end > start) {
      --end;
      if (const auto marker = lines.Feed(block[static_cast<size_t>(end - start)], end)) {
        out = marker;
        return Status::Ok();
      }
    }
  }
  return Status::Ok();
}

Status ReadStartXRef(PdfDataStream& in, const EofMarker& marker, int64_t& offset) {
  constexpr int64_t kLongestLine = 1024;
  const int64_t count = std::min(marker.line_start, kLongestLine);
  ByteString before;
  VM_TRY(in.ReadAt(marker.line_start - count, count, before));

  // The keyword may stand on the same line. It is not checked.
  const std::string_view text = PdfHelpers::TrimBlanks(before);
  offset = std::max(PdfHelpers::ParseIntOr(text.substr(text.find_last_of(" \t\r\n") + 1), -1), -1);
  return Status::Ok();
}

}  // namespace vellumark
