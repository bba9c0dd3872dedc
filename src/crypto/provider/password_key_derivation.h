#pragma once

#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// Key material from a password, as encrypted key files and archives derive it. A hash name such
/// as "HMAC-SHA256" selects PBKDF2. "MD5", "SHA1" and "MD2" select the hash chain of traditional
/// PEM, whose first block is the PBKDF1 of RFC 8018. Any other gives kUnknownDerivationHash.
struct PasswordKeyDerivation {
  /// Replaces `out` by `length` bytes. The chain takes fewer than one iteration as one.
  Status Derive(int iterations, size_t length, ByteString& out) const;
  /// The key is the start of the material, and the IV follows it.
  Status DeriveKeyAndIv(int iterations, size_t key_length, size_t iv_length, ByteString& key,
                        ByteString& iv) const;

  ByteString hash_name = "MD5";
  /// Counts up to its first zero byte.
  ByteString password;
  ByteString salt;
  /// Makes each block of the chain hash the password before the previous block, not after it.
  bool password_first = false;
};

}  // namespace vellumark
