// A form of many fields, or a document of many pages, has each of its field and page dictionaries
// skimmed for a few keys. Written plainly, as nearly all are, such a dictionary is read here in one
// pass over its bytes, without tokens; the rules are those of the lexer and the skim of tokens
// (ISO 32000-1, 7.2 and 7.3), and whatever they might read otherwise, repair or refuse is left to
// them whole.

#include "pdf/parser/plain_skim.h"

#include <algorithm>
#include <array>

#include "core/number_util.h"
#include "core/string_util.h"
#include "pdf/objects/characters.h"
#include "pdf/objects/scalars.h"
#include "pdf/parser/lexer.h"

namespace vellumark {
namespace {

using Kind = DictionarySkim::Kind;

// Deeper or longer values go to the tokens; a long array of references is also remembered there
// for the skims after.
constexpr int kMaxPlainDepth = 8;
constexpr size_t kMaxPlainItems = 255;

bool StartsNumber(char c) { return IsDigit(c) || c == '+' || c == '-' || c == '.'; }

/// Digits alone, few enough that TextToInt reads them as they are.
bool IsPlainInteger(std::string_view word) {
  return !word.empty() && word.size() <= 9 &&
         std::all_of(word.begin(), word.end(), [](char c) { return IsDigit(c); });
}

/// As PdfNumber::IsIntegerToken, which most words pass as plain digits.
bool IsIntegerWord(std::string_view word) {
  return IsPlainInteger(word) || PdfNumber::IsIntegerToken(word);
}

/// The bytes that a literal string's scan must look at: the rest are passed over.
constexpr std::array<bool, 256> kStringStops = [] {
  std::array<bool, 256> stops{};
  for (const char c : std::string_view("()\\>")) stops[static_cast<uint8_t>(c)] = true;
  return stops;
}();

class PlainReader {
 public:
  explicit PlainReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool AtEnd() const { return p_ == end_; }
  size_t offset(std::string_view text) const { return static_cast<size_t>(p_ - text.data()); }

  void SkipWhiteSpace() {
    while (p_ != end_ && PdfHelpers::IsWhiteSpace(*p_)) ++p_;
  }

  /// A run of regular bytes that ends inside the text; nothing when the text cuts it.
  std::optional<std::string_view> Word() {
    const char* start = p_;
    while (p_ != end_ && PdfHelpers::IsRegular(*p_)) ++p_;
    if (p_ == end_) return std::nullopt;
    return std::string_view(start, static_cast<size_t>(p_ - start));
  }

  /// After "<<". With `skim`, fills the values of the `keys` that it meets.
  bool Dictionary(std::span<const std::string_view> keys, DictionarySkim* skim, int depth) {
    for (;;) {
      SkipWhiteSpace();
      if (p_ == end_) return false;
      if (*p_ == '>') {
        if (end_ - p_ < 2 || p_[1] != '>') return false;
        p_ += 2;
        return true;
      }
      if (*p_ != '/') return false;
      ++p_;
      const std::optional<std::string_view> key = Word();
      // An escaped name might spell one of the keys.
      if (!key || key->empty() || key->find('#') != std::string_view::npos) return false;
      DictionarySkim::Value* slot = nullptr;
      for (size_t i = 0; skim && i < keys.size(); ++i) {
        if (key->size() != keys[i].size() || key->front() != keys[i].front() || *key != keys[i])
          continue;
        slot = &skim->values[i];
        // A second entry of the same key is the parser's to judge.
        if (slot->kind != Kind::kAbsent) return false;
      }
      SkipWhiteSpace();
      if (!EntryValue(slot, depth)) return false;
    }
  }

 private:
  /// One value of an entry, and a reference as one.
  bool EntryValue(DictionarySkim::Value* slot, int depth) {
    if (p_ == end_) return false;
    const char c = *p_;
    if (StartsNumber(c)) {
      const std::optional<std::string_view> first = Word();
      if (!first) return false;
      if (IsIntegerWord(*first)) {
        SkipWhiteSpace();
        if (p_ == end_) return false;
        if (PdfHelpers::IsRegular(*p_)) {
          // Only "N G R" follows an integer with a regular byte in a dictionary that reads.
          const std::optional<std::string_view> second = Word();
          if (!second || !IsPlainInteger(*first) || !IsPlainInteger(*second)) return false;
          SkipWhiteSpace();
          const std::optional<std::string_view> keyword = Word();
          if (!keyword || *keyword != "R") return false;
          if (slot) {
            slot->kind = Kind::kReference;
            slot->reference = {TextToInt(*first), TextToInt(*second)};
          }
          return true;
        }
      }
      if (slot) {
        slot->kind = Kind::kNumber;
        slot->text = CompactString(*first);
      }
      return true;
    }
    if (c == '[') {
      ++p_;
      if (depth + 1 > kMaxPlainDepth) return false;
      // A slot is met once, as it was made: an array's lists empty and its flags set.
      if (slot) slot->kind = Kind::kArray;
      return Array(slot);
    }
    if (c == '<' && end_ - p_ >= 2 && p_[1] == '<') {
      p_ += 2;
      if (depth + 1 > kMaxPlainDepth || !Dictionary({}, nullptr, depth + 1)) return false;
      if (slot) slot->kind = Kind::kOther;
      return true;
    }
    if (c == '/') {
      ++p_;
      const std::optional<std::string_view> name = Word();
      if (!name || name->empty() || name->find('#') != std::string_view::npos) return false;
      if (slot) {
        slot->kind = Kind::kName;
        slot->text = CompactString(*name);
      }
      return true;
    }
    if (c == '(') {
      if (!LiteralString()) return false;
    } else if (c == '<') {
      if (!HexString()) return false;
    } else {
      const std::optional<std::string_view> word = Word();
      if (!word || (*word != "null" && *word != "true" && *word != "false")) return false;
    }
    if (slot) slot->kind = Kind::kOther;
    return true;
  }

  /// After "[": numbers, names and references alone, as the skim of tokens reads them, which holds
  /// back two integers that an R may make a reference of.
  bool Array(DictionarySkim::Value* array) {
    std::string_view held[2];
    int held_count = 0;
    // Integers in a row at the end: the lexer's pass over a value that no one asked for refuses an
    // array that ends in a lone one, and so the skim of tokens gives up.
    int integers = 0;
    const auto release_first = [&] {
      if (array) {
        array->numbers.emplace_back(held[0]);
        array->only_references = false;
      }
      held[0] = held[1];
      --held_count;
    };
    for (size_t items = 0;; ++items) {
      SkipWhiteSpace();
      if (p_ == end_ || items > kMaxPlainItems) return false;
      const char c = *p_;
      if (c == ']') {
        if (!array && integers == 1) return false;
        ++p_;
        while (held_count > 0) release_first();
        return true;
      }
      if (StartsNumber(c)) {
        const std::optional<std::string_view> word = Word();
        if (!word) return false;
        if (IsIntegerWord(*word)) {
          ++integers;
          if (held_count == 2) release_first();
          held[held_count++] = *word;
          continue;
        }
        integers = 0;
        while (held_count > 0) release_first();
        if (array) {
          array->only_references = false;
          array->numbers.emplace_back(*word);
        }
        continue;
      }
      if (c == '/') {
        ++p_;
        const std::optional<std::string_view> name = Word();
        if (!name || name->empty() || name->find('#') != std::string_view::npos) return false;
        integers = 0;
        while (held_count > 0) release_first();
        if (array) {
          array->only_references = false;
          array->only_numbers = false;
        }
        continue;
      }
      const std::optional<std::string_view> word = Word();
      if (!word || *word != "R" || held_count != 2 || !IsPlainInteger(held[0]) ||
          !IsPlainInteger(held[1])) {
        return false;
      }
      held_count = 0;
      integers = 0;
      if (array) {
        array->only_numbers = false;
        array->references.push_back({TextToInt(held[0]), TextToInt(held[1])});
      }
    }
  }

  /// At "(": balanced, as the lexer counts parentheses and escapes. A ">" inside is left to the
  /// lexer, which takes a string that seems to swallow the end of its object for unbalanced.
  bool LiteralString() {
    int64_t depth = 0;
    bool escaped = false;
    for (; p_ != end_; ++p_) {
      if (!escaped) {
        while (p_ != end_ && !kStringStops[static_cast<uint8_t>(*p_)]) ++p_;
        if (p_ == end_) return false;
      }
      const char c = *p_;
      if (c == '>') return false;
      if (escaped) {
        escaped = false;
        continue;
      }
      escaped = c == '\\';
      depth += (c == '(') - (c == ')');
      if (depth == 0) {
        ++p_;
        return true;
      }
    }
    return false;
  }

  /// At "<", not "<<": all up to the first ">", which the lexer reads for its digits.
  bool HexString() {
    for (++p_; p_ != end_; ++p_) {
      if (*p_ == '>') {
        ++p_;
        return true;
      }
    }
    return false;
  }

  const char* p_;
  const char* const end_;
};

}  // namespace

std::optional<DictionarySkim> SkimPlainDictionary(ObjectId id, std::string_view text, int64_t rest,
                                                  std::span<const std::string_view> keys) {
  // "N G obj", a line break and "<<", as SkimDictionary wants them.
  PlainReader reader(text);
  const std::optional<std::string_view> number = reader.Word();
  if (!number || !IsPlainInteger(*number) || TextToInt(*number) != id.number) return std::nullopt;
  if (reader.AtEnd() || !PdfHelpers::IsWhiteSpace(text[reader.offset(text)])) return std::nullopt;
  reader.SkipWhiteSpace();
  const std::optional<std::string_view> generation = reader.Word();
  if (!generation || !IsPlainInteger(*generation) || TextToInt(*generation) != id.generation ||
      !PdfHelpers::IsWhiteSpace(text[reader.offset(text)])) {
    return std::nullopt;
  }
  reader.SkipWhiteSpace();
  const std::optional<std::string_view> keyword = reader.Word();
  if (!keyword || *keyword != "obj" || !PdfHelpers::IsLineBreak(text[reader.offset(text)]))
    return std::nullopt;
  reader.SkipWhiteSpace();
  const size_t open = reader.offset(text);
  if (text.substr(open, 2) != "<<") return std::nullopt;
  PlainReader body(text.substr(open + 2));

  DictionarySkim skim;
  skim.values.resize(keys.size());
  if (!body.Dictionary(keys, &skim, 0)) return std::nullopt;
  // No stream follows, and "endobj" ends it as it should: at a byte that is not regular, or at the
  // end of the input.
  body.SkipWhiteSpace();
  const std::string_view tail = text.substr(open + 2 + body.offset(text.substr(open + 2)));
  if (!tail.starts_with(kEndObjKeyword)) return std::nullopt;
  if (tail.size() == kEndObjKeyword.size()) {
    if (static_cast<int64_t>(text.size()) != rest) return std::nullopt;
  } else if (PdfHelpers::IsRegular(tail[kEndObjKeyword.size()])) {
    return std::nullopt;
  }
  return skim;
}

}  // namespace vellumark
