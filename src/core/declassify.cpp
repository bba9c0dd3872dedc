#include "core/declassify.h"

// The build defines VELLUMARK_HAVE_MEMCHECK for this file alone, 1 when it found
// valgrind/memcheck.h: a definition on the compile line, unlike a test of the header in the
// source, changes the command, which both the build tool and the compiler cache see.
#if VELLUMARK_HAVE_MEMCHECK
#include <valgrind/memcheck.h>
#endif

namespace vellumark {

void Declassify(const void* data, size_t size) {
#if VELLUMARK_HAVE_MEMCHECK
  (void)VALGRIND_MAKE_MEM_DEFINED(data, size);
#else
  (void)data;
  (void)size;
#endif
}

bool CanDeclassify() { return VELLUMARK_HAVE_MEMCHECK; }

}  // namespace vellumark
