/*
 * Answers questions about single code points from generated tables, and uses them to decompose,
 * fold, order and compose text. RecordOf finds the record of a code point, and longer mappings are
 * slices of one shared array, kSequences. Hangul syllables have no need of the tables, since their
 * parts follow from arithmetic. For a composed form, a caller appends decompositions, puts the
 * marks in order with OrderMarks and then calls Compose, which relies on that order.
 */
#include "core/unicode_data.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <tuple>

#include "core/unicode.h"

namespace vellumark {
namespace {

using enum UnicodeData::Kind;

/// What the tables hold of one code point. A size of 0 leaves the character as it is.
struct CodePointRecord {
  UnicodeData::Kind kind;
  uint8_t combining_class;
  bool mark;
  uint8_t decomposition_size;
  uint8_t caseless_size;
  // This and `caseless` are offsets into kSequences; the sizes above tell how many characters to
  // take.
  uint16_t decomposition;
  uint16_t caseless;
};

// kCompositions must be sorted by first, then second, since ComposePair searches it by halves.
struct Composition {
  char32_t first, second, composite;
};

#include "core/unicode_tables.inc"

const CodePointRecord& RecordOf(char32_t c) {
  constexpr char32_t kInBlock = (char32_t{1} << kBlockShift) - 1;
  static constexpr CodePointRecord kBeyond{kUnassigned, 0, false, 0, 0, 0, 0};
  // Must come before the lookup, as a larger value would index past the end of kBlockOf.
  if (c > kMaxCodePoint) return kBeyond;
  // The high bits choose a block and the low bits a place in it, so code point ranges with the
  // same contents can share one block.
  const size_t block = kBlockOf[c >> kBlockShift];
  return kRecords[kRecordOf[block << kBlockShift | (c & kInBlock)]];
}

std::u32string_view SequenceAt(uint16_t offset, uint8_t size) {
  return std::u32string_view(kSequences, std::size(kSequences)).substr(offset, size);
}

// Hangul syllables decompose and compose by arithmetic (Unicode section 3.12).
constexpr char32_t kSyllableBase = 0xAC00;
constexpr char32_t kLeadingBase = 0x1100;
constexpr char32_t kVowelBase = 0x1161;
// One below the first trailing consonant, U+11A8, so that an index of 0 can mean a syllable
// without one. kTrailingCount counts that case too.
constexpr char32_t kTrailingBase = 0x11A7;
constexpr char32_t kLeadingCount = 19;
constexpr char32_t kVowelCount = 21;
constexpr char32_t kTrailingCount = 28;
constexpr char32_t kSyllableCount = kLeadingCount * kVowelCount * kTrailingCount;

/// The composite of two characters, or 0.
char32_t ComposePair(char32_t first, char32_t second) {
  // The subtractions are unsigned: a character below the base wraps to a huge number and fails the
  // same single comparison.
  if (first - kLeadingBase < kLeadingCount && second - kVowelBase < kVowelCount) {
    // U+1112 and U+1161 give (18 * 21 + 0) * 28 = 10584, which is U+D558.
    return kSyllableBase +
           ((first - kLeadingBase) * kVowelCount + second - kVowelBase) * kTrailingCount;
  }
  // Only a syllable that has no trailing consonant yet, with an index divisible by 28, can take
  // one: U+D558 and U+11AB give U+D55C.
  if (const char32_t index = first - kSyllableBase;
      index < kSyllableCount && index % kTrailingCount == 0 && second > kTrailingBase &&
      second - kTrailingBase < kTrailingCount) {
    return first + (second - kTrailingBase);
  }
  const auto found =
      std::ranges::lower_bound(kCompositions, std::tie(first, second), {},
                               [](const Composition& c) { return std::tie(c.first, c.second); });
  return found != std::end(kCompositions) && found->first == first && found->second == second
             ? found->composite
             : 0;
}

}  // namespace

std::string_view UnicodeData::Version() { return kUnicodeVersion; }

UnicodeData::Kind UnicodeData::KindOf(char32_t c) { return RecordOf(c).kind; }

uint8_t UnicodeData::CombiningClass(char32_t c) { return RecordOf(c).combining_class; }

bool UnicodeData::IsMark(char32_t c) { return RecordOf(c).mark; }

void UnicodeData::AppendDecomposed(char32_t c, std::u32string& out) {
  // U+D55C has index 10588. Divided by 588 it gives leading 18, the remainder 4 gives vowel 0, and
  // 10588 % 28 gives trailing 4: U+1112, U+1161, U+11AB.
  if (const char32_t index = c - kSyllableBase; index < kSyllableCount) {
    out.push_back(kLeadingBase + index / (kVowelCount * kTrailingCount));
    out.push_back(kVowelBase + index % (kVowelCount * kTrailingCount) / kTrailingCount);
    if (index % kTrailingCount != 0) out.push_back(kTrailingBase + index % kTrailingCount);
    return;
  }
  const CodePointRecord& record = RecordOf(c);
  if (record.decomposition_size == 0) {
    out.push_back(c);
  } else {
    out.append(SequenceAt(record.decomposition, record.decomposition_size));
  }
}

void UnicodeData::AppendCaseless(char32_t c, std::u32string& out) {
  const CodePointRecord& record = RecordOf(c);
  if (record.caseless_size == 0) {
    out.push_back(c);
  } else {
    out.append(SequenceAt(record.caseless, record.caseless_size));
  }
}

void UnicodeData::OrderMarks(std::u32string& text) {
  for (auto run = text.begin(); run != text.end();) {
    if (CombiningClass(*run) == 0) {
      ++run;
      continue;
    }
    const auto end =
        std::find_if(run, text.end(), [](char32_t c) { return CombiningClass(c) == 0; });
    // The sort must be stable, since marks of one class keep their written order. U+0301 (class
    // 230) before U+0323 (class 220) changes places with it.
    std::stable_sort(run, end,
                     [](char32_t a, char32_t b) { return CombiningClass(a) < CombiningClass(b); });
    run = end;
  }
}

std::u32string UnicodeData::Compose(std::u32string_view decomposed) {
  // Unicode section 3.11, D117: a mark joins the last starter unless a mark of its class or a
  // higher one, or a starter, stands between them.
  std::u32string out;
  // An index into `out`, not into the input, as joined marks make `out` the shorter. It stays npos
  // while the text has had only marks.
  size_t starter = std::u32string::npos;
  uint8_t last_class = 0;
  for (const char32_t c : decomposed) {
    const uint8_t combining_class = CombiningClass(c);
    if (starter != std::u32string::npos) {
      const bool adjacent = starter + 1 == out.size();
      if (adjacent || (last_class != 0 && last_class < combining_class)) {
        if (const char32_t composite = ComposePair(out[starter], c); composite != 0) {
          out[starter] = composite;
          // A joined mark is not appended and leaves last_class alone, so it blocks nothing after
          // it: a, U+0323, U+0302 becomes U+1EA1 and then U+1EAD.
          continue;
        }
      }
    }
    if (combining_class == 0) starter = out.size();
    last_class = combining_class;
    out.push_back(c);
  }
  return out;
}

}  // namespace vellumark
