#pragma once

#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

enum class Argon2Type { kArgon2d, kArgon2i, kArgon2id };

/// The memory-hard password hash of RFC 9106, version 0x13. The lanes run one after the other on
/// the caller's thread.
struct Argon2 {
  /// Sets `tag`. Gives kOutOfRange for parameters outside RFC 9106 section 3.1, and kOutOfMemory
  /// when the memory that they ask for cannot be had.
  Status Hash(std::string_view password, ByteString& tag) const;

  Argon2Type type = Argon2Type::kArgon2id;
  int passes = 0;
  int memory_kib = 0;
  int lanes = 0;
  int tag_length = 0;
  std::string_view salt;
  std::string_view secret;
  std::string_view associated_data;
};

}  // namespace vellumark
