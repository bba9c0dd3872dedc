/*
 * Opens a library with dlopen and looks up its symbols with dlsym, while a unique_ptr's deleter
 * calls dlclose on the handle.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace vellumark::platform {

bool DynamicLibrary::Open(const char* path) {
  handle_.reset(dlopen(path, RTLD_LAZY | RTLD_NODELETE));
  return is_open();
}

void DynamicLibrary::Closer::operator()(void* handle) const { dlclose(handle); }

void* DynamicLibrary::FindSymbol(const char* name) const { return dlsym(handle_.get(), name); }

}  // namespace vellumark::platform
