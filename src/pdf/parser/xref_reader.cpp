#include "pdf/parser/xref_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <utility>

#include "core/configurable_object.h"
#include "core/number_util.h"
#include "pdf/filters.h"
#include "pdf/numbers.h"
#include "pdf/objects/characters.h"

namespace vellumark {
namespace {

using PdfHelpers::ParseIntOr;
using PdfHelpers::TrimBlanks;

Status BadTable(const Lexer& lexer) {
  return lexer.Fail(error::kBadReferenceTable, "Invalid reference table.");
}

// The line pass reads every line of a file's table, twice for each page of a long document: its
// steps are inlined, so that the loads of a line are shared.

/// The 8 bytes at `bytes` as a number whose lowest byte is the first, whatever the machine's order.
[[gnu::always_inline]] inline uint64_t LoadWord(const char* bytes) {
  uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    uint64_t swapped = 0;
    for (size_t i = 0; i < sizeof word; ++i) swapped = swapped << 8 | (word >> (8 * i) & 0xFF);
    word = swapped;
  }
  return word;
}

constexpr uint64_t kEachByte = 0x0101010101010101;

/// Whether each of the word's 8 bytes is a decimal digit, 0x30 to 0x39: its high half is 3, and
/// adding 6 to a low half of 0 to 9 leaves it so, while 10 to 15 carry into it. The first test
/// rules out any carry from one byte into the next.
constexpr bool AllDigits(uint64_t word) {
  constexpr uint64_t kHigh = 0xF0 * kEachByte;
  return (word & kHigh) == 0x30 * kEachByte &&
         ((word + 0x06 * kEachByte) & kHigh) == 0x30 * kEachByte;
}

/// The value of a word of 8 digits, the first the most significant: pairs of digits first, then
/// pairs of those, with two multiplications for the last two steps together.
constexpr uint64_t ReadEightDigits(uint64_t word) {
  word -= 0x30 * kEachByte;
  // Each byte becomes 10 × itself + the next: the even ones hold the pairs, 0 to 99.
  word = word * 10 + (word >> 8);
  constexpr uint64_t kPairs = 0x000000FF000000FF;
  // Bits 32 up of the sum hold pair 0 × 10^6 + pair 1 × 10^4 + pair 2 × 100 + pair 3; what lies
  // below, at most 99 × 100 + 99, carries nothing into them.
  constexpr uint64_t kFirstAndThird = 100 + (uint64_t{1000000} << 32);
  constexpr uint64_t kSecondAndFourth = 1 + (uint64_t{10000} << 32);
  return ((word & kPairs) * kFirstAndThird + ((word >> 16) & kPairs) * kSecondAndFourth) >> 32;
}

/// Whether the 21 bytes at `line` are an entry of the regular form, "nnnnnnnnnn ggggg n" and CR LF,
/// a blank and CR, or a blank and LF, with no more white space behind it: the lines of nearly every
/// table, which are read here without the lexer's passes. Three loads of the line tell.
[[gnu::always_inline]] inline bool IsRegularLine(const char* line) {
  // Bytes 0 to 7, then 8 to 15, whose blank at 10 becomes a '0' for the test.
  const uint64_t middle = LoadWord(line + 8) ^ uint64_t { ' ' ^ '0' } << 16;
  if (!AllDigits(LoadWord(line)) || !AllDigits(middle)) return false;
  // Bytes 16 to 19: a blank, 'n' or 'f' (which differ by one bit), and the line break.
  if (line[16] != ' ' || (line[17] | ('n' ^ 'f')) != 'n') return false;
  const bool line_break = (line[18] == '\r' && line[19] == '\n') ||
                          (line[18] == ' ' && (line[19] == '\r' || line[19] == '\n'));
  return line_break && !PdfHelpers::IsWhiteSpace(line[kEntryLineSize]);
}

/// The offset field of a regular line.
[[gnu::always_inline]] inline int64_t ReadOffset(const char* line) {
  return static_cast<int64_t>(ReadEightDigits(LoadWord(line)) * 100 +
                              static_cast<uint64_t>(line[8] - '0') * 10 +
                              static_cast<uint64_t>(line[9] - '0'));
}

/// The generation field of a regular line: bytes 11 to 15, read as the last five of a word whose
/// first three are made '0'.
[[gnu::always_inline]] inline int ReadGeneration(const char* line) {
  constexpr uint64_t kFirstThree = 0xFFFFFF;
  const uint64_t word = (LoadWord(line + 8) & ~kFirstThree) | ('0' * kEachByte & kFirstThree);
  return static_cast<int>(ReadEightDigits(word));
}

/// The entry of a regular line; `line` holds it and the byte after it.
std::optional<XRefEntry> ParseRegularEntry(std::string_view line, int number) {
  if (line.size() != kEntryLineSize + 1 || !IsRegularLine(line.data())) return std::nullopt;
  const bool in_use = line[kEntryLineSize - 3] == 'n';
  return XRefEntry{{number, ReadGeneration(line.data())}, in_use ? ReadOffset(line.data()) : 0};
}

bool ReadRegularEntry(Lexer& lexer, int number, XRefSection& section) {
  const std::optional<XRefEntry> entry =
      ParseRegularEntry(lexer.PeekBytes(kEntryLineSize + 1), number);
  if (!entry) return false;
  section.entries.push_back(*entry);
  lexer.SkipBytes(kEntryLineSize);
  return true;
}

/// More runs than this, or runs whose numbers overlap, and the section is read into entries: a
/// lookup goes through the runs one by one.
constexpr size_t kMaxRuns = 64;

/// Describes the regular lines from the position on, up to `count` of them, in one pass that keeps
/// nothing for each: a run in `section.lines`, and what the loader checks of the offsets. Says how
/// many lines it went past.
int DescribeRegularLines(Lexer& lexer, int first, int count, int64_t file_size,
                         XRefSection& section) {
  XRefLines& lines = section.lines;
  const bool in_memory = !lexer.input().data().empty();
  const XRefLines::Run run{first, 0, lexer.position(),
                           in_memory ? -1 : static_cast<int64_t>(lines.kept.size())};
  if (!in_memory) {
    const int64_t room = (file_size - run.start) / int64_t{kEntryLineSize};
    lines.kept.reserve(lines.kept.size() +
                       static_cast<size_t>(std::clamp<int64_t>(room, 0, count)));
  }
  const auto note = [&](const char* line, int number) {
    const bool in_use = line[kEntryLineSize - 3] == 'n';
    const XRefEntry entry{{number, in_memory ? 0 : ReadGeneration(line)},
                          in_use ? ReadOffset(line) : 0};
    if (!in_memory) lines.kept.push_back(XRefLines::Pack(entry));
    lines.Note(entry, file_size);
  };
  int done = 0;
  while (done < count) {
    // The lines at hand in the input's window, one after the other.
    const std::string_view window = lexer.PeekBytes(SIZE_MAX);
    size_t used = 0;
    bool regular = true;
    for (; done < count && window.size() - used > kEntryLineSize; ++done) {
      const char* line = window.data() + used;
      if (!IsRegularLine(line)) {
        regular = false;
        break;
      }
      note(line, first + done);
      used += kEntryLineSize;
    }
    lexer.SkipBytes(used);
    if (!regular || done == count) break;
    // A line across the end of the window is read on its own, and the lexer seeks past it.
    std::array<char, kEntryLineSize + 1> buffer{};
    const int64_t at = lexer.position();
    if (at + std::ssize(buffer) > file_size || !lexer.input().ReadAt(at, buffer).ok()) break;
    const bool line_regular = IsRegularLine(buffer.data());
    lexer.Seek(line_regular ? at + int64_t{kEntryLineSize} : at);
    if (!line_regular) break;
    note(buffer.data(), first + done);
    ++done;
  }
  if (done > 0) {
    lines.runs.push_back(run);
    lines.runs.back().count = done;
  }
  return done;
}

bool Overlap(const XRefLines::Run& a, const XRefLines::Run& b) {
  return int64_t{a.first} < int64_t{b.first} + b.count &&
         int64_t{b.first} < int64_t{a.first} + a.count;
}

/// Whether the last run shares a number with one before it.
bool LastRunOverlaps(const XRefLines& lines) {
  const XRefLines::Run& last = lines.runs.back();
  return std::any_of(lines.runs.begin(), lines.runs.end() - 1,
                     [&](const XRefLines::Run& run) { return Overlap(run, last); });
}

/// A line such as "0000000017 00000 n".
void ReadEntryLine(Lexer& lexer, int number, XRefSection& section) {
  if (ReadRegularEntry(lexer, number, section)) return;
  // The two numbers, a blank after each, and the keyword.
  constexpr size_t kLength = kEntryOffsetDigits + kEntryGenerationDigits + 3;
  std::string_view line = lexer.ReadLine();
  // ISO 32000-1, 7.5.4: an entry is 20 bytes, ending in CR LF or in a blank and one CR or LF.
  const bool blank_ended = line.size() == kLength + 1 && line.back() == ' ';
  if (line.size() != kLength) {
    section.has_irregular_line |= !blank_ended;
    line = TrimBlanks(line);
  }
  if (line.size() != kLength) {
    section.has_bad_line = true;
  } else if (line.back() == 'n' || line.back() == 'f') {
    const std::string_view digits = TrimBlanks(line.substr(0, kEntryOffsetDigits));
    const int64_t offset = PdfHelpers::IsInteger(digits) ? TextToLong(digits) : -1;
    const int generation =
        ParseIntOr(TrimBlanks(line.substr(kEntryOffsetDigits + 1, kEntryGenerationDigits)), -1);
    section.has_bad_number |= offset < 0 || generation < 0;
    section.entries.push_back({{number, generation}, line.back() == 'n' ? offset : 0});
  }
  const std::string_view line_break = lexer.ReadWhiteSpace();
  section.has_irregular_line |= blank_ended ? line_break.empty() || line_break.starts_with("\r\n")
                                            : !line_break.starts_with("\r\n");
}

/// Reads up to and including the keyword "trailer".
Status ReadSubsections(Lexer& lexer, XRefSection& section) {
  const int64_t file_size = lexer.input().GetSize();
  section.lines.input = &lexer.input();
  for (;; ++section.subsections) {
    const std::string_view word = lexer.ReadWord();
    const int first = ParseIntOr(word, -1);
    if (first == -1) return TrimBlanks(word) == "trailer" ? Status::Ok() : BadTable(lexer);
    lexer.ReadWhiteSpace();
    const int count = ParseIntOr(lexer.ReadWord(), -1);
    if (count < 0 || int64_t{first} + count > INT32_MAX) return BadTable(lexer);
    lexer.ReadWhiteSpace();

    section.has_bad_number |= first < 0;
    section.has_empty_subsection |= count == 0;
    int i = 0;
    if (section.entries.empty()) {
      i = DescribeRegularLines(lexer, first, count, file_size, section);
      const bool described = i == count && section.lines.runs.size() <= kMaxRuns &&
                             (i == 0 || !LastRunOverlaps(section.lines));
      if (!described) section.ReadLines();
    }
    for (; i < count; ++i) {
      if (lexer.Peek() == Lexer::kEnd) return BadTable(lexer);
      ReadEntryLine(lexer, first + i, section);
    }
  }
}

/// Turns the rows of a cross-reference stream into entries.
class RowReader {
 public:
  RowReader(const PdfDictionary& dictionary, std::string_view data)
      : dictionary_(dictionary), data_(data), rows_start_(data.data()) {}

  /// Checks every row as it describes them in `lines`, over the rows that `data` holds.
  Status Read(XRefLines& lines) {
    int size = 0;
    PdfArray* index = nullptr;
    VM_TRY(Explain(dictionary_.RequireInteger("Size", size)));
    VM_TRY(Explain(dictionary_.GetArray("Index", index)));
    if (index && index->Count() % 2 != 0) return Fail("Invalid index in cross-reference stream.");
    std::vector<int> ranges = {0, size};
    if (index && !GetIntegers(*index, ranges))
      return Fail("Invalid value in cross-reference stream.");

    PdfArray* widths = nullptr;
    VM_TRY(Explain(dictionary_.Require("W", widths)));
    // Rows of no bytes would let a tiny stream list billions of objects.
    if (!GetIntegers(*widths, widths_) || widths_.size() != 3 || widths_ == std::vector{0, 0, 0}) {
      return Fail("Invalid W entry in a cross-reference stream.");
    }

    for (size_t i = 0; i < ranges.size(); i += 2) {
      const int first = ranges[i];
      const int count = ranges[i + 1];
      if (first < 0 || int64_t{first} + count > INT32_MAX) {
        return Fail("Invalid index in cross-reference stream.");
      }
      if (count <= 0) continue;
      lines.runs.push_back({first, count, data_.data() - rows_start_});
      for (int row = 0; row < count; ++row) VM_TRY(ReadRow(first + row, lines));
    }
    lines.widths = {widths_[0], widths_[1], widths_[2]};
    return Status::Ok();
  }

 private:
  enum RowType { kFree, kAtOffset, kCompressed };

  static bool GetIntegers(const PdfArray& array, std::vector<int>& out) {
    out.clear();
    for (PdfObject* item : array.items()) {
      const auto* number = As<PdfNumber>(item);
      if (!number) return false;
      out.push_back(number->GetInteger());
    }
    return true;
  }

  Status Fail(std::string_view text) const {
    return dictionary_.SetError(error::kBadCrossReference, text);
  }

  Status Explain(Status status) const {
    if (status.ok()) return status;
    const ConfigurableObject* owner = dictionary_.owner();
    return Fail(
        Concat("Invalid cross-reference stream: ", owner ? owner->last_error_text().view() : ""));
  }

  /// A field of no bytes leaves `value` as it is.
  Status ReadField(int width, uint64_t max, uint64_t& value) {
    if (std::cmp_greater(width, data_.size())) return Fail("Invalid cross-reference stream data.");
    if (width > 0) {
      value = 0;
      for (const uint8_t byte : AsBytes(data_.substr(0, static_cast<size_t>(width)))) {
        value = value << 8 | byte;
      }
      data_.remove_prefix(static_cast<size_t>(width));
    }
    if (width < 0 || width > 8 || (width > 4 && value > max)) {
      return dictionary_.SetError(error::kUnsupportedFieldSize, "Unsupported field size.");
    }
    return Status::Ok();
  }

  Status ReadRow(int number, XRefLines& lines) {
    const std::string_view row = data_;
    uint64_t type = kAtOffset;
    uint64_t second = 0;
    uint64_t third = 0;
    VM_TRY(ReadField(widths_[0], INT32_MAX, type));
    VM_TRY(ReadField(widths_[1], INT64_MAX, second));
    VM_TRY(ReadField(widths_[2], INT32_MAX, third));
    const std::optional<XRefEntry> entry =
        XRefLines::ParseRow(row, {widths_[0], widths_[1], widths_[2]}, number);
    if (type == kCompressed) dictionary_.file().flags().has_object_streams = true;
    if (entry) lines.Note(*entry, file_size_);
    return Status::Ok();
  }

  const PdfDictionary& dictionary_;
  std::string_view data_;
  const char* rows_start_;
  std::vector<int> widths_;
  int64_t file_size_ = dictionary_.file().input() ? dictionary_.file().input()->GetSize() : -1;
};

}  // namespace

void XRefSection::ReadLines() {
  lines.ForEach([&](const XRefEntry& entry) { entries.push_back(entry); });
  lines = {.input = lines.input};
}

Status ReadXRefSection(ObjectParser& parser, TokenType keyword, XRefSection& section) {
  if (keyword == TokenType::kXRef) VM_TRY(ReadSubsections(parser.lexer(), section));
  PdfObject* trailer = nullptr;
  VM_TRY(parser.ReadObject(trailer));
  section.trailer = As<PdfDictionary>(trailer);
  return section.trailer ? Status::Ok() : BadTable(parser.lexer());
}

Status ReadXRefStream(PdfStream& stream, PdfHelpers::InflateBudget& budget, XRefSection& section) {
  std::string_view filter;
  VM_TRY(stream.GetFirstFilter(filter));
  if (!filter.empty() && filter != "FlateDecode") {
    return stream.SetError(error::kUnsupportedFilter, "Unsupported Encoding filter.");
  }
  // These streams are never encrypted (ISO 32000-1, 7.5.8.2).
  ByteString data;
  VM_TRY(stream.GetEncryptedData(data));
  if (!filter.empty()) {
    const size_t limit = budget.LimitForStructure(stream);
    ByteString decoded;
    bool overran = false;
    const Status status =
        PdfHelpers::FlateDecode(data, stream.dictionary(), decoded, limit, false, &overran);
    budget.SpendOnStructure(overran, limit, decoded.size());
    budget.SpendWork(overran ? limit : decoded.size());
    VM_TRY(status);
    data = std::move(decoded);
  }

  // As a trailer the dictionary lies in no indirect object, and its strings are not encrypted.
  section.trailer = &stream.dictionary();
  section.trailer->set_parent(nullptr);
  XRefLines& lines = section.lines;
  lines = {};
  VM_TRY(RowReader(*section.trailer, data).Read(lines));
  lines.stream_rows = std::move(data);
  // Ranges that share numbers, or many of them, are read into entries: a lookup goes through the
  // ranges one by one.
  bool apart = lines.runs.size() <= kMaxRuns;
  for (size_t i = 1; apart && i < lines.runs.size(); ++i) {
    apart = !std::any_of(lines.runs.begin(), lines.runs.begin() + static_cast<std::ptrdiff_t>(i),
                         [&](const XRefLines::Run& run) { return Overlap(run, lines.runs[i]); });
  }
  if (!apart) section.ReadLines();
  return Status::Ok();
}

}  // namespace vellumark
