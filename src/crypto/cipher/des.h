#pragma once

#include <span>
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

// DES over whole 8-byte blocks of `data`, in place; a shorter tail stays as it is. A DES key is the
// first 8 bytes of `key`. For Triple DES (encrypt with K1, decrypt with K2, encrypt with K3) K1 is
// bytes 0 to 7, K2 bytes 8 to 15 when the key is longer than 8 bytes (else K1), K3 bytes 16 to 23
// when it is longer than 16 (else K1); a part that the key ends inside is filled with zeros. An IV
// is 8 bytes; an empty one counts as zeros.
void CryptDesEcbEncrypt(std::span<uint8_t> data, std::string_view key);
void CryptDesEcbDecrypt(std::span<uint8_t> data, std::string_view key);
void CryptDesCbcEncrypt(std::span<uint8_t> data, std::string_view key, std::string_view iv);
void CryptDesCbcDecrypt(std::span<uint8_t> data, std::string_view key, std::string_view iv);
void CryptTripleDesCbcEncrypt(std::span<uint8_t> data, std::string_view key, std::string_view iv);
void CryptTripleDesCbcDecrypt(std::span<uint8_t> data, std::string_view key, std::string_view iv);

/// The traditional password hash of crypt(3): 13 characters, of which the first two are the salt.
ByteString UnixCrypt(std::string_view password, std::string_view salt);

}  // namespace vellumark
