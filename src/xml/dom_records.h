#pragma once

#include <cstdint>
#include <string_view>

#include "core/bytes.h"
#include "core/inline_string.h"

/// The records of an XmlDom, in memory and in a DOM file.
///
/// A record is a tag byte, three zero bytes, little-endian 32-bit fields, NUL-terminated strings,
/// and padding to a multiple of 4. Offset 0 holds an empty namespace record and stands for "none".
/// Each element follows as: its namespace records, its own record, its attributes, its children,
/// its text.
///
/// The readers here stay inside the buffer whatever the offsets say.
namespace vellumark::xml_record {

inline constexpr char kNamespace = 'P';  // kEnd; prefix, URI
inline constexpr char kAttribute = 'A';  // kAttributeNamespace; name, value
inline constexpr char kElement = 'E';    // all of the fields; local name
inline constexpr char kText = 'T';       // text
// Laid out as elements, with kEnd, kParent and the source range alone.
inline constexpr char kComment = 'C';
inline constexpr char kInstruction = 'I';

inline constexpr uint32_t kLength = 4;
inline constexpr uint32_t kAttributeNamespace = 8;
/// The first record after the subtree; 0 while the element is open.
inline constexpr uint32_t kEnd = 8;
inline constexpr uint32_t kChildCount = 12;
inline constexpr uint32_t kParent = 16;
inline constexpr uint32_t kElementNamespace = 20;
inline constexpr uint32_t kNamespacesInScope = 24;
/// The element's first namespace record, or the element itself.
inline constexpr uint32_t kFirstRecord = 28;
inline constexpr uint32_t kAttributeCount = 32;
inline constexpr uint32_t kTextRecord = 36;
inline constexpr uint32_t kSourceBegin = 40;
inline constexpr uint32_t kSourceEnd = 44;
inline constexpr uint32_t kContentBegin = 48;
inline constexpr uint32_t kContentEnd = 52;

/// The child count of an element written as <name/>.
inline constexpr uint32_t kEmptyTag = UINT32_MAX;

constexpr bool IsNode(char tag) {
  return tag == kElement || tag == kComment || tag == kInstruction;
}
constexpr bool IsPair(char tag) { return tag == kNamespace || tag == kAttribute; }
constexpr uint32_t HeaderSize(char tag) { return IsNode(tag) ? 56 : IsPair(tag) ? 12 : 8; }

inline char Tag(std::string_view records, size_t record) {
  return record < records.size() ? records[record] : '\0';
}

inline uint32_t Read(std::string_view records, size_t record, uint32_t field) {
  const size_t at = record + field;
  return at + sizeof(uint32_t) <= records.size() ? LoadLe<uint32_t>(records.data() + at) : 0;
}

/// Follows a length or an end, if that leads forward; else gives the end of the buffer.
inline uint32_t Forward(std::string_view records, uint32_t from, size_t to) {
  return static_cast<uint32_t>(to > from && to < records.size() ? to : records.size());
}

inline uint32_t Next(std::string_view records, uint32_t record) {
  return Forward(records, record, size_t{record} + Read(records, record, kLength));
}

inline std::string_view StringAt(std::string_view records, size_t at) {
  if (at >= records.size()) return {};
  return records.substr(at, records.find('\0', at) - at);
}

inline std::string_view FirstString(std::string_view records, size_t record) {
  return StringAt(records, record + HeaderSize(Tag(records, record)));
}

inline std::string_view SecondString(std::string_view records, size_t record) {
  const size_t first = record + HeaderSize(Tag(records, record));
  return StringAt(records, first + StringAt(records, first).size() + 1);
}

/// Appends a record whose fields, but for the length, are 0, and returns its offset.
uint32_t Append(StringBase& records, char tag, std::string_view first,
                std::string_view second = {});

/// Whether the records fill the buffer and every offset in them names a record of the right kind.
bool AreSound(std::string_view records, uint32_t root);

}  // namespace vellumark::xml_record
