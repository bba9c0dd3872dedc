#include "pdf/objects/xref_table.h"

#include <algorithm>

namespace vellumark {

const XRefEntry* XRefTable::Find(ObjectId id) const {
  const auto found = entries_.find(id.number);
  return found != entries_.end() && found->second.id == id ? &found->second : nullptr;
}

std::vector<XRefEntry> XRefTable::SortedEntries() const {
  std::vector<XRefEntry> sorted;
  sorted.reserve(entries_.size());
  for (const auto& [number, entry] : entries_) sorted.push_back(entry);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const XRefEntry& a, const XRefEntry& b) { return a.id < b.id; });
  return sorted;
}

}  // namespace vellumark
