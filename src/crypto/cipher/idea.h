#pragma once

#include <string_view>

#include "crypto/cipher/block_cipher.h"

namespace vellumark {

/// IDEA, with a key of 16 bytes.
class Idea final : public BlockCipher {
 public:
  Idea(std::string_view key, CipherDirection direction);

  void ProcessBlock(const uint8_t* in, uint8_t* out) const override;

 private:
  WipedArray<uint16_t, 52> subkeys_;
};

}  // namespace vellumark
