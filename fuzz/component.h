#pragma once

#include <string_view>

#include "capi/vellumark.h"

namespace vellumark {

/// Owns a handle of the C interface, given the four functions of its component.
template <auto Create, auto Destroy, auto SetProperty, auto DoMethod>
class Component {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  ~Component() { Destroy(handle_); }

  void* handle() const { return handle_; }
  int Set(int property, int number) {
    return SetProperty(handle_, property, 0, VELLUMARK_INT(number), 0);
  }
  /// The view of a text must end at a NUL.
  int Set(int property, std::string_view value) {
    return SetProperty(handle_, property, 0, value.data(), static_cast<int>(value.size()));
  }
  template <typename... Ints>
  int Do(int method, Ints... arguments) {
    constexpr int kCount = sizeof...(arguments);
    void* argv[kCount + 1] = {VELLUMARK_INT(arguments)...};
    int lengths[kCount + 1] = {};
    return DoMethod(handle_, method, kCount, argv, lengths, nullptr);
  }

 private:
  void* handle_ = Create(nullptr, nullptr, nullptr, 0);
};

#define VM_COMPONENT(C)                                                           \
  Component<Vellumark_##C##_Create, Vellumark_##C##_Destroy, Vellumark_##C##_Set, \
            Vellumark_##C##_Do>

}  // namespace vellumark
