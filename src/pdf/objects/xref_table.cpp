#include "pdf/objects/xref_table.h"

#include <algorithm>
#include <iterator>

namespace vellumark {

const XRefEntry* XRefTable::Find(ObjectId id) const {
  const XRefEntry* entry = entries_.Find(id.number);
  return entry && entry->id == id ? entry : nullptr;
}

std::vector<XRefEntry> XRefTable::SortedEntries() const {
  // The table gives its entries in the order of their numbers. Those of generation 0, nearly all
  // of a file's, are then in order already; only the others need sorting, before the two merge.
  std::vector<XRefEntry> first;
  std::vector<XRefEntry> others;
  first.reserve(entries_.Count());
  entries_.ForEach([&](int, const XRefEntry& entry) {
    (entry.id.generation == 0 ? first : others).push_back(entry);
  });
  if (others.empty()) return first;
  const auto by_id = [](const XRefEntry& a, const XRefEntry& b) { return a.id < b.id; };
  std::stable_sort(others.begin(), others.end(), by_id);
  std::vector<XRefEntry> sorted;
  sorted.reserve(entries_.Count());
  std::merge(first.begin(), first.end(), others.begin(), others.end(), std::back_inserter(sorted),
             by_id);
  return sorted;
}

}  // namespace vellumark
