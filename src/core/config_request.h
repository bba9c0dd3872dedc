#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// One configuration statement: "Name" (a query) or "Name=value", either with "[index]" or
/// "(index)" after the name. Any text parses; a malformed number reads as far as it goes.
struct ConfigRequest {
  static ConfigRequest Parse(std::string_view statement);
  /// A whole decimal number with an optional sign, else -1.
  static int ParseIndex(std::string_view text);

  /// Ignores case.
  bool NameIs(std::string_view other) const { return name.EqualsNoCase(other); }
  /// "TRUE", "yes" or "1", in any case.
  bool ValueIsTrue() const;
  /// Decimal, or hexadecimal after "0x"; "TRUE" and "yes" are 1.
  int GetIntValue() const;
  /// The value of a setting that bounds a cost: a decimal number with an optional sign, or
  /// hexadecimal after "0x", and nothing else. Nothing for any other text, where
  /// GetIntValue would read a word ("no", "FALSE", "abc"), a value with more after its digits
  /// ("16MB", "-0x10") or the empty one as another number, and nothing for one that an int cannot
  /// hold, where GetIntValue would wrap around.
  std::optional<int> GetCheckedIntValue() const;
  /// Decimal, or hexadecimal after "0x"; the low 32 bits.
  uint32_t GetUIntValue() const;

  ByteString name;
  ByteString value;
  ByteString index_text;
  int index = -1;
  bool query = false;
};

}  // namespace vellumark
