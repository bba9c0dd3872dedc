#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/bytes.h"
#include "crypto/cipher/cipher_types.h"
#include "crypto/wiped.h"

namespace vellumark {

using Block128 = WipedArray<uint8_t, 16>;

/// One of several CBC messages encrypted in one call: `count` whole blocks from `in` to `out`.
/// `chain` holds the IV, and afterwards the last ciphertext block.
struct CbcMessage {
  uint8_t* chain;
  const uint8_t* in;
  uint8_t* out;
  size_t count;
};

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
  /// Each message as CbcEncrypt gives it. Within a message every block waits for the one before;
  /// a cipher with hardware support runs the chains of several messages side by side.
  virtual void CbcEncryptMessages(std::span<const CbcMessage> messages) const;

 protected:
  BlockCipher(size_t block_size, CipherDirection direction)
      : block_size_(block_size), direction_(direction) {}

  bool encrypts() const { return direction_ == CipherDirection::kEncrypt; }

 private:
  size_t block_size_;
  CipherDirection direction_;
};

}  // namespace vellumark
