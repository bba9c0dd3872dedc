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
  const auto by_id = [](const XRefEntry& a, const XRefEntry& b) { return a.id < b.id; };
  // With one generation throughout, as in most files, the order of the numbers is the order.
  if (!std::is_sorted(sorted.begin(), sorted.end(), by_id)) {
    std::stable_sort(sorted.begin(), sorted.end(), by_id);
  }
  return sorted;
}

}  // namespace vellumark
