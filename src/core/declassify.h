#pragma once

#include <cstddef>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define VM_HAVE_MEMCHECK 1
#else
#define VM_HAVE_MEMCHECK 0
#endif

namespace vellumark {

/// Says that bytes computed from a secret may now be known: a result that is handed out, or the
/// answer of a check that the caller learns anyway. The constant-time test runs the secret
/// operations under valgrind's memcheck with their secrets marked undefined, so that every branch
/// and every address that depends on them is reported; this marks the bytes defined again. Outside
/// valgrind it costs a few instructions that do nothing.
inline void Declassify(const void* data, size_t size) {
#if VM_HAVE_MEMCHECK
  (void)VALGRIND_MAKE_MEM_DEFINED(data, size);
#else
  (void)data;
  (void)size;
#endif
}

template <typename T>
T Declassified(T value) {
  Declassify(&value, sizeof value);
  return value;
}

}  // namespace vellumark
