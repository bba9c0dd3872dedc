#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/string_util.h"
#include "core/unicode.h"

// The lexical rules that the XML parser, writer and canonicaliser share.
namespace vellumark {

/// Every byte of a non-ASCII character counts as a letter.
constexpr bool IsXmlNameStart(char c) {
  return IsLetter(c) || c == '_' || static_cast<uint8_t>(c) >= 0x80;
}

constexpr bool IsXmlNameChar(char c) {
  return IsXmlNameStart(c) || IsDigit(c) || c == '-' || c == '.' || c == ':';
}

constexpr bool IsXmlName(std::string_view name) {
  return !name.empty() && IsXmlNameStart(name[0]) &&
         std::all_of(name.begin(), name.end(), IsXmlNameChar);
}

/// XML 1.0 section 2.2 allows no control bytes but TAB, LF and CR.
constexpr bool IsForbiddenInXml(char c) { return static_cast<uint8_t>(c) < ' ' && !IsBlank(c); }

constexpr std::string_view XmlPrefixOf(std::string_view name) {
  const size_t colon = name.find(':');
  return name.substr(0, colon == std::string_view::npos ? 0 : colon);
}

constexpr std::string_view XmlLocalNameOf(std::string_view name) {
  return name.substr(name.find(':') + 1);
}

/// Whether the part after the first colon, and the part before it if there is one, are names.
constexpr bool IsXmlQualifiedName(std::string_view name) {
  return IsXmlName(name) && IsXmlName(XmlLocalNameOf(name));
}

inline constexpr struct {
  std::string_view name;
  char character;
} kXmlEntities[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};

/// The character for what stands between "&" and ";": 0 for an unknown name, and more than
/// kMaxCodePoint for a number out of range. A number ends at the first byte that is no digit.
constexpr char32_t XmlReferenceValue(std::string_view name) {
  for (const auto& entity : kXmlEntities) {
    if (name == entity.name) return static_cast<char32_t>(entity.character);
  }
  if (!name.starts_with('#')) return 0;
  const bool hex = name.starts_with("#x");
  const bool negative = name.starts_with("#-");
  char32_t value = 0;
  for (const char c : name.substr(hex || negative ? 2 : 1)) {
    if (!(hex ? IsHexDigit(c) : IsDigit(c)) || value > kMaxCodePoint) break;
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(HexDigitValue(c));
  }
  return negative && value != 0 ? kMaxCodePoint + 1 : value;
}

}  // namespace vellumark
