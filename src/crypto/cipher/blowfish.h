#pragma once

#include <string_view>

#include "core/inline_string.h"
#include "crypto/cipher/block_cipher.h"

namespace vellumark {

/// The 32-byte core hash of OpenSSH's bcrypt_pbkdf. Both arguments are SHA-512 digests.
ByteString BcryptHash(std::string_view hashed_password, std::string_view hashed_salt);

/// Blowfish, whose costly key schedule bcrypt is built on.
class Blowfish final : public BlockCipher {
 public:
  Blowfish(std::string_view key, CipherDirection direction);

  void ProcessBlock(const uint8_t* in, uint8_t* out) const override;

 private:
  friend ByteString BcryptHash(std::string_view, std::string_view);

  /// The initial state, which holds no key yet.
  explicit Blowfish(CipherDirection direction);

  void ExpandKey(std::string_view key, std::string_view salt = {});
  void Rounds(uint32_t& left, uint32_t& right) const;

  /// The P-array, then the four S-boxes.
  WipedArray<uint32_t, 18 + 4 * 256> state_;
};

}  // namespace vellumark
