/*
 * Handles texts too long to sit in place: the block's address and length go into the object's own
 * bytes, and Release gives the block back.
 */
#include "pdf/objects/compact_string.h"

#include <algorithm>
#include <new>

#include "core/containers.h"

namespace vellumark {

void CompactString::PlaceOnHeap(std::string_view text) {
  if (text.size() > StringBase::kMaxSize) throw std::bad_alloc();
  const auto size = static_cast<uint32_t>(text.size());
  char* block = WipingAllocator<char>().allocate(size);
  std::copy(text.begin(), text.end(), block);
  std::memcpy(bytes_.data(), &block, sizeof block);
  std::memcpy(&bytes_[sizeof block], &size, sizeof size);
  bytes_.back() = kOnHeap;
}

void CompactString::Release() {
  // Must come before the wipe, which clears the pointer and length used here.
  if (on_heap()) WipingAllocator<char>().deallocate(block(), view().size());
  if (WipeFlag()) SecureZero(bytes_.data(), bytes_.size());
}

}  // namespace vellumark
