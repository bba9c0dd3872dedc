#pragma once

#include <string_view>
#include <vector>

#include "crypto/cipher/aes.h"
#include "crypto/cipher/cipher_interface.h"

namespace vellumark {

/// One message of AES-OCB, RFC 7253.
class AesOcb final : public AeadCipher {
 public:
  static constexpr size_t kMaxNonceSize = 15;

  /// `tag_length` is 1 to 16 bytes.
  AesOcb(std::string_view key, std::string_view nonce, std::string_view aad, size_t tag_length,
         CipherDirection direction);

  size_t Usable(size_t available) const override { return available - available % 16; }
  Status Process(ByteSpan in, StringBase& out, bool final) override;
  Block128 Finish() override;

 private:
  Block128 Encipher(const Block128& block) const;
  /// What the offset gains at the block with this number, counted from 1.
  const Block128& OffsetStep(uint64_t number);
  void StartOffset(std::string_view nonce, size_t tag_length);
  void HashAad(ByteSpan aad);

  CipherDirection direction_;
  Aes forward_;
  Aes data_cipher_;
  Block128 l_star_;
  Block128 l_dollar_;
  std::vector<Block128> l_table_;
  Block128 offset_;
  Block128 checksum_;
  Block128 aad_sum_;
  uint64_t block_count_ = 0;
};

}  // namespace vellumark
