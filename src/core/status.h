#pragma once

namespace vellumark {

/// The result of an operation that can fail: 0, or the error code that a host will see. The text
/// that explains a failure is kept by the ConfigurableObject on whose behalf the work was done.
///
/// Running out of memory is not a Status. It throws std::bad_alloc, which the C interface turns
/// into error::kOutOfMemory.
class [[nodiscard]] Status {
 public:
  constexpr Status() = default;
  constexpr explicit Status(int code) : code_(code) {}

  static constexpr Status Ok() { return Status(); }

  constexpr bool ok() const { return code_ == 0; }
  constexpr int code() const { return code_; }

  /// Says, visibly, that a failure does not matter here.
  constexpr void Ignore() const {}

  friend constexpr bool operator==(Status, Status) = default;

 private:
  int code_ = 0;
};

/// Returns from the calling function with the Status of `expression` when that is a failure.
#define VM_TRY(...)                                                             \
  do {                                                                          \
    if (const ::vellumark::Status vm_status = (__VA_ARGS__); !vm_status.ok()) { \
      return vm_status;                                                         \
    }                                                                           \
  } while (false)

}  // namespace vellumark
