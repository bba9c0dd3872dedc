#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "core/containers.h"

namespace vellumark {

class PdfObject;

/// Where the objects of one file live. A document has hundreds of thousands of them, made one by
/// one and all destroyed with their file, so they are cut from large blocks: an allocation each
/// would cost more time, and the allocator's bookkeeping more memory, than the objects themselves.
class ObjectPool {
 public:
  ObjectPool() = default;
  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;
  /// Destroys the objects in the order in which they were made.
  ~ObjectPool();

  /// A constructor that throws leaves its bytes unused, and the pool as it was.
  template <typename T, typename... Args>
  T& Make(Args&&... args) {
    static_assert(alignof(T) <= kAlignment);
    // Reserving first lets the last step not fail, so that no object goes undestroyed.
    if (objects_.size() == objects_.capacity()) objects_.reserve(2 * objects_.size() + 64);
    T* object = new (Allocate(sizeof(T))) T(std::forward<Args>(args)...);
    objects_.push_back(object);
    return *object;
  }

 private:
  /// Enough for the pointers and 64-bit numbers that objects hold.
  static constexpr size_t kAlignment = 8;

  struct Block {
    std::byte* bytes;
    size_t size;
  };

  void* Allocate(size_t size);

  std::vector<Block> blocks_;
  std::byte* next_ = nullptr;
  size_t left_ = 0;
  PointerList<PdfObject> objects_;
};

}  // namespace vellumark
