#pragma once

#include <string_view>

#include "crypto/cipher/block_cipher.h"

namespace vellumark {

/// CAST-128 of RFC 2144, with keys of 5 to 16 bytes.
class Cast128 final : public BlockCipher {
 public:
  Cast128(std::string_view key, CipherDirection direction);

  void ProcessBlock(const uint8_t* in, uint8_t* out) const override;

 private:
  /// The 16 masking keys, then the 16 rotation keys.
  WipedArray<uint32_t, 32> subkeys_;
  size_t rounds_;
};

}  // namespace vellumark
