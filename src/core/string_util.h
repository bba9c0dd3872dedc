#pragma once

#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// The line end of mail, HTTP and PEM, and the one that the library writes.
inline constexpr std::string_view kCrLf = "\r\n";

// These look at ASCII only and, unlike <cctype>, never at the host's locale.

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr char ToLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr char ToUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
constexpr bool IsLetter(char c) { return ToLowerAscii(c) >= 'a' && ToLowerAscii(c) <= 'z'; }

/// 0 to 15, or -1.
constexpr int HexDigitValue(char c) {
  if (IsDigit(c)) return c - '0';
  const char lower = ToLowerAscii(c);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

constexpr bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }

/// A digit of standard base64 (RFC 4648 section 4), padding aside.
constexpr bool IsBase64Digit(char c) { return IsLetter(c) || IsDigit(c) || c == '+' || c == '/'; }

/// 0 to 255, or -1 when either character is no hexadecimal digit.
constexpr int HexPairValue(char high, char low) {
  return IsHexDigit(high) && IsHexDigit(low) ? HexDigitValue(high) * 16 + HexDigitValue(low) : -1;
}

/// Negative, zero or positive, as strcmp on the texts in lower case.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
/// A position, or std::string_view::npos.
size_t FindNoCase(std::string_view text, std::string_view pattern);

/// Whether some byte is 0x80 or above.
bool Has8Bit(std::string_view text);

/// Returns what stands before the first `c` and leaves in `text` what follows it; without a `c`,
/// returns all of the text.
std::string_view CutAtChar(std::string_view& text, char c);

/// As CutAtChar for any byte of `delimiters`, which is returned; 0 when there was none.
char SplitAtAny(std::string_view& text, std::string_view delimiters, std::string_view& head);

/// Functions that return a changed copy, or a part, of a text.
namespace StringUtil {

/// Without the bytes 0 to 32 at either end.
std::string_view Trim(std::string_view text);
std::string_view Trim(std::string_view text, std::string_view characters);
/// What a C string would hold of these bytes.
std::string_view UpToNul(std::string_view text);
ByteString ToLower(std::string_view text);
ByteString ToUpper(std::string_view text);
/// Two digits a byte, as StringBase::HexEncodeInPlace.
ByteString HexEncode(std::string_view data, bool lower_case);
/// As StringBase::AppendHexDecoded.
ByteString HexDecode(std::string_view hex);

/// The items, texts or integers, with `separator` between each two.
/// Whole bytes in hexadecimal digits, either case: an even length (0 included) and nothing else.
constexpr bool IsHexText(std::string_view text) {
  if (text.size() % 2 != 0) return false;
  for (const char c : text)
    if (!IsHexDigit(c)) return false;
  return true;
}

template <typename Items>
ByteString Join(const Items& items, std::string_view separator) {
  ByteString text;
  bool first = true;
  for (const auto& item : items) {
    text.Append(Concat(first ? std::string_view() : separator, item));
    first = false;
  }
  return text;
}

}  // namespace StringUtil
}  // namespace vellumark
