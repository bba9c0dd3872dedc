#pragma once

#include <memory>

namespace vellumark::platform {

/// A shared library that is opened at run time. Its code stays in memory after it is closed, since
/// it may have started threads or registered exit handlers.
class DynamicLibrary {
 public:
  [[nodiscard]] bool Open(const char* path);
  void Close() { handle_.reset(); }
  bool is_open() const { return handle_ != nullptr; }

  /// False when the library has no such symbol.
  template <typename Function>
  bool Find(const char* name, Function*& out) const {
    out = reinterpret_cast<Function*>(FindSymbol(name));
    return out != nullptr;
  }

 private:
  struct Closer {
    void operator()(void* handle) const;
  };

  void* FindSymbol(const char* name) const;

  std::unique_ptr<void, Closer> handle_;
};

}  // namespace vellumark::platform
