#include "content/edit/edit_font.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>

#include "core/string_util.h"
#include "core/unicode.h"
#include "crypto/hash/sha.h"
#include "fonts/standard_fonts.h"
#include "pdf/numbers.h"
#include "pdf/objects/characters.h"

namespace vellumark {
namespace {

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

Status EditFont::Load(PdfDictionary* dictionary, ToUnicodeMaps& maps) {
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
  simple_encoding_.reset();
  PdfDictionary* encoding = nullptr;
  VM_TRY(dictionary->GetDictionary("Encoding", encoding));
  if (encoding && !composite_) VM_TRY(ReadSimpleEncoding(*encoding, simple_encoding_.emplace()));

  PdfStream* to_unicode = nullptr;
  VM_TRY(dictionary->GetValue("ToUnicode", to_unicode));
  if (to_unicode) {
    VM_TRY(maps.Find(*to_unicode, map_));
    cmap_digest_ = map_->digest();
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

void EditFont::ReadCMap(std::string_view data) {
  map_ = ToUnicodeMap::Read(data);
  cmap_digest_ = map_->digest();
  value_key_.Clear();
}

void EditFont::AddSubsetCode(size_t code, char32_t character) {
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
  subset_entries_.AppendFormat("<%04zX> ", code);
  // As the font's ToUnicode map writes it: a character past U+FFFF as its surrogate pair.
  ByteString units;
  AppendUtf16(units, character, std::endian::big);
  subset_entries_.Append(Concat('<', StringUtil::HexEncode(units, /*lower_case=*/false), ">\n"));
  subset_read_ = false;
}

const ToUnicodeMap* EditFont::Map() const {
  // The entries are read when text is next decoded or encoded, not once a code, so that a subset
  // of many characters costs one reading a call rather than one a character.
  if (!subset_read_) {
    map_ = ToUnicodeMap::Read(Concat("beginbfchar\n", subset_entries_.view(), "endbfchar"));
    subset_read_ = true;
  }
  return map_.get();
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
  // Not the widths: a string's text and its rewrite are the same whatever its glyphs measure, so
  // pages whose fonts differ there alone (each its own subset's widths) share a reading.
  add(name_);
  add(encoding_);
  add_number(composite_ ? 1 : 0);
  add(cmap_digest_);
  if (simple_encoding_) {
    add(std::string_view(reinterpret_cast<const char*>(simple_encoding_->data()),
                         sizeof(*simple_encoding_)));
  }
  std::array<uint8_t, 32> value{};
  digest.Final(value);
  value_key_.Assign(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
  return value_key_;
}

namespace {

/// The number that hexadecimal digits write, when they are at most `max_digits`.
std::optional<uint64_t> ParseCode(std::string_view hex, size_t max_digits) {
  if (hex.empty() || hex.size() > max_digits) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
  if (error != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ShortString> EditFont::FindUnicode(std::string_view code) const {
  const auto value = ParseCode(code, 8);
  ShortString text;
  if (!value || !Map() || !Map()->AppendText(*value, static_cast<int>(code.size()), text))
    return std::nullopt;
  return text;
}

std::optional<ShortString> EditFont::FindCodeForUnicode(std::string_view unicode) const {
  const auto value = ParseCode(unicode, 16);
  ShortString code;
  if (!value || !Map() || !Map()->AppendCode(*value, static_cast<int>(unicode.size()), code))
    return std::nullopt;
  return code;
}

int EditFont::CodeLength() const {
  if (HasCodeMap() && Map()->code_digits() >= 2) return Map()->code_digits() / 2;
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

  if (!HasCodeMap() && simple_encoding_) {
    for (const char byte : bytes)
      if (const char32_t character = (*simple_encoding_)[static_cast<unsigned char>(byte)])
        AppendUtf8(out, character);
    return;
  }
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
  const int digits = static_cast<int>(2 * length);
  ByteString text;
  for (size_t i = 0; i + length <= bytes.size(); i += length) {
    uint64_t code = 0;
    for (size_t j = 0; j < length; ++j) code = code << 8 | static_cast<unsigned char>(bytes[i + j]);
    text.Clear();
    if (Map()->AppendText(code, digits, text)) {
      flush();
      out.Append(text);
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
      // The value as the CMap writes it: the code units, four hexadecimal digits each.
      uint64_t value = 0;
      for (const char unit : units.view()) value = value << 8 | static_cast<unsigned char>(unit);
      if (!Map()->AppendCode(value, static_cast<int>(2 * units.size()), codes)) return refuse();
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

  if (simple_encoding_) {
    // The first code that shows each character.
    ByteString bytes;
    for (std::string_view rest = text; !rest.empty();) {
      const std::optional<char32_t> character = TakeUtf8(rest);
      const auto found =
          character ? std::find(simple_encoding_->begin() + 1, simple_encoding_->end(), *character)
                    : simple_encoding_->end();
      if (found == simple_encoding_->end()) return refuse();
      bytes.AppendChar(static_cast<char>(found - simple_encoding_->begin()));
    }
    AppendLiteral(bytes, out);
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
