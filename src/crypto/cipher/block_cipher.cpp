#include "crypto/cipher/block_cipher.h"

#include "crypto/xor.h"

namespace vellumark {

void BlockCipher::ProcessBlocks(const uint8_t* in, uint8_t* out, size_t count) const {
  for (; count > 0; --count, in += block_size_, out += block_size_) ProcessBlock(in, out);
}

void BlockCipher::CbcEncrypt(uint8_t* chain, const uint8_t* in, uint8_t* out, size_t count) const {
  for (; count > 0; --count, in += block_size_, out += block_size_) {
    Xor(chain, in, out, block_size_);
    ProcessBlock(out, out);
    std::memcpy(chain, out, block_size_);
  }
}

void BlockCipher::CbcEncryptMessages(std::span<const CbcMessage> messages) const {
  for (const CbcMessage& message : messages)
    CbcEncrypt(message.chain, message.in, message.out, message.count);
}

}  // namespace vellumark
