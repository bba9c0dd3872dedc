#include "pdf/objects/xref_table.h"

#include <algorithm>

namespace vellumark {

const XRefEntry* XRefTable::Find(ObjectId id) const {
  const XRefEntry* entry = entries_.Find(id.number);
  return entry && entry->id == id ? entry : nullptr;
}

std::vector<XRefEntry> XRefTable::SortedEntries() const {
  std::vector<XRefEntry> sorted;
  sorted.reserve(entries_.Count());
  entries_.ForEach([&sorted](int, const XRefEntry& entry) { sorted.push_back(entry); });
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const XRefEntry& a, const XRefEntry& b) { return a.id < b.id; });
  return sorted;
}

}  // namespace vellumark
