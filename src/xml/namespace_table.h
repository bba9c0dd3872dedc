#pragma once

#include <string_view>
#include <vector>

#include "core/inline_string.h"

namespace vellumark {

/// A bounded stack of string pairs. The parser keeps three: the namespace declarations in scope,
/// the attributes of a start tag, and the open elements with their text.
class XmlNamespaceTable {
 public:
  static constexpr size_t kCapacity = 256;

  struct Entry {
    ByteString key;
    ByteString value;
    int depth = 0;
  };

  /// kOutOfMemory when the table is full.
  Status Add(std::string_view key, std::string_view value, int depth = 0) {
    if (entries_.size() == kCapacity) return error::kOutOfMemory;
    Entry& entry = entries_.emplace_back();
    entry.key.Assign(key);
    entry.value.Assign(value);
    entry.depth = depth;
    return Status::Ok();
  }

  /// The index of the last entry with this key, or -1.
  int Find(std::string_view key) const {
    int index = size() - 1;
    while (index >= 0 && (*this)[index].key != key) --index;
    return index;
  }

  int size() const { return static_cast<int>(entries_.size()); }
  bool empty() const { return entries_.empty(); }
  /// An index out of range gives an empty entry.
  const Entry& operator[](int index) const {
    if (index >= 0 && index < size()) return entries_[static_cast<size_t>(index)];
    static const Entry kNone;
    return kNone;
  }
  Entry& back() { return entries_.back(); }
  void RemoveLast() { entries_.pop_back(); }
  void Clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace vellumark
