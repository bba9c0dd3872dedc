#pragma once

#include <cstddef>
#include <cstdint>

#include "core/bytes.h"
#include "crypto/cipher/cipher_types.h"
#include "crypto/wiped.h"

namespace vellumark {

using Block128 = WipedArray<uint8_t, 16>;

/// A block cipher, keyed for one direction. The constructors of the subclasses rely on the caller
/// to have checked the key length. Output may overwrite input exactly, but not overlap it
/// otherwise.
class BlockCipher {
 public:
  virtual ~BlockCipher() = default;

  size_t block_size() const { return block_size_; }

  virtual void ProcessBlock(const uint8_t* in, uint8_t* out) const = 0;

  // The loops that a cipher with hardware support can run faster than block by block.
  virtual void ProcessBlocks(const uint8_t* in, uint8_t* out, size_t count) const;
  /// `chain` holds the IV, and afterwards the last ciphertext block.
  virtual void CbcEncrypt(uint8_t* chain, const uint8_t* in, uint8_t* out, size_t count) const;

 protected:
  BlockCipher(size_t block_size, CipherDirection direction)
      : block_size_(block_size), direction_(direction) {}

  bool encrypts() const { return direction_ == CipherDirection::kEncrypt; }

 private:
  size_t block_size_;
  CipherDirection direction_;
};

}  // namespace vellumark
