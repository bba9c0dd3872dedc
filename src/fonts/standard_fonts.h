#pragma once

#include <optional>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// The fourteen fonts that every reader has (ISO 32000-1 section 9.6.2.2).
enum class StandardFont {
  kNone = 1,
  kHelvetica,
  kTimesRoman,
  kCourier,
  kHelveticaBold,
  kHelveticaOblique,
  kHelveticaBoldOblique,
  kTimesBold,
  kTimesItalic,
  kTimesBoldItalic,
  kCourierBold,
  kCourierOblique,
  kCourierBoldOblique,
  kSymbol,
  kZapfDingbats,
};

/// Ignores case; kNone for any other name.
StandardFont StandardFontId(std::string_view name);

// For the functions below kNone means Helvetica.

std::string_view StandardFontName(StandardFont font);
/// The bold font of the same family and slant, or the font itself.
StandardFont BoldVariant(StandardFont font);
/// Symbol and ZapfDingbats have encodings of their own; the others are used with WinAnsiEncoding.
bool IsSymbolic(StandardFont font);
/// The width of encoded text, in thousandths of the font size.
int StandardTextWidth(StandardFont font, std::string_view encoded);

/// Whether WinAnsiEncoding has every character of the text.
bool FitsWinAnsi(std::string_view utf8);
/// Writes a question mark for each character that it lacks.
ByteString EncodeWinAnsi(std::string_view utf8);

}  // namespace vellumark
