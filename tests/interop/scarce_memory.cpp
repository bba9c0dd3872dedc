/*
 * Replaces the program's global operator new and delete with versions over malloc and free, so
 * that a ScarceMemory scope can make allocations on its own thread fail. The scope's state is a
 * single thread-local record, overwritten by the constructor and switched off by the destructor,
 * so scopes do not nest.
 */
#include "interop/scarce_memory.h"

#include <cstdlib>
#include <new>

namespace vellumark::test {
namespace {

thread_local struct {
  bool active;
  ScarceMemory::Kind kind;
  int granted;
  int requests;
} scarcity;

void* Allocate(size_t size) {
  if (scarcity.active) {
    // Compares the count before raising it: with 2 granted, the first two requests give -2 and -1
    // and pass, the third gives 0 and fails, and later ones fail only under kForGood.
    const int excess = scarcity.requests++ - scarcity.granted;
    if (excess == 0 || (excess > 0 && scarcity.kind == ScarceMemory::kForGood)) return nullptr;
  }
  return std::malloc(size ? size : 1);
}

}  // namespace

ScarceMemory::ScarceMemory(Kind kind, int granted) { scarcity = {true, kind, granted, 0}; }
ScarceMemory::~ScarceMemory() { scarcity.active = false; }
int ScarceMemory::requests() { return scarcity.requests; }

}  // namespace vellumark::test

// A sanitizer brings its own of each form, so none can be left to fall back on another.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return vellumark::test::Allocate(size);
}
void* operator new(size_t size) {
  if (void* block = vellumark::test::Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return vellumark::test::Allocate(size);
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
