#pragma once

#include <cstddef>

#include "core/inline_string.h"

namespace vellumark {

enum class KeyKind { kRsa = 0, kDsa = 1, kEc = 3 };

/// The root of RsaKey, DsaKey and EcKey, which keep their numbers as unsigned big-endian bytes. An
/// empty one is absent.
class KeyBase {
 public:
  KeyKind kind() const { return kind_; }

  /// Adds or drops leading zero bytes to reach `length`. An empty value stays empty, and one that
  /// needs more bytes stays longer.
  static void FitInteger(size_t length, ByteString& value);

 protected:
  explicit KeyBase(KeyKind kind) : kind_(kind) {}

 private:
  KeyKind kind_;
};

}  // namespace vellumark
