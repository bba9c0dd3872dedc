#pragma once

#include <string_view>

#include "crypto/cipher/block_cipher.h"

namespace vellumark {

/// RC2 of RFC 2268, with keys of 1 to 128 bytes, all of whose bits are effective.
class Rc2 final : public BlockCipher {
 public:
  Rc2(std::string_view key, CipherDirection direction);

  void ProcessBlock(const uint8_t* in, uint8_t* out) const override;

 private:
  WipedArray<uint16_t, 64> subkeys_;
};

}  // namespace vellumark
