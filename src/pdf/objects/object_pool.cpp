#include "pdf/objects/object_pool.h"

#include <algorithm>

#include "pdf/objects/object.h"

namespace vellumark {
namespace {

// A small file needs no more than the first block. Larger ones double it, up to a size at which
// the allocator takes whole pages from the system and gives them back when the file goes.
constexpr size_t kFirstBlockSize = 4 * 1024;
constexpr size_t kMaxBlockSize = 256 * 1024;

}  // namespace

ObjectPool::~ObjectPool() {
  for (PdfObject* object : objects_) object->~PdfObject();
  for (const Block& block : blocks_)
    WipingAllocator<std::byte>().deallocate(block.bytes, block.size);
}

void* ObjectPool::Allocate(size_t size) {
  size = (size + kAlignment - 1) / kAlignment * kAlignment;
  if (size > left_) {
    const size_t grown = blocks_.empty() ? kFirstBlockSize : 2 * blocks_.back().size;
    const size_t block_size = std::max(std::min(grown, kMaxBlockSize), size);
    if (blocks_.size() == blocks_.capacity()) blocks_.reserve(2 * blocks_.size() + 8);
    next_ = WipingAllocator<std::byte>().allocate(block_size);
    left_ = block_size;
    blocks_.push_back({next_, block_size});
  }
  void* place = next_;
  next_ += size;
  left_ -= size;
  return place;
}

}  // namespace vellumark
