#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// What the comparison of names (RFC 4518) and the mapping of host names (UTS 46) need to know of
/// each code point, from one set of Unicode data, so that a name and a host fold alike.
namespace vellumark::UnicodeData {

/// What RFC 4518 section 2.2 and 2.4 make of a code point.
enum class Kind : uint8_t { kOrdinary, kNothing, kSpace, kProhibited, kUnassigned };

/// The version of the Unicode data that the tables were made from, such as "14.0.0".
std::string_view Version();

/// kUnassigned beyond U+10FFFF.
Kind KindOf(char32_t c);
uint8_t CombiningClass(char32_t c);
/// Of general category M (Mn, Mc or Me).
bool IsMark(char32_t c);

/// Appends the full compatibility decomposition of `c` (NFKD), Hangul syllables included.
void AppendDecomposed(char32_t c, std::u32string& out);
/// Appends the caseless form of a character that no decomposition changes: the full case folding,
/// decomposed and folded again until it holds (RFC 3454 table B.2). Other characters as they are.
void AppendCaseless(char32_t c, std::u32string& out);
/// Unicode section 3.11: each run of combining marks in the order of their classes, marks of one
/// class in the order written.
void OrderMarks(std::u32string& text);
/// The canonical composition of a decomposed text in canonical order: its NFC.
std::u32string Compose(std::u32string_view decomposed);

}  // namespace vellumark::UnicodeData
