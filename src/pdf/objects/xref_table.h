#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pdf/objects/number_table.h"
#include "pdf/objects/reference.h"

namespace vellumark {

/// The two numbers of an entry line in a classic table, "nnnnnnnnnn ggggg n" (ISO 32000-1, 7.5.4).
inline constexpr size_t kEntryOffsetDigits = 10;
inline constexpr size_t kEntryGenerationDigits = 5;

/// Where an object lies: at an offset, in an object stream, or, with neither, nowhere.
struct XRefEntry {
  bool IsInObjectStream() const { return stream_number != 0; }
  bool IsFree() const { return offset == 0 && !IsInObjectStream(); }

  ObjectId id;
  int64_t offset = 0;
  int stream_number = 0;
  int stream_index = 0;
};

/// What the cross-reference sections say, taken together. An object number has one entry, whatever
/// its generation, so that freeing an object hides its earlier definitions.
class XRefTable {
 public:
  int Count() const { return static_cast<int>(entries_.Count()); }
  /// Null unless number and generation both match.
  const XRefEntry* Find(ObjectId id) const;
  /// 0 for an empty table.
  int GetMaxObjectNumber() const { return entries_.empty() ? 0 : entries_.GetMaxNumber(); }
  /// By generation, then by number.
  std::vector<XRefEntry> SortedEntries() const;

  /// Leaves an entry that the number already has.
  void Add(const XRefEntry& entry) { entries_.Add(entry.id.number, entry); }
  /// Makes room for `count` more entries with numbers up to `max_number`.
  void Reserve(int max_number, size_t count) { entries_.Reserve(max_number, count); }
  void Replace(const XRefEntry& entry) { entries_.Replace(entry.id.number, entry); }
  void RemoveAll() { entries_.RemoveAll(); }

 private:
  NumberTable<XRefEntry> entries_;
};

}  // namespace vellumark
