#pragma once

#include <array>
#include <cstddef>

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

/// A ByteString whose last contents are zeroed at its end, whatever WipeFlag says.
class WipedByteString : public ByteString {
 public:
  using ByteString::ByteString;
  ~WipedByteString() { SecureZero(data(), size()); }
};

}  // namespace vellumark
