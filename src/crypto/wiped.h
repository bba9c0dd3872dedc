#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "core/bytes.h"
#include "core/inline_string.h"

namespace vellumark {

/// An array for key schedules and hash states. It starts as zeros and is zeroed again at its end,
/// whatever WipeFlag says.
template <typename T, size_t N>
struct WipedArray : std::array<T, N> {
  WipedArray() : std::array<T, N>{} {}
  WipedArray(const std::array<T, N>& values) : std::array<T, N>(values) {}
  WipedArray(const WipedArray&) = default;
  WipedArray& operator=(const WipedArray&) = default;
  ~WipedArray() { SecureZero(this->data(), sizeof(T) * N); }
};

/// A ByteString for passwords and keys: whatever it releases is zeroed, whatever WipeFlag says,
/// when it is cleared, when it grows into a new block and at its end. Zeroing only the last
/// contents at the end would leave the bytes of a cleared or outgrown buffer behind.
class WipedByteString : public ByteString {
 public:
  using ByteString::ByteString;
  // Written out so that a copy, like every other new string, starts wiping: the implicit ones
  // would copy the marker without running it.
  WipedByteString(const WipedByteString& other) : ByteString(other) {}
  WipedByteString(WipedByteString&& other) noexcept : ByteString(std::move(other)) {}
  WipedByteString& operator=(const WipedByteString&) = default;
  WipedByteString& operator=(WipedByteString&&) noexcept = default;

 private:
  /// Runs after every constructor, the inherited ones too.
  struct AlwaysWipe {
    explicit AlwaysWipe(WipedByteString& string) { string.SetAlwaysWipe(); }
  };
  [[no_unique_address]] AlwaysWipe always_wipe_{*this};
};

}  // namespace vellumark
