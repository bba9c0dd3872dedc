#include "core/config_request.h"

#include <algorithm>

#include "core/number_util.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

constexpr std::string_view kHexPrefix = "0x";

void ParseName(std::string_view text, ConfigRequest& request) {
  ByteString collected;
  bool in_index = false;
  for (const char c : text) {
    if (!in_index && (c == '(' || c == '[')) {
      in_index = true;
    } else if (in_index && (c == ')' || c == ']')) {
      in_index = false;
      request.index = ConfigRequest::ParseIndex(collected);
      request.index_text = StringUtil::Trim(collected, " ");
    } else {
      (in_index ? collected : request.name).AppendChar(c);
    }
  }
}

std::string_view Unquote(std::string_view value) {
  if (!value.starts_with('"')) return value;
  value.remove_prefix(1);
  if (value.ends_with('"')) value.remove_suffix(1);
  return value;
}

}  // namespace

ConfigRequest ConfigRequest::Parse(std::string_view statement) {
  ConfigRequest request;
  request.query = statement.find('=') == std::string_view::npos;
  ParseName(CutAtChar(statement, '='), request);
  if (!statement.empty()) {
    request.name.TrimChar(' ');
    request.value = Unquote(StringUtil::Trim(statement, " "));
  }
  return request;
}

int ConfigRequest::ParseIndex(std::string_view text) {
  const std::string_view digits = text.substr(text.starts_with('+') || text.starts_with('-'));
  const bool whole = !digits.empty() && std::all_of(digits.begin(), digits.end(), IsDigit);
  return whole ? TextToInt(text) : -1;
}

bool ConfigRequest::ValueIsTrue() const {
  return value.EqualsNoCase("TRUE") || value.EqualsNoCase("yes") || value == "1";
}

int ConfigRequest::GetIntValue() const {
  return ValueIsTrue() ? 1 : static_cast<int>(GetUIntValue());
}

std::optional<int> ConfigRequest::GetCheckedIntValue() const {
  // A bound is read from its digits alone: a word ("no", "FALSE") or a number with more after it
  // ("-0x10" would read as -0, "16MB" as 16) is refused rather than read as another bound.
  // Hexadecimal where GetIntValue reads it so, after "0x" at the start, and without a sign.
  const bool hex = StartsWithNoCase(value, kHexPrefix);
  std::string_view text = value.view().substr(hex ? kHexPrefix.size() : 0);
  const bool negative = !hex && text.starts_with('-');
  if (negative || (!hex && text.starts_with('+'))) text.remove_prefix(1);
  const int base = hex ? 16 : 10;
  // Held just past the magnitude of INT32_MIN, which is all that the range test needs.
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  int64_t magnitude = 0;
  for (const char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    magnitude = std::min(magnitude * base + digit, kLimit + 1);
  }
  if (text.empty()) return std::nullopt;
  const int64_t number = negative ? -magnitude : magnitude;
  if (number > INT32_MAX || number < INT32_MIN) return std::nullopt;
  return static_cast<int>(number);
}

uint32_t ConfigRequest::GetUIntValue() const {
  return static_cast<uint32_t>(StartsWithNoCase(value, kHexPrefix)
                                   ? HexTextToLong(value.view().substr(kHexPrefix.size()))
                                   : TextToLong(value));
}

}  // namespace vellumark
