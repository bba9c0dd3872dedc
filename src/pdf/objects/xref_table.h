#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "pdf/objects/reference.h"

namespace vellumark {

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
  int Count() const { return static_cast<int>(entries_.size()); }
  /// Null unless number and generation both match.
  const XRefEntry* Find(ObjectId id) const;
  /// 0 for an empty table.
  int GetMaxObjectNumber() const { return entries_.empty() ? 0 : entries_.rbegin()->first; }
  /// By generation, then by number.
  std::vector<XRefEntry> SortedEntries() const;

  /// Leaves an entry that the number already has.
  void Add(const XRefEntry& entry) { entries_.try_emplace(entries_.end(), entry.id.number, entry); }
  void Replace(const XRefEntry& entry) { entries_.insert_or_assign(entry.id.number, entry); }
  void RemoveAll() { entries_.clear(); }

 private:
  std::map<int, XRefEntry> entries_;
};

}  // namespace vellumark
