/*
 * Writes a UUID as dashed hexadecimal text, and reads one from text by its hexadecimal digits
 * alone.
 */
#include "core/uuid.h"

#include <algorithm>

#include "core/string_util.h"

namespace vellumark {

ByteString UuidToText(const Uuid& uuid) {
  ByteString text;
  text.AppendHex(AsText(uuid));
  // Offsets in the finished text, so the dashes must go in from left to right.
  for (const size_t dash : {8, 13, 18, 23}) text.Insert(dash, "-");
  return text;
}

Uuid UuidFromText(std::string_view text) {
  ByteString digits;
  for (const char c : text) {
    if (IsHexDigit(c)) digits.AppendChar(c);
  }
  Uuid uuid{};
  size_t count = std::min(digits.size() / 2, uuid.size());
  // The first three groups are 4, 2 and 2 bytes wide.
  if (count < 8) count = count < 4 ? 0 : count / 2 * 2;
  const ByteString bytes = StringUtil::HexDecode(digits.view().substr(0, 2 * count));
  std::copy(bytes.begin(), bytes.end(), uuid.begin());
  return uuid;
}

}  // namespace vellumark
