#pragma once

#include <string_view>

#include "crypto/cipher/block_cipher.h"

namespace vellumark {

/// Twofish, with keys of 16 to 32 bytes.
class Twofish final : public BlockCipher {
 public:
  Twofish(std::string_view key, CipherDirection direction);

  void ProcessBlock(const uint8_t* in, uint8_t* out) const override;

 private:
  uint32_t G(uint32_t word) const;

  WipedArray<uint32_t, 40> subkeys_;
  /// For each byte of a word, its keyed S-box followed by its column of the MDS matrix.
  WipedArray<std::array<uint32_t, 256>, 4> tables_;
};

}  // namespace vellumark
