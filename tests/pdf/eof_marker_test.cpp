/*
 * Checks the search for the last %%EOF line, and the revision offsets built on it, against a slow
 * reading that is simple enough to trust by eye. ReadLinesBackwards is that reference and Find
 * wraps the real search, so both take the same data, end and floor and must return equal markers.
 * Hand-made cases try each possible range, and random data then covers long inputs.
 */
#include <random>

#include "fixtures.h"
#include "pdf/objects/characters.h"
#include "pdf/parser/eof_marker.h"

namespace vellumark::test {
namespace {

/// The rule read plainly: every line of the range from its end back, one byte at a time, with the
/// state that a run of short lines carries from one line to the one before.
std::optional<EofMarker> ReadLinesBackwards(std::string_view data, int64_t end, int64_t floor) {
  int64_t line_end = end;
  bool next_was_skipped = false;
  for (int64_t at = end - 1; at >= floor; --at) {
    const char c = data[static_cast<size_t>(at)];
    if (!PdfHelpers::IsLineBreak(c)) continue;
    // The CR of a CR LF is part of the one break.
    if (c == '\r' && at + 1 < end && data[static_cast<size_t>(at + 1)] == '\n') {
      // The LF was met first and has already closed the line after it. Only the end of the line
      // before moves, so that its text excludes the CR. If the range ends between the two bytes,
      // the CR counts as a break of its own.
      line_end = at;
      continue;
    }
    const std::string_view line =
        data.substr(static_cast<size_t>(at + 1), static_cast<size_t>(line_end - at - 1));
    // A line of up to three bytes, blanks included, is passed over unless the line after it was.
    // In "x\n%%\n" the empty last line is skipped, so "%%" is examined and gives a damaged marker
    // from 2 to 4. With one more "\n" the second empty line is examined instead and "%%" is
    // skipped.
    const bool skipped = line.size() <= 3 && !next_was_skipped;
    next_was_skipped = skipped;
    const std::string_view text = PdfHelpers::TrimBlanks(line);
    const bool damaged = text == "%%EOFEO" || text == "%%EO" || text == "%%";
    if (!skipped && (damaged || text == "%%EOF")) return EofMarker{at + 1, line_end, damaged};
    line_end = at;
  }
  // Text that no line break precedes within the range is never examined, so "%%EOF" alone gives no
  // marker.
  return std::nullopt;
}

std::optional<EofMarker> Find(std::string_view data, int64_t end, int64_t floor = 0) {
  PdfDataStream in(nullptr);
  in.OpenView(data);
  std::optional<EofMarker> marker;
  EXPECT_OK(FindLastEofMarker(in, end, floor, marker));
  return marker;
}

std::vector<int64_t> RevisionsOf(std::string_view data) {
  PdfDataStream in(nullptr);
  in.OpenView(data);
  PdfFile file(nullptr);
  file.SetInputStream(in);
  std::vector<int64_t> offsets;
  EXPECT_OK(file.GetRevisionOffsets(offsets));
  return offsets;
}

TEST(EofMarker, ListsTheRevisionsThatTheMarkersEnd) {
  const std::string one = "%PDF-1.7\nbody\n%%EOF\n";
  const std::string two = "%PDF-1.7\nbody\n%%EOF\r\nmore\n%%EOF\r\n";
  EXPECT_EQ(RevisionsOf(one), (std::vector<int64_t>{std::ssize(one)}));
  // The first revision ends behind the CR LF of its marker: 9 + 5 + 7 = 21 bytes.
  EXPECT_EQ(RevisionsOf(two), (std::vector<int64_t>{21, std::ssize(two)}));
  EXPECT_EQ(RevisionsOf("no marker at all, only text\n"), (std::vector<int64_t>{28}));

  const std::string damaged = "%PDF-1.7\nbody\n%%EO\n";
  PdfDataStream in(nullptr);
  in.OpenView(damaged);
  PdfFile file(nullptr);
  file.SetInputStream(in);
  int64_t offset = 0;
  EXPECT_OK(file.FindEofMarker(std::ssize(damaged), 0, offset));
  // For the damaged marker the offset is 18, before the line break rather than behind it.
  EXPECT_EQ(offset, std::ssize(damaged) - 1);

  in.OpenView("");
  EXPECT_EQ(file.FindEofMarker(0, 0, offset), error::kEmptyDocument);
}

TEST(EofMarker, FindsTheSameLineAsAPlainBackwardReading) {
  const struct {
    const char* name;
    std::string data;
  } kCases[] = {
      {"padding around the marker", "x\n \t%%EOF \x80\r\n"},
      {"a short damaged line before a short one", "x\n%%\n\n"},
      {"a short damaged line before a long one", "x\n%%\nlonger line\n"},
      {"short lines in a row", "x\n%%\n\n\n\n"},
      {"CR LF and a lone CR", "x\r%%EO\r\n\r%%\r"},
      {"a marker among other text", "x\n%%EOF trailing\nx %%EOF\n%%%EOF\n%%EOFX\n"},
      {"glued to what follows", "x\n%%EOF4 0 obj\n"},
      {"no break before it", "%%EOF"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int64_t end = 0; end <= std::ssize(c.data); ++end) {
      for (int64_t floor = 0; floor <= end; ++floor)
        EXPECT_EQ(Find(c.data, end, floor), ReadLinesBackwards(c.data, end, floor));
    }
  }

  // Mostly lines that a reading must pass over, long enough to cross the blocks of the search.
  constexpr std::string_view kPieces[] = {"%%EOF", "%%", "%%EO", "%%EOFEO", "%", "\n", "\r",
                                          "\r\n",  " ",  "\t",   "\x80",    "E", "x",  "0 obj"};
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string data;
    const size_t length = round % 10 == 0 ? 300'000 : 2'000;
    while (data.size() < length) {
      // Few markers, so that most searches reach far back.
      const size_t piece = random() % 1000 == 0 ? random() % 4 : 4 + random() % 10;
      data += kPieces[piece];
    }
    const auto end = static_cast<int64_t>(random() % (data.size() + 1));
    // Odd rounds divide the floor by 1001, so 1500 becomes 1 and the search may run nearly to the
    // start; even rounds keep a floor anywhere up to the end.
    const auto floor = static_cast<int64_t>(random() % (end + 1)) / (1 + round % 2 * 1000);
    ASSERT_EQ(Find(data, end, floor), ReadLinesBackwards(data, end, floor))
        << "round " << round << ", end " << end << ", floor " << floor;
  }
}

}  // namespace
}  // namespace vellumark::test
