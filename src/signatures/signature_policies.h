#pragma once

#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// What an ICP-Brasil policy asks of a signature beyond the one before it.
enum class PolicyLevel { kBasic, kTime, kCompleteReferences, kArchive };

/// One of the PAdES policies that ICP-Brasil publishes.
struct ProfilePolicy {
  /// Null for a name that is no such policy. Case does not matter.
  static const ProfilePolicy* Find(std::string_view name);

  ByteString GetUri() const;

  std::string_view name;
  PolicyLevel level;
  std::string_view oid;
  std::string_view sha256_hex;
};

}  // namespace vellumark
