// The readers of the length-prefixed lists of the handshake messages (RFC 8446 section 3.4).

#include "core/byte_cursor.h"
#include "core/string_list.h"
#include "tls/tls_engine.h"

namespace vellumark {

namespace {

/// A big-endian number of `width` bytes; false, consuming nothing, when the input has fewer.
bool ReadNumber(ByteCursor& in, int width, uint32_t& value) {
  if (width == 0) {
    value = 0;
    return true;
  }
  if (!in.CheckAvailable(static_cast<size_t>(width)).ok()) return false;
  value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | static_cast<uint32_t>(in.ReadByte());
  return true;
}

bool WidthFits(int width, int lowest) { return width >= lowest && width <= 4; }

}  // namespace

int TlsEngine::ReadNumberList(ByteCursor& in, int length_width, int item_width, StringList& out) {
  if (!WidthFits(length_width, 1) || !WidthFits(item_width, 1)) return -1;
  uint32_t count = 0;
  if (!ReadNumber(in, length_width, count) || count == 0) return length_width;
  // The items the input holds, however many the prefix claims.
  uint32_t counted = 0;
  while (counted < count) {
    uint32_t item = 0;
    if (!ReadNumber(in, item_width, item)) break;
    out.AppendLong(item);
    counted += static_cast<uint32_t>(item_width);
  }
  return length_width + static_cast<int>(counted);
}

int TlsEngine::ReadEntryList(ByteCursor& in, int length_width, int id_width, int entry_length_width,
                             StringList& ids, StringList& values) {
  if (!WidthFits(length_width, 1) || !WidthFits(id_width, 0) || !WidthFits(entry_length_width, 1)) {
    return -1;
  }
  uint32_t count = 0;
  if (!ReadNumber(in, length_width, count) || count == 0) return length_width;
  uint32_t counted = 0;
  while (counted < count) {
    uint32_t id = 0;
    uint32_t length = 0;
    // An entry that the input does not hold whole ends the list: nothing is added for it.
    if (!ReadNumber(in, id_width, id) || !ReadNumber(in, entry_length_width, length) ||
        !in.CheckAvailable(length).ok()) {
      break;
    }
    ByteString value;
    // Cannot fail: the bytes were counted above.
    in.ReadBytes(length, value).Ignore();
    if (id_width > 0) ids.AppendLong(id);
    values.Append(value);
    counted += static_cast<uint32_t>(id_width + entry_length_width) + length;
  }
  return length_width + static_cast<int>(counted);
}

}  // namespace vellumark
