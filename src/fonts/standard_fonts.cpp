/*
 * Answers questions about the standard fonts from one table, kFonts, and converts UTF-8 to
 * WinAnsiEncoding. Name, bold variant and widths all go through RowOf. FitsWinAnsi and
 * EncodeWinAnsi share TakeWinAnsi, so they agree on which characters can be encoded.
 * StandardTextWidth expects text that is already encoded, one byte a character.
 */
#include "fonts/standard_fonts.h"

#include <algorithm>
#include <array>

#include "core/string_util.h"
#include "core/unicode.h"

namespace vellumark {
namespace {

// The width tables start at the space, so code 65 is found at index 33.
constexpr size_t kFirstCode = 32;
using Widths = std::array<uint16_t, 256 - kFirstCode>;

#include "fonts/standard_font_widths.inc"

struct Row {
  StandardFont font;
  std::string_view name;
  const Widths* widths;
  // A font that is already bold, or has no bold form, names itself, so asking twice changes
  // nothing.
  StandardFont bold;
};

using enum StandardFont;

constexpr Row kFonts[] = {
    {kHelvetica, "Helvetica", &kHelveticaWidths, kHelveticaBold},
    {kHelveticaBold, "Helvetica-Bold", &kHelveticaBoldWidths, kHelveticaBold},
    {kHelveticaOblique, "Helvetica-Oblique", &kHelveticaWidths, kHelveticaBoldOblique},
    {kHelveticaBoldOblique, "Helvetica-BoldOblique", &kHelveticaBoldWidths, kHelveticaBoldOblique},
    {kTimesRoman, "Times-Roman", &kTimesRomanWidths, kTimesBold},
    {kTimesBold, "Times-Bold", &kTimesBoldWidths, kTimesBold},
    {kTimesItalic, "Times-Italic", &kTimesItalicWidths, kTimesBoldItalic},
    {kTimesBoldItalic, "Times-BoldItalic", &kTimesBoldItalicWidths, kTimesBoldItalic},
    {kCourier, "Courier", &kCourierWidths, kCourierBold},
    {kCourierBold, "Courier-Bold", &kCourierWidths, kCourierBold},
    {kCourierOblique, "Courier-Oblique", &kCourierWidths, kCourierBoldOblique},
    {kCourierBoldOblique, "Courier-BoldOblique", &kCourierWidths, kCourierBoldOblique},
    {kSymbol, "Symbol", &kSymbolWidths, kSymbol},
    {kZapfDingbats, "ZapfDingbats", &kZapfDingbatsWidths, kZapfDingbats},
};

const Row& RowOf(StandardFont font) {
  for (const Row& row : kFonts) {
    if (row.font == font) return row;
  }
  // Reached for kNone, which is how it comes to mean Helvetica.
  return kFonts[0];
}

// The codes 0x80 to 0x9F, where WinAnsiEncoding differs from Latin-1. 0 marks an unused code.
constexpr std::array<char32_t, 32> kWinAnsiSpecials = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

/// Removes one character, or one broken byte, from a text that is not empty.
std::optional<char> TakeWinAnsi(std::string_view& utf8) {
  const auto code_point = TakeUtf8(utf8);
  // Skipping a byte here lets the callers' loops go on past broken UTF-8.
  if (!code_point) utf8.remove_prefix(1);
  // Control characters are refused, tabs and line breaks among them, so text has to be split into
  // lines before FitsWinAnsi can accept it.
  if (!code_point || *code_point < kFirstCode) return std::nullopt;
  // In these two ranges the code equals the code point.
  if (*code_point < 0x7F || (*code_point >= 0xA0 && *code_point <= 0xFF)) {
    return static_cast<char>(*code_point);
  }
  // The zeros of unused codes cannot match, because code points below 32 have already been turned
  // away. U+2022 stands at index 21 and becomes 0x95.
  const auto* special = std::find(kWinAnsiSpecials.begin(), kWinAnsiSpecials.end(), *code_point);
  if (special == kWinAnsiSpecials.end()) return std::nullopt;
  return static_cast<char>(0x80 + (special - kWinAnsiSpecials.begin()));
}

}  // namespace

StandardFont StandardFontId(std::string_view name) {
  for (const Row& row : kFonts) {
    if (EqualsNoCase(row.name, name)) return row.font;
  }
  return kNone;
}

std::string_view StandardFontName(StandardFont font) { return RowOf(font).name; }

StandardFont BoldVariant(StandardFont font) { return RowOf(font).bold; }

bool IsSymbolic(StandardFont font) { return font == kSymbol || font == kZapfDingbats; }

int StandardTextWidth(StandardFont font, std::string_view encoded) {
  const Widths& widths = *RowOf(font).widths;
  int width = 0;
  for (const uint8_t code : AsBytes(encoded)) {
    // Codes below 32 have no entry and add nothing. A sum of 1500 at font size 12 means a width of
    // 18.
    if (code >= kFirstCode) width += widths[code - kFirstCode];
  }
  return width;
}

bool FitsWinAnsi(std::string_view utf8) {
  while (!utf8.empty()) {
    if (!TakeWinAnsi(utf8)) return false;
  }
  return true;
}

ByteString EncodeWinAnsi(std::string_view utf8) {
  // Every step appends one byte, so U+20AC shrinks from three bytes to the single 0x80, and each
  // broken byte becomes its own question mark.
  ByteString encoded;
  while (!utf8.empty()) encoded.AppendChar(TakeWinAnsi(utf8).value_or('?'));
  return encoded;
}

}  // namespace vellumark
