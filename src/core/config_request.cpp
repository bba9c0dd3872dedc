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

uint32_t ConfigRequest::GetUIntValue() const {
  return static_cast<uint32_t>(StartsWithNoCase(value, kHexPrefix)
                                   ? HexTextToLong(value.view().substr(kHexPrefix.size()))
                                   : TextToLong(value));
}

}  // namespace vellumark
