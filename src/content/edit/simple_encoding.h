#pragma once

#include <array>
#include <optional>

#include "core/status.h"

namespace vellumark {

class PdfDictionary;

/// The character of each code of a simple font whose Encoding is a dictionary (ISO 32000-1,
/// 9.6.6.1): its BaseEncoding, or the standard encoding without one, with its Differences over
/// it, each glyph name read by its Latin name (those of WinAnsiEncoding and PDFDocEncoding,
/// annex D) or as uniXXXX and uXXXX[XX]. 0 for a code that shows no known character.
using SimpleEncoding = std::array<char32_t, 256>;

/// Reads the Encoding dictionary; the error of following an item of its Differences.
Status ReadSimpleEncoding(const PdfDictionary& encoding, SimpleEncoding& out);

}  // namespace vellumark
