#include "x509/string_preparation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "core/unicode.h"

namespace vellumark {
namespace {

enum PreparationKind : uint8_t { kOrdinary, kNothing, kSpace, kProhibited, kUnassigned };

/// What preparation does with one code point. A size of 0 leaves the character as it is.
struct PreparationRecord {
  PreparationKind kind;
  uint8_t combining_class;
  uint8_t decomposition_size;
  uint8_t caseless_size;
  uint16_t decomposition;
  uint16_t caseless;
};

#include "x509/string_preparation_tables.inc"

const PreparationRecord& RecordOf(char32_t c) {
  constexpr char32_t kInBlock = (char32_t{1} << kBlockShift) - 1;
  const size_t block = kBlockOf[c >> kBlockShift];
  return kRecords[kRecordOf[block << kBlockShift | (c & kInBlock)]];
}

std::u32string_view SequenceAt(uint16_t offset, uint8_t size) {
  return std::u32string_view(kSequences, std::size(kSequences)).substr(offset, size);
}

// Hangul syllables decompose by arithmetic (Unicode section 3.12).
constexpr char32_t kSyllableBase = 0xAC00;
constexpr char32_t kLeadingBase = 0x1100;
constexpr char32_t kVowelBase = 0x1161;
constexpr char32_t kTrailingBase = 0x11A7;
constexpr char32_t kVowelCount = 21;
constexpr char32_t kTrailingCount = 28;
constexpr char32_t kSyllableCount = 19 * kVowelCount * kTrailingCount;

void AppendDecomposed(char32_t c, std::u32string& out) {
  if (const char32_t index = c - kSyllableBase; index < kSyllableCount) {
    out.push_back(kLeadingBase + index / (kVowelCount * kTrailingCount));
    out.push_back(kVowelBase + index % (kVowelCount * kTrailingCount) / kTrailingCount);
    if (index % kTrailingCount != 0) out.push_back(kTrailingBase + index % kTrailingCount);
    return;
  }
  const PreparationRecord& record = RecordOf(c);
  if (record.decomposition_size == 0) {
    out.push_back(c);
  } else {
    out.append(SequenceAt(record.decomposition, record.decomposition_size));
  }
}

/// Unicode section 3.11: each run of combining marks in the order of their classes, marks of
/// one class in the order written.
void OrderMarks(std::u32string& text) {
  const auto combining_class = [](char32_t c) { return RecordOf(c).combining_class; };
  for (auto run = text.begin(); run != text.end();) {
    if (combining_class(*run) == 0) {
      ++run;
      continue;
    }
    const auto end =
        std::find_if(run, text.end(), [&](char32_t c) { return combining_class(c) == 0; });
    std::stable_sort(
        run, end, [&](char32_t a, char32_t b) { return combining_class(a) < combining_class(b); });
    run = end;
  }
}

}  // namespace

std::string_view StringPreparation::UnicodeVersion() { return kUnicodeVersion; }

bool StringPreparation::IsAssigned(char32_t c) {
  return c <= kMaxCodePoint && RecordOf(c).kind != kUnassigned;
}

std::optional<std::u32string> StringPreparation::PrepareCaseIgnore(std::u32string_view characters) {
  // Section 2.2, with the decomposition of section 2.3.
  std::u32string decomposed;
  for (const char32_t c : characters) {
    if (!IsScalarValue(c)) return std::nullopt;
    switch (RecordOf(c).kind) {
      case kNothing:
        break;
      case kSpace:
        decomposed.push_back(U' ');
        break;
      case kProhibited:
      case kUnassigned:
        return std::nullopt;
      case kOrdinary:
        AppendDecomposed(c, decomposed);
        break;
    }
  }
  OrderMarks(decomposed);

  // Full case folding, with what it gives decomposed and folded once more (the tables hold both),
  // after the marks are in order: U+0345 folds to a letter, so folding first would keep the
  // order a mark was written in.
  std::u32string folded;
  for (const char32_t c : decomposed) {
    const PreparationRecord& record = RecordOf(c);
    if (record.caseless_size == 0) {
      folded.push_back(c);
    } else {
      folded.append(SequenceAt(record.caseless, record.caseless_size));
    }
  }
  OrderMarks(folded);

  // Section 2.6: no space at either end, one for each run inside.
  std::u32string out;
  bool pending_space = false;
  for (const char32_t c : folded) {
    if (c == U' ') {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(U' ');
    pending_space = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace vellumark
