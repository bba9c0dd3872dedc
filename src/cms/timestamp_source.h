#pragma once

#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// A time-stamp authority, as a signer sees it.
class TimestampSource {
 public:
  /// Hashes `data` and obtains the RFC 3161 token for that digest.
  virtual Status Stamp(std::string_view data, ByteString& token) = 0;

 protected:
  ~TimestampSource() = default;
};

}  // namespace vellumark
