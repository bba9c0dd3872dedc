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
  /// As GetIntValue, but nothing for a value that holds no number (the empty one, "abc", "0x"),
  /// or one that an int cannot hold, where GetIntValue would read 0 or wrap around. What follows
  /// the digits is ignored as GetIntValue ignores it: "16MB" is 16.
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
