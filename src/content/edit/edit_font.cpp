#include "content/edit/edit_font.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>

#include "core/unicode.h"
#include "crypto/hash/sha.h"
#include "fonts/standard_fonts.h"
#include "pdf/numbers.h"
#include "pdf/objects/characters.h"

namespace vellumark {
namespace {

// A CMap maps at most 4-byte codes (Adobe Technical Note 5099, 4.2); a range beyond 2^16 codes or
// a map beyond 2^20 entries is not a font's but an attack on memory.
constexpr uint64_t kMaxRangeCodes = uint64_t{1} << 16;
constexpr size_t kMaxMapEntries = size_t{1} << 20;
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

void AppendLiteral(std::string_view bytes, ByteString& out) {
  out.AppendChar('(');
  for (const char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      out.AppendChar('\\');
      out.AppendChar(c);
    } else if (c == '\r') {
      // A bare CR in a literal string reads as LF (ISO 32000-1, 7.3.4.2).
      out.Append("\\r");
    } else {
      out.AppendChar(c);
    }
  }
  out.AppendChar(')');
}

}  // namespace

Status EditFont::Load(PdfDictionary* dictionary) {
  dictionary_ = dictionary;
  value_key_.Clear();
  if (!dictionary) return Status::Ok();

  // A subset tag is six letters and a plus sign (ISO 32000-1, 9.6.4); a leading '+' is no tag.
  std::string_view name = dictionary->FindName("BaseFont");
  if (const size_t plus = name.find('+'); plus != std::string_view::npos && plus > 0)
    name.remove_prefix(plus + 1);
  name_.Assign(name);
  encoding_.Assign(dictionary->FindName("Encoding"));
  composite_ = dictionary->FindName("Subtype") == "Type0";

  PdfStream* to_unicode = nullptr;
  VM_TRY(dictionary->GetValue("ToUnicode", to_unicode));
  if (to_unicode) {
    ByteString data;
    VM_TRY(to_unicode->GetDecodedData(data));
    ReadCMap(data);
  }

  double number = 0;
  VM_TRY(dictionary->GetReal("FirstChar", number));
  first_char_ = static_cast<int>(PdfHelpers::RoundToInt(number));
  VM_TRY(dictionary->GetReal("LastChar", number));
  last_char_ = static_cast<int>(PdfHelpers::RoundToInt(number));
  widths_.clear();
  PdfArray* widths = nullptr;
  VM_TRY(dictionary->GetArray("Widths", widths));
  if (widths) {
    for (int i = 0; i < widths->Count(); ++i) {
      PdfNumber* width = nullptr;
      VM_TRY(widths->GetItem(i, width));
      if (width) widths_.push_back(static_cast<int>(PdfHelpers::RoundToInt(width->GetValue())));
    }
  }
  return Status::Ok();
}

void EditFont::Map(std::string_view code, std::string_view unicode) {
  if (code_map_.size() >= kMaxMapEntries) return;
  if (code_map_.empty()) {
    code_digits_ = static_cast<int>(code.size());
    first_code_.Assign(code);
  }
  ShortString text;
  AppendUnicodeValue(unicode, text);
  code_map_.insert_or_assign(ShortString(code), std::move(text));
  unicode_map_.emplace(ShortString(unicode), ShortString(code));
}

void EditFont::ReadCMap(std::string_view data) {
  // The map that the data gives is what the text depends on; the data itself stands for it.
  Sha256 digest;
  digest.Update(cmap_digest_);
  digest.Update(data);
  std::array<uint8_t, 32> value{};
  digest.Final(value);
  cmap_digest_.Assign(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
  value_key_.Clear();
  enum class Section { kNone, kChar, kRange };
  Section section = Section::kNone;
  CMapTokens tokens(data);
  std::string_view word;
  ByteString hex;
  bool is_hex = false;
  // The hex operands of the entry being read, and the array of a range.
  std::vector<ByteString> operands;
  bool in_array = false;
  std::vector<ByteString> array;

  while (tokens.Next(word, hex, is_hex)) {
    if (!is_hex) {
      if (word == "beginbfchar") {
        section = Section::kChar;
      } else if (word == "beginbfrange") {
        section = Section::kRange;
      } else if (word == "endbfchar" || word == "endbfrange") {
        section = Section::kNone;
      } else if (word == "[" && section == Section::kRange && operands.size() == 2) {
        in_array = true;
        array.clear();
        continue;
      } else if (word == "]" && in_array) {
        in_array = false;
        // A word inside the array (a glyph name, a stray keyword) has ended the entry already.
        const auto low =
            operands.size() == 2 ? ParseHexNumber(operands[0], kMaxCodeDigits) : std::nullopt;
        const auto high = low ? ParseHexNumber(operands[1], kMaxCodeDigits) : std::nullopt;
        if (low && high && *low <= *high) {
          const size_t count = std::min<uint64_t>(*high - *low + 1, array.size());
          for (size_t j = 0; j < count; ++j) Map(FormatHex(*low + j, operands[0].size()), array[j]);
        }
      }
      // A word that is not an operand, such as a glyph name, ends the entry.
      operands.clear();
      continue;
    }
    if (section == Section::kNone) continue;
    if (in_array) {
      array.push_back(hex);
      continue;
    }
    operands.push_back(hex);
    if (section == Section::kChar && operands.size() == 2) {
      if (ParseHexNumber(operands[0], kMaxCodeDigits)) Map(operands[0], operands[1]);
      operands.clear();
    } else if (section == Section::kRange && operands.size() == 3) {
      const auto low = ParseHexNumber(operands[0], kMaxCodeDigits);
      const auto high = ParseHexNumber(operands[1], kMaxCodeDigits);
      const auto first = ParseHexNumber(operands[2], kMaxValueDigits);
      if (low && high && first && *low <= *high && *high - *low < kMaxRangeCodes) {
        for (uint64_t code = *low; code <= *high; ++code)
          Map(FormatHex(code, operands[0].size()),
              FormatHex(*first + (code - *low), operands[2].size()));
      }
      operands.clear();
    }
  }
}

void EditFont::AddSubsetCode(size_t code, char16_t character) {
  if (!composite_) {
    // The map grows as text is encoded, and a reading made while it was smaller reads the same
    // now, as no text held a code before the code was given: the font is keyed by itself rather
    // than by the codes it has so far.
    composite_ = true;
    const auto address = reinterpret_cast<uintptr_t>(this);
    cmap_digest_.Assign("subset of ");
    cmap_digest_.Append(std::string_view(reinterpret_cast<const char*>(&address), sizeof address));
    value_key_.Clear();
  }
  Map(FormatHex(code, 4), FormatHex(character, 4));
}

const ByteString& EditFont::ValueKey() const {
  if (!value_key_.empty()) return value_key_;
  Sha256 digest;
  const auto add = [&digest](std::string_view text) {
    const uint64_t size = text.size();
    digest.Update(std::string_view(reinterpret_cast<const char*>(&size), sizeof size));
    digest.Update(text);
  };
  const auto add_number = [&add](int64_t number) {
    add(std::string_view(reinterpret_cast<const char*>(&number), sizeof number));
  };
  add(name_);
  add(encoding_);
  add_number(composite_ ? 1 : 0);
  add_number(first_char_);
  add_number(last_char_);
  add_number(static_cast<int64_t>(widths_.size()));
  for (const int width : widths_) add_number(width);
  add(cmap_digest_);
  std::array<uint8_t, 32> value{};
  digest.Final(value);
  value_key_.Assign(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
  return value_key_;
}

const ShortString* EditFont::FindUnicode(std::string_view code) const {
  const auto found = code_map_.find(ShortString(code));
  return found == code_map_.end() ? nullptr : &found->second;
}

const ShortString* EditFont::FindCodeForUnicode(std::string_view unicode) const {
  const auto found = unicode_map_.find(ShortString(unicode));
  return found == unicode_map_.end() ? nullptr : &found->second;
}

int EditFont::CodeLength() const {
  if (code_digits_ >= 2) return code_digits_ / 2;
  return composite_ ? 2 : 1;
}

int EditFont::CodePage() const {
  if (encoding_ == "WinAnsiEncoding") return 1252;
  if (encoding_ == "MacRomanEncoding") return 10000;
  return 0;
}

void EditFont::DecodeBytes(std::string_view bytes, StringBase& out) const {
  const int code_page = CodePage();
  ByteString pending;
  const auto flush = [&] {
    if (pending.empty()) return;
    // Both code pages give ASCII bytes as the same characters, which UTF-8 writes as they are.
    const bool ascii = std::all_of(pending.view().begin(), pending.view().end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (code_page != 0 && !ascii) pending.ConvertToUtf8(code_page);
    out.Append(pending);
    pending.Clear();
  };

  if (!HasCodeMap()) {
    if (composite_) return;
    if (code_page == 0 || std::all_of(bytes.begin(), bytes.end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x80;
        })) {
      out.Append(bytes);
      return;
    }
    pending.Assign(bytes);
    flush();
    return;
  }
  const size_t length = static_cast<size_t>(CodeLength());
  for (size_t i = 0; i + length <= bytes.size(); i += length) {
    ByteString code;
    code.AppendHex(bytes.substr(i, length));
    code.ToUpper();
    if (const ShortString* text = FindUnicode(code)) {
      flush();
      out.Append(*text);
    } else if (!composite_) {
      // A simple font's unmapped byte still has its encoding.
      pending.AppendChar(bytes[i]);
    }
  }
  flush();
}

Status EditFont::EncodeText(std::string_view text, ByteString& out) const {
  const auto refuse = [] { return error::kCannotEncodeText; };
  if (HasCodeMap()) {
    ByteString codes;
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::optional<char32_t> character = TakeUtf8(rest);
      if (!character) return refuse();
      ByteString units;
      AppendUtf16(units, *character, std::endian::big);
      ByteString unicode;
      unicode.AppendHex(units);
      unicode.ToUpper();
      const ShortString* code = FindCodeForUnicode(unicode);
      if (!code) return refuse();
      codes.Append(*code);
    }
    if (codes.empty()) {
      out.Append("()");
      return Status::Ok();
    }
    out.AppendChar('<');
    out.Append(codes);
    out.AppendChar('>');
    return Status::Ok();
  }

  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (composite_ && !text.empty()) return refuse();
  if (ascii) {
    AppendLiteral(text, out);
    return Status::Ok();
  }
  // Without the encoding named, a byte above 127 may be any glyph: only WinAnsiEncoding is known.
  if (CodePage() != 1252 || !FitsWinAnsi(text)) return refuse();
  AppendLiteral(EncodeWinAnsi(text), out);
  return Status::Ok();
}

bool EditFont::CanEncode(std::string_view text) const {
  ByteString scratch;
  return EncodeText(text, scratch).ok();
}

int EditFont::MeasureText(std::string_view text) const {
  if (widths_.empty() ||
      static_cast<int64_t>(widths_.size()) != int64_t{last_char_} - first_char_ + 1)
    return 0;
  int64_t widest = 0;
  int64_t line = 0;
  for (const char c : text) {
    const int code = static_cast<unsigned char>(c);
    if (c == '\r' || c == '\n') {
      line = 0;
      continue;
    }
    if (code >= first_char_ && code <= last_char_) line += widths_[code - first_char_];
    widest = std::max(widest, line);
  }
  return static_cast<int>(std::min<int64_t>(widest, INT32_MAX));
}

}  // namespace vellumark
