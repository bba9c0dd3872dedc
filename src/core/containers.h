#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "core/inline_string.h"

namespace vellumark {

/// Zeroes each block before releasing it while WipeFlag is on.
template <typename T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) {}

  T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* block, size_t count) {
    if (WipeFlag()) SecureZero(block, count * sizeof(T));
    std::allocator<T>().deallocate(block, count);
  }

  friend bool operator==(WipingAllocator, WipingAllocator) { return true; }
};

/// Plain values, possibly secret ones such as the words of a big integer.
template <typename T>
using ValueArray = std::vector<T, WipingAllocator<T>>;

/// Objects held by value.
template <typename T>
using ObjectArray = std::vector<T>;

/// Owned objects that are polymorphic or must keep their address.
template <typename T>
using OwnedList = std::vector<std::unique_ptr<T>>;

/// Borrowed objects.
template <typename T>
using PointerList = std::vector<T*>;

template <typename Key, typename Value>
using HashMap = std::unordered_map<Key, Value>;

using StringMap = HashMap<ShortString, ShortString>;

/// For an index that a host or a file supplied.
template <typename Container>
bool IsValidIndex(const Container& container, int64_t index) {
  return index >= 0 && static_cast<uint64_t>(index) < container.size();
}

}  // namespace vellumark
