#include "content/edit/to_unicode_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <optional>
#include <queue>
#include <utility>

#include "core/owned_object.h"
#include "core/unicode.h"
#include "crypto/hash/sha.h"
#include "pdf/file.h"

namespace vellumark {
namespace {

// A CMap maps at most 4-byte codes (Adobe Technical Note 5099, 4.2); a bfrange's codes differ in
// their last byte alone (5099, 5.8), so a range beyond 2^16 codes is not a font's and is not read.
constexpr uint64_t kMaxRangeCodes = uint64_t{1} << 16;
constexpr size_t kMaxCodeDigits = 8;
constexpr size_t kMaxValueDigits = 16;

bool IsCMapSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

/// The tokens of a CMap that matter here: hex strings, brackets and words.
class CMapTokens {
 public:
  explicit CMapTokens(std::string_view data) : data_(data) {}

  /// False at the end. A hex string comes without its brackets, upper-cased, white space removed.
  bool Next(std::string_view& word, ByteString& hex, bool& is_hex) {
    while (position_ < data_.size()) {
      const char c = data_[position_];
      if (IsCMapSpace(c)) {
        ++position_;
      } else if (c == '%') {
        while (position_ < data_.size() && data_[position_] != '\n' && data_[position_] != '\r')
          ++position_;
      } else if (c == '<' && position_ + 1 < data_.size() && data_[position_ + 1] == '<') {
        const size_t end = data_.find(">>", position_ + 2);
        position_ = end == std::string_view::npos ? data_.size() : end + 2;
      } else if (c == '<') {
        hex.Clear();
        ++position_;
        while (position_ < data_.size() && data_[position_] != '>') {
          const char digit = data_[position_++];
          if (!IsCMapSpace(digit)) hex.AppendChar(digit);
        }
        ++position_;
        hex.ToUpper();
        is_hex = true;
        return true;
      } else if (c == '[' || c == ']') {
        word = data_.substr(position_++, 1);
        is_hex = false;
        return true;
      } else if (c == '(') {
        SkipLiteral();
      } else {
        const size_t start = position_++;
        while (position_ < data_.size() && !IsCMapSpace(data_[position_]) &&
               std::string_view("<>[]()/%").find(data_[position_]) == std::string_view::npos)
          ++position_;
        word = data_.substr(start, position_ - start);
        is_hex = false;
        return true;
      }
    }
    return false;
  }

 private:
  void SkipLiteral() {
    int depth = 0;
    while (position_ < data_.size()) {
      const char c = data_[position_++];
      if (c == '\\') {
        ++position_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        return;
      }
    }
  }

  std::string_view data_;
  size_t position_ = 0;
};

std::optional<uint64_t> ParseHexNumber(std::string_view hex, size_t max_digits) {
  if (hex.empty() || hex.size() > max_digits) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
  if (error != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
  return value;
}

ShortString FormatHex(uint64_t value, size_t digits) {
  ShortString text;
  for (size_t i = digits; i-- > 0;) text.AppendChar("0123456789ABCDEF"[(value >> (4 * i)) & 15]);
  return text;
}

/// A Unicode value of a CMap: UTF-16BE code units as hexadecimal.
void AppendUnicodeValue(std::string_view hex, StringBase& out) {
  ByteString units;
  units.AppendHexDecoded(hex);
  if (units.size() % 2 != 0) return;
  ByteString text;
  if (Utf16ToUtf8(units, std::endian::big, text).ok()) {
    // A code mapped to U+0000 shows nothing.
    for (const char c : text.view())
      if (c != '\0') out.AppendChar(c);
  } else {
    AppendUtf8(out, kReplacementCharacter);
  }
}

/// The largest number of `digits` hexadecimal digits.
uint64_t DigitMask(size_t digits) {
  return digits >= 16 ? UINT64_MAX : (uint64_t{1} << (4 * digits)) - 1;
}

ByteString DigestOf(std::string_view data) {
  Sha256 digest;
  digest.Update(data);
  std::array<uint8_t, 32> value{};
  digest.Final(value);
  return ByteString(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
}

}  // namespace

/// Reads the tokens of a CMap into the sources of a map, and what they cover into spans, while
/// what they will hold fits the room.
class ToUnicodeMap::Reader {
 public:
  Reader(ToUnicodeMap& map, size_t room) : map_(map), room_(room) {}

  /// False when the map would pass the room.
  bool Read(std::string_view data) {
    CMapTokens tokens(data);
    std::string_view word;
    ByteString hex;
    bool is_hex = false;
    while (tokens.Next(word, hex, is_hex)) {
      if (!is_hex) {
        ReadWord(word);
      } else if (section_ != Section::kNone && !ReadOperand(hex)) {
        return false;
      }
    }
    if (array_.open && array_.stands) TakeBack(array_.mark);
    return true;
  }

  std::vector<Span>& codes() { return codes_; }
  std::vector<Span>& values() { return values_; }
  /// What the map and the spans being read hold.
  size_t Held() const {
    return map_.texts_.capacity() + map_.sources_.capacity() * sizeof(Source) +
           (codes_.capacity() + values_.capacity()) * sizeof(Span);
  }

 private:
  /// How far the map and its spans had been read.
  struct Mark {
    size_t sources = 0;
    size_t texts = 0;
    size_t codes = 0;
    size_t values = 0;
  };

  Mark Marked() const {
    return {map_.sources_.size(), map_.texts_.size(), codes_.size(), values_.size()};
  }
  void TakeBack(const Mark& mark) {
    map_.sources_.resize(mark.sources);
    map_.texts_.Resize(mark.texts);
    codes_.resize(mark.codes);
    values_.resize(mark.values);
    if (map_.sources_.empty()) map_.first_code_.Clear();
  }

  /// What a vector adds while it grows to hold `more`: its new storage, twice the old, while the
  /// old still lives.
  template <typename T>
  static size_t Growth(const std::vector<T>& items, size_t more) {
    if (items.size() + more <= items.capacity()) return 0;
    return 2 * std::max<size_t>(items.capacity(), more) * sizeof(T);
  }

  bool AddSingle(uint64_t code, size_t digits, std::string_view value) {
    Source source;
    source.code = code;
    source.code_digits = static_cast<uint8_t>(digits);
    source.text = static_cast<uint32_t>(map_.texts_.size());
    // Converted as the map is read, so that text decodes at the speed of a copy however long
    // the text that one code gives.
    AppendUnicodeValue(value, map_.texts_);
    source.text_size = static_cast<uint32_t>(map_.texts_.size() - source.text);
    if (const auto number = ParseHexNumber(value, kMaxValueDigits)) {
      source.value = *number;
      source.value_digits = static_cast<uint8_t>(value.size());
    }
    if (!Add(source, 1)) return false;
    codes_.push_back({code, code, Last(), source.code_digits});
    if (source.value_digits != 0)
      values_.push_back({source.value, source.value, Last(), source.value_digits});
    return true;
  }

  bool AddRange(uint64_t low, uint64_t high, size_t digits, uint64_t first, size_t value_digits) {
    Source source;
    source.code = low;
    source.code_digits = static_cast<uint8_t>(digits);
    source.value = first;
    source.value_digits = static_cast<uint8_t>(value_digits);
    source.range = true;
    if (!Add(source, 2)) return false;
    codes_.push_back({low, high, Last(), source.code_digits});
    // The values run on from the first, within its digits: past the largest they start again
    // at 0, and a range of more codes than its digits hold gives every value.
    const uint64_t mask = DigitMask(value_digits);
    const uint64_t count_less_one = high - low;
    const uint8_t width = source.value_digits;
    if (count_less_one >= mask) {
      values_.push_back({0, mask, Last(), width});
    } else if (const uint64_t end = (first + count_less_one) & mask; end >= first) {
      values_.push_back({first, end, Last(), width});
    } else {
      values_.push_back({first, mask, Last(), width});
      values_.push_back({0, end, Last(), width});
    }
    return true;
  }

  /// Adds the source, with one span of codes and up to `values` spans of values, where what
  /// that takes fits the room.
  bool Add(const Source& source, size_t values) {
    const size_t adding = Growth(map_.sources_, 1) + Growth(codes_, 1) + Growth(values_, values);
    if (Held() + adding > room_ || map_.texts_.size() > UINT32_MAX ||
        map_.sources_.size() >= UINT32_MAX)
      return false;
    if (map_.sources_.empty()) map_.first_code_ = FormatHex(source.code, source.code_digits);
    map_.sources_.push_back(source);
    return true;
  }

  uint32_t Last() const { return static_cast<uint32_t>(map_.sources_.size() - 1); }

  void ReadWord(std::string_view word) {
    if (word == "beginbfchar") {
      section_ = Section::kChar;
    } else if (word == "beginbfrange") {
      section_ = Section::kRange;
    } else if (word == "endbfchar" || word == "endbfrange") {
      section_ = Section::kNone;
    } else if (word == "[" && section_ == Section::kRange && operands_.size() == 2) {
      OpenArray();
      return;
    }
    if (word == "]" && array_.open) {
      array_.open = false;
    } else if (array_.open && array_.stands) {
      // A word that is not an operand, such as a glyph name, ends the entry.
      TakeBack(array_.mark);
      array_.stands = false;
    }
    operands_.clear();
  }

  /// The array of the range whose two codes are the operands.
  void OpenArray() {
    array_ = {.open = true, .stands = true, .digits = operands_[0].size(), .mark = Marked()};
    const auto low = ParseHexNumber(operands_[0], kMaxCodeDigits);
    const auto high = low ? ParseHexNumber(operands_[1], kMaxCodeDigits) : std::nullopt;
    if (low && high && *low <= *high) {
      // The codes are written with the digits of the first; one past them is no such code.
      const uint64_t last = std::min(*high, DigitMask(array_.digits));
      array_.low = *low;
      array_.count = *low <= last ? last - *low + 1 : 0;
    }
  }

  /// False when the map would pass the room.
  bool ReadOperand(const ByteString& hex) {
    if (array_.open) {
      if (array_.stands && array_.read < array_.count &&
          !AddSingle(array_.low + array_.read, array_.digits, hex))
        return false;
      ++array_.read;
      return true;
    }
    operands_.push_back(hex);
    if (section_ == Section::kChar && operands_.size() == 2) {
      if (const auto code = ParseHexNumber(operands_[0], kMaxCodeDigits)) {
        if (!AddSingle(*code, operands_[0].size(), operands_[1])) return false;
      }
      operands_.clear();
    } else if (section_ == Section::kRange && operands_.size() == 3) {
      const auto low = ParseHexNumber(operands_[0], kMaxCodeDigits);
      const auto high = ParseHexNumber(operands_[1], kMaxCodeDigits);
      const auto first = ParseHexNumber(operands_[2], kMaxValueDigits);
      if (low && high && first && *low <= *high && *high - *low < kMaxRangeCodes) {
        const uint64_t last = std::min(*high, DigitMask(operands_[0].size()));
        if (*low <= last && !AddRange(*low, last, operands_[0].size(), *first, operands_[2].size()))
          return false;
      }
      operands_.clear();
    }
    return true;
  }

  enum class Section { kNone, kChar, kRange };
  /// The array of a range is mapped as it is read, and taken back when a word ends the entry
  /// inside it or the data ends before it does, as the entry then maps nothing.
  struct Array {
    bool open = false;
    bool stands = false;
    uint64_t low = 0;
    uint64_t count = 0;
    uint64_t read = 0;
    size_t digits = 0;
    Mark mark;
  };

  ToUnicodeMap& map_;
  size_t room_;
  std::vector<Span> codes_;
  std::vector<Span> values_;
  Section section_ = Section::kNone;
  /// The hex operands of the entry being read.
  std::vector<ByteString> operands_;
  Array array_;
};

std::shared_ptr<const ToUnicodeMap> ToUnicodeMap::Read(std::string_view data, size_t room) {
  auto map = std::make_shared<ToUnicodeMap>();
  map->digest_ = DigestOf(data);
  Reader reader(*map, room);
  if (!reader.Read(data)) return nullptr;
  if (reader.Held() > room || !Resolve(reader.codes(), /*last_wins=*/true, room - reader.Held()))
    return nullptr;
  if (reader.Held() > room || !Resolve(reader.values(), /*last_wins=*/false, room - reader.Held()))
    return nullptr;
  map->codes_ = std::move(reader.codes());
  map->values_ = std::move(reader.values());
  for (const Span& span : map->codes_) map->size_ += span.end - span.start + 1;
  return map;
}

bool ToUnicodeMap::Resolve(std::vector<Span>& spans, bool last_wins, size_t room) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    if (a.digits != b.digits) return a.digits < b.digits;
    return a.start != b.start ? a.start < b.start : a.source < b.source;
  });
  bool disjoint = true;
  for (size_t i = 1; i < spans.size() && disjoint; ++i)
    disjoint = spans[i].digits != spans[i - 1].digits || spans[i].start > spans[i - 1].end;
  if (disjoint) return true;
  // The parts are twice the spans at most, beside a heap of them.
  if (spans.size() * (2 * sizeof(Span) + 2 * sizeof(size_t)) > room) return false;

  // A sweep along each line of codes of one length: the spans that cover the point are kept by
  // rank, and each part ends where the best of them ends or the next one starts.
  const auto rank = [last_wins](uint32_t source) {
    return last_wins ? source : UINT32_MAX - source;
  };
  std::vector<Span> out;
  std::priority_queue<std::pair<uint32_t, size_t>> covering;
  size_t next = 0;
  while (next < spans.size()) {
    const uint8_t digits = spans[next].digits;
    size_t group_end = next;
    while (group_end < spans.size() && spans[group_end].digits == digits) ++group_end;
    uint64_t point = spans[next].start;
    while (true) {
      if (covering.empty()) {
        if (next == group_end) break;
        point = spans[next].start;
      }
      for (; next < group_end && spans[next].start <= point; ++next)
        covering.emplace(rank(spans[next].source), next);
      while (!covering.empty() && spans[covering.top().second].end < point) covering.pop();
      if (covering.empty()) continue;
      const Span& best = spans[covering.top().second];
      uint64_t stop = best.end;
      if (next < group_end) stop = std::min(stop, spans[next].start - 1);
      if (!out.empty() && out.back().digits == digits && out.back().source == best.source &&
          out.back().end + 1 == point) {
        out.back().end = stop;
      } else {
        out.push_back({point, stop, best.source, digits});
      }
      // The line ends here: no span starts past its last point.
      if (stop == UINT64_MAX) {
        covering = {};
        break;
      }
      point = stop + 1;
    }
  }
  out.shrink_to_fit();
  spans = std::move(out);
  return true;
}

const ToUnicodeMap::Span* ToUnicodeMap::FindSpan(const std::vector<Span>& spans, int digits,
                                                 uint64_t value) {
  const auto after = std::upper_bound(
      spans.begin(), spans.end(), std::pair<int, uint64_t>(digits, value),
      [](const std::pair<int, uint64_t>& key, const Span& span) {
        return key.first != span.digits ? key.first < span.digits : key.second < span.start;
      });
  if (after == spans.begin()) return nullptr;
  const Span& span = *std::prev(after);
  return span.digits == digits && span.start <= value && value <= span.end ? &span : nullptr;
}

size_t ToUnicodeMap::MemoryUse() const {
  return sizeof(*this) + sources_.capacity() * sizeof(Source) + texts_.capacity() +
         (codes_.capacity() + values_.capacity()) * sizeof(Span);
}

bool ToUnicodeMap::AppendText(uint64_t code, int digits, StringBase& out) const {
  const Span* span = FindSpan(codes_, digits, code);
  if (!span) return false;
  const Source& source = sources_[span->source];
  if (!source.range) {
    out.Append(texts_.view().substr(source.text, source.text_size));
    return true;
  }
  const uint64_t value = (source.value + (code - source.code)) & DigitMask(source.value_digits);
  AppendUnicodeValue(FormatHex(value, source.value_digits), out);
  return true;
}

bool ToUnicodeMap::AppendCode(uint64_t value, int digits, StringBase& out) const {
  const Span* span = FindSpan(values_, digits, value);
  if (!span) return false;
  const Source& source = sources_[span->source];
  // The first code of a range that gives the value: its values start again past their digits.
  const uint64_t code =
      source.range ? source.code + ((value - source.value) & DigitMask(source.value_digits))
                   : source.code;
  out.Append(FormatHex(code, source.code_digits));
  return true;
}

Status ToUnicodeMaps::Find(PdfStream& stream, std::shared_ptr<const ToUnicodeMap>& out) {
  PdfHelpers::InflateBudget& budget = stream.file().inflate_budget();
  if (load_ != budget.load()) {
    // The file was loaded again: what the maps were charged is no longer held.
    by_stream_.clear();
    by_digest_.clear();
    charged_ = 0;
    load_ = budget.load();
  }
  out.reset();
  // A stream that pages share is decoded once, and one that cannot be is not tried again.
  if (const auto found = by_stream_.find(&stream); found != by_stream_.end()) {
    out = found->second.map;
    return found->second.status;
  }
  Found& found = by_stream_[&stream];
  ByteString data;
  found.status = stream.GetDecodedData(data);
  if (!found.status.ok()) return found.status;
  const auto [entry, added] = by_digest_.try_emplace(DigestOf(data));
  std::shared_ptr<const ToUnicodeMap>& map = entry->second;
  if (added) {
    // Read while the data is held; the map is charged for as long as the file is loaded.
    const size_t room = budget.left() > data.size() ? budget.left() - data.size() : 0;
    map = ToUnicodeMap::Read(data, room);
    if (map && !budget.KeepForLoad(map->MemoryUse())) map = nullptr;
    if (map) charged_ += map->MemoryUse();
  }
  if (!map) {
    found.status =
        ReportError(stream.dictionary().owner(), error::kDecompression,
                    Concat("Decompression error: the ToUnicode map grows beyond the ",
                           budget.memory_bound(), " bytes that the size of the document allows."));
    return found.status;
  }
  found.map = map;
  out = map;
  return Status::Ok();
}

void ToUnicodeMaps::Clear(PdfHelpers::InflateBudget& budget) {
  if (load_ == budget.load()) budget.GiveBackForLoad(charged_);
  by_stream_.clear();
  by_digest_.clear();
  charged_ = 0;
}

}  // namespace vellumark
