/*
 * Sorts bytes into regular, white space and delimiter through a table built at compile time, so a
 * test costs one look-up. TrimBlanks uses a wider notion of blank than IsWhiteSpace, so the two
 * cannot be swapped.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

/// The character classes of ISO 32000-1, 7.2.2.
namespace vellumark::PdfHelpers {

enum class CharClass : uint8_t { kRegular, kWhiteSpace, kDelimiter };

inline constexpr std::array<CharClass, 256> kCharClasses = [] {
  // Value initialization makes every entry kRegular, the enumerator with value 0; only the
  // exceptions are filled in.
  std::array<CharClass, 256> classes{};
  // The length is spelled out because the first byte is NUL, where a view made from the pointer
  // alone would end.
  for (const char c : std::string_view("\0\t\n\f\r ", 6)) {
    classes[static_cast<uint8_t>(c)] = CharClass::kWhiteSpace;
  }
  for (const char c : std::string_view("%()/<>[]{}")) {
    classes[static_cast<uint8_t>(c)] = CharClass::kDelimiter;
  }
  return classes;
}();

// The cast matters where char is signed: bytes from 0x80 would otherwise give a negative index.
constexpr CharClass ClassOf(char c) { return kCharClasses[static_cast<uint8_t>(c)]; }
constexpr bool IsWhiteSpace(char c) { return ClassOf(c) == CharClass::kWhiteSpace; }
constexpr bool IsRegular(char c) { return ClassOf(c) == CharClass::kRegular; }
constexpr bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }
constexpr bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

/// What TrimBlanks removes: the blank, control bytes and bytes from 0x80.
constexpr bool IsPadding(char c) { return static_cast<int8_t>(c) <= ' '; }

// Returns a part of the same bytes without copying; a text of nothing but padding gives an empty
// view.
constexpr std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsPadding(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsPadding(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace vellumark::PdfHelpers
