#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

inline constexpr char32_t kMaxCodePoint = 0x10FFFF;
/// U+FFFD, which stands for a character that could not be decoded.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

constexpr bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
/// Whether UTF-8 and UTF-16 can express it.
constexpr bool IsScalarValue(char32_t c) {
  return c <= kMaxCodePoint && !IsHighSurrogate(c) && !IsLowSurrogate(c);
}
constexpr char32_t JoinSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

/// Removes one character from the front of `text`. Gives nothing, and removes nothing, at the end
/// and for a cut, broken or overlong sequence or a surrogate.
std::optional<char32_t> TakeUtf8(std::string_view& text);

bool IsValidUtf8(std::string_view text);

void AppendUtf8(StringBase& out, char32_t code_point);
void AppendUtf16(StringBase& out, char32_t code_point, std::endian order);

/// The simple uppercase mapping of UnicodeData.txt, one code point to one, for the Basic
/// Multilingual Plane; any other code point maps to itself.
char32_t SimpleUpperCase(char32_t code_point);

/// Code points from `first`, `step` apart, `count` of them, whose uppercase lies `offset` away.
struct UpperCaseRun {
  char32_t first;
  uint16_t count;
  uint8_t step;
  int32_t offset;
};

/// The uppercase that a table of runs, ordered by their first code point, gives; a code point
/// outside them maps to itself.
char32_t UpperCaseBy(std::span<const UpperCaseRun> runs, char32_t code_point);

/// These append to `out`. For broken input they give kInvalidEncoding and append nothing.
Status Utf8ToUtf16(std::string_view utf8, std::endian order, StringBase& out);
Status Utf16ToUtf8(std::string_view utf16, std::endian order, StringBase& out);

/// Converts in place between charsets given by their IANA names. An unknown charset, or text that
/// is not valid in it, gives false and leaves the text as it was.
bool ConvertCharset(StringBase& text, std::string_view from, std::string_view to);

}  // namespace vellumark
