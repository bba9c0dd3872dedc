#pragma once

#include <string_view>

#include "core/inline_string.h"
#include "crypto/cipher/block_cipher.h"

namespace vellumark {

/// DES of FIPS 46-3 with a key of 8 bytes; Triple DES (encrypt, decrypt, encrypt) with one of 16 or
/// 24. Parity bits are ignored.
class Des final : public BlockCipher {
 public:
  Des(std::string_view key, CipherDirection direction);

  void ProcessBlock(const uint8_t* in, uint8_t* out) const override;

  /// Sixteen round keys, each as eight groups of six bits.
  using Schedule = std::array<std::array<uint8_t, 8>, 16>;

 private:
  WipedArray<Schedule, 3> schedules_;
  size_t stages_;
};

/// The traditional password hash of crypt(3): 13 characters, of which the first two are the salt.
ByteString UnixCrypt(std::string_view password, std::string_view salt);

}  // namespace vellumark
