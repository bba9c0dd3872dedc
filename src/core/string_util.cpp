/*
 * Compares, searches, cuts and converts byte strings. The tests that ignore case build on one
 * another down to CompareNoCase, which folds ASCII letters only. The cutting functions return
 * views into the caller's bytes and last no longer than those, while the case and hexadecimal
 * conversions return new strings.
 */
#include "core/string_util.h"

#include <algorithm>

namespace vellumark {

int CompareNoCase(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // Compared as unsigned bytes, so 0x80 and above sort after ASCII even where char is signed.
    const int difference =
        static_cast<uint8_t>(ToLowerAscii(a[i])) - static_cast<uint8_t>(ToLowerAscii(b[i]));
    if (difference != 0) return difference;
  }
  // When one text begins the other, the shorter sorts first: "ab" against "abc" gives -1.
  return (a.size() > b.size()) - (a.size() < b.size());
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

size_t FindNoCase(std::string_view text, std::string_view pattern) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (StartsWithNoCase(text.substr(i), pattern)) return i;
  }
  return std::string_view::npos;
}

bool Has8Bit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
}

std::string_view CutAtChar(std::string_view& text, char c) {
  std::string_view head;
  SplitAtAny(text, {&c, 1}, head);
  return head;
}

char SplitAtAny(std::string_view& text, std::string_view delimiters, std::string_view& head) {
  head = text.substr(0, text.find_first_of(delimiters));
  // For "a=b" cut at "=", head is "a" and text shrinks to "=b" here, then to "b" below.
  text.remove_prefix(head.size());
  if (text.empty()) return '\0';
  const char delimiter = text.front();
  text.remove_prefix(1);
  return delimiter;
}

namespace StringUtil {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && ByteAt(text, 0) <= ' ') text.remove_prefix(1);
  while (!text.empty() && ByteAt(text, text.size() - 1) <= ' ') text.remove_suffix(1);
  return text;
}

std::string_view Trim(std::string_view text, std::string_view characters) {
  // When every byte is to go, min turns npos into the size and empties the text; on the next line
  // npos + 1 wraps to 0, so the result is empty.
  text.remove_prefix(std::min(text.find_first_not_of(characters), text.size()));
  return text.substr(0, text.find_last_not_of(characters) + 1);
}

std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

ByteString ToLower(std::string_view text) {
  ByteString copy = text;
  copy.ToLower();
  return copy;
}

ByteString ToUpper(std::string_view text) {
  ByteString copy = text;
  copy.ToUpper();
  return copy;
}

ByteString HexEncode(std::string_view data, bool lower_case) {
  ByteString hex = data;
  hex.HexEncodeInPlace(lower_case);
  return hex;
}

ByteString HexDecode(std::string_view hex) {
  ByteString bytes;
  bytes.AppendHexDecoded(hex);
  return bytes;
}

}  // namespace StringUtil
}  // namespace vellumark
