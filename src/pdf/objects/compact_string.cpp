#include "pdf/objects/compact_string.h"

#include <algorithm>
#include <new>

#include "core/containers.h"

namespace vellumark {

CompactString::CompactString(std::string_view text) {
  if (text.size() < bytes_.size()) {
    std::copy(text.begin(), text.end(), bytes_.begin());
    bytes_.back() = static_cast<char>(text.size());
    return;
  }
  if (text.size() > StringBase::kMaxSize) throw std::bad_alloc();
  const auto size = static_cast<uint32_t>(text.size());
  char* block = WipingAllocator<char>().allocate(size);
  std::copy(text.begin(), text.end(), block);
  std::memcpy(bytes_.data(), &block, sizeof block);
  std::memcpy(&bytes_[sizeof block], &size, sizeof size);
  bytes_.back() = kOnHeap;
}

void CompactString::Release() {
  if (on_heap()) WipingAllocator<char>().deallocate(block(), view().size());
  if (WipeFlag()) SecureZero(bytes_.data(), bytes_.size());
}

}  // namespace vellumark
