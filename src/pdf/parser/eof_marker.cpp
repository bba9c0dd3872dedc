#include "pdf/parser/eof_marker.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pdf/numbers.h"
#include "pdf/objects/characters.h"

namespace vellumark {
namespace {

/// What may follow the "%%" of a marker line: the whole marker, and its known mutilations
/// "%%EOFEO", "%%EO" and "%%".
constexpr std::array<std::string_view, 4> kMarkerTails = {"EOF", "EOFEO", "EO", ""};
constexpr size_t kLongestTail = 5;
/// A line this short counts only before another, or every "%%" in a stream would end a revision.
constexpr int64_t kShortLine = 3;

/// The index of the last '%' in `bytes`, or npos. Eight bytes at a time: this runs over whole
/// files, and a marker line always holds "%%".
size_t FindLastPercent(std::string_view bytes) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  constexpr uint64_t kPercent = kOnes * '%';
  // 0x80 in exactly the bytes that hold '%': no carry crosses a byte, so there are no false hits.
  const auto hits = [&](size_t at) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    const uint64_t t = word ^ kPercent;
    return ~(((t & kLow7) + kLow7) | t | kLow7);
  };
  size_t n = bytes.size();
  while (n >= 32 && !(hits(n - 8) | hits(n - 16) | hits(n - 24) | hits(n - 32))) n -= 32;
  while (n >= 8 && !hits(n - 8)) n -= 8;
  while (n > 0 && bytes[n - 1] != '%') --n;
  return n > 0 ? n - 1 : std::string_view::npos;
}

/// The search for the last marker line between a floor and an end. It jumps from one '%' to the
/// one before and looks at the bytes around a "%%" only, which gives the same lines as reading the
/// whole range backwards line by line: a marker line is padding, "%%", one of the tails, padding.
class MarkerSearch {
 public:
  MarkerSearch(PdfDataStream& in, int64_t end, int64_t floor) : in_(in), end_(end), floor_(floor) {}

  Status Find(std::optional<EofMarker>& out) {
    for (int64_t limit = end_;;) {
      int64_t percent = -1;
      VM_TRY(FindPercentBefore(limit, percent));
      if (percent <= floor_) return Status::Ok();
      limit = percent;
      char c = 0;
      VM_TRY(At(percent - 1, c));
      if (c != '%') continue;

      int64_t line_break = -1;
      bool padding_only = true;
      VM_TRY(FindBreakBefore(percent - 1, line_break, padding_only));
      if (!padding_only) continue;
      // No line break before it: the range holds no whole line before this one either.
      if (line_break < 0) return Status::Ok();

      std::optional<EofMarker> marker;
      VM_TRY(ReadMarkerLine(line_break, percent, marker));
      if (!marker) continue;
      if (marker->line_end - marker->line_start <= kShortLine) {
        bool skipped = false;
        VM_TRY(IsSkipped(marker->line_start, marker->line_end, skipped));
        if (skipped) continue;
      }
      out = marker;
      return Status::Ok();
    }
  }

 private:
  static constexpr int64_t kFirstBlock = 1024;
  static constexpr int64_t kLargestBlock = 256 * 1024;

  /// Reads a block that holds `offset`, reaching back from it or on from it.
  Status Load(int64_t offset, bool backwards) {
    const int64_t start = backwards ? std::max(floor_, offset + 1 - block_size_) : offset;
    const int64_t stop = backwards ? offset + 1 : std::min(end_, offset + block_size_);
    block_size_ = std::min(2 * block_size_, kLargestBlock);
    VM_TRY(in_.ReadAt(start, stop - start, block_));
    block_start_ = start;
    return Status::Ok();
  }

  bool Holds(int64_t offset) const {
    return offset >= block_start_ && offset - block_start_ < std::ssize(block_);
  }

  Status At(int64_t offset, char& c) {
    if (!Holds(offset)) VM_TRY(Load(offset, offset < block_start_));
    c = block_[static_cast<size_t>(offset - block_start_)];
    return Status::Ok();
  }

  /// The last '%' in [floor, limit), or -1.
  Status FindPercentBefore(int64_t limit, int64_t& found) {
    found = -1;
    while (limit > floor_) {
      if (!Holds(limit - 1)) VM_TRY(Load(limit - 1, /*backwards=*/true));
      const auto count = static_cast<size_t>(limit - block_start_);
      if (const size_t at = FindLastPercent(block_.view().substr(0, count));
          at != std::string_view::npos) {
        found = block_start_ + static_cast<int64_t>(at);
        return Status::Ok();
      }
      limit = block_start_;
    }
    return Status::Ok();
  }

  /// The line break before `offset` (-1 when there is none above the floor), and whether only
  /// padding lies between the two.
  Status FindBreakBefore(int64_t offset, int64_t& line_break, bool& padding_only) {
    for (int64_t at = offset - 1; at >= floor_; --at) {
      char c = 0;
      VM_TRY(At(at, c));
      if (PdfHelpers::IsLineBreak(c)) {
        line_break = at;
        return Status::Ok();
      }
      if (!PdfHelpers::IsPadding(c)) {
        padding_only = false;
        return Status::Ok();
      }
    }
    line_break = -1;
    return Status::Ok();
  }

  /// The first line break at or after `offset`, or the end.
  Status FindBreakFrom(int64_t offset, int64_t bound, int64_t& found) {
    for (found = offset; found < bound; ++found) {
      char c = 0;
      VM_TRY(At(found, c));
      if (PdfHelpers::IsLineBreak(c)) break;
    }
    return Status::Ok();
  }

  /// The marker whose "%%" ends at `second_percent`, on the line after `line_break`, if what
  /// follows the "%%" makes it one.
  Status ReadMarkerLine(int64_t line_break, int64_t second_percent, std::optional<EofMarker>& out) {
    char tail[kLongestTail + 1];
    size_t length = 0;
    int64_t at = second_percent + 1;
    for (char c = 0; at < end_ && length <= kLongestTail; ++at, tail[length++] = c) {
      VM_TRY(At(at, c));
      if (PdfHelpers::IsPadding(c)) break;
    }
    const std::string_view text(tail, length);
    if (std::find(kMarkerTails.begin(), kMarkerTails.end(), text) == kMarkerTails.end()) {
      return Status::Ok();
    }
    for (; at < end_; ++at) {
      char c = 0;
      VM_TRY(At(at, c));
      if (PdfHelpers::IsLineBreak(c)) break;
      if (!PdfHelpers::IsPadding(c)) return Status::Ok();
    }
    out = EofMarker{line_break + 1, at, text != "EOF"};
    return Status::Ok();
  }

  /// Whether the short line [start, end) is passed over. A short line is, unless the one after it
  /// was; so it depends on the run of short lines that follows it, up to a longer line or the end
  /// of the range.
  Status IsSkipped(int64_t start, int64_t line_end, bool& skipped) {
    bool next_skipped = false;
    int shorts = 0;
    for (int64_t at = line_end; at < end_;) {
      char c = 0;
      VM_TRY(At(at, c));
      int64_t next = at + 1;
      if (c == '\r' && next < end_) {
        VM_TRY(At(next, c));
        if (c == '\n') ++next;
      }
      if (next == known_.start) {
        next_skipped = known_.skipped;
        break;
      }
      const int64_t bound = std::min(end_, next + kShortLine + 1);
      VM_TRY(FindBreakFrom(next, bound, at));
      if (at - next > kShortLine) break;
      ++shorts;
    }
    // Each short line of the run is passed over exactly when the one after it is not.
    skipped = !(next_skipped != (shorts % 2 == 1));
    // A search that goes on meets this run again, from before this line.
    known_ = {start, skipped};
    return Status::Ok();
  }

  PdfDataStream& in_;
  const int64_t end_;
  const int64_t floor_;
  ByteString block_;
  int64_t block_start_ = 0;
  int64_t block_size_ = kFirstBlock;
  struct {
    int64_t start = -1;
    bool skipped = false;
  } known_;
};

}  // namespace

Status FindLastEofMarker(PdfDataStream& in, int64_t end, int64_t floor,
                         std::optional<EofMarker>& out) {
  out.reset();
  return MarkerSearch(in, end, std::max<int64_t>(floor, 0)).Find(out);
}

Status ReadStartXRef(PdfDataStream& in, const EofMarker& marker, int64_t& offset) {
  constexpr int64_t kLongestLine = 1024;
  const int64_t count = std::min(marker.line_start, kLongestLine);
  ByteString before;
  VM_TRY(in.ReadAt(marker.line_start - count, count, before));

  // The keyword may stand on the same line. It is not checked.
  const std::string_view text = PdfHelpers::TrimBlanks(before);
  // ISO 32000-1, 7.5.5: the offset has as many digits as the file needs, past 2^31 in a large one.
  const std::string_view digits = text.substr(text.find_last_of(" \t\r\n") + 1);
  offset = std::max<int64_t>(PdfHelpers::ParseLongInteger(digits).value_or(-1), -1);
  return Status::Ok();
}

}  // namespace vellumark
