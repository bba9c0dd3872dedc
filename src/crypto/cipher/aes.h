#pragma once

#include <string_view>

#include "core/inline_string.h"
#include "crypto/cipher/block_cipher.h"

namespace vellumark {

/// Rijndael with keys and blocks of 16, 24 or 32 bytes, by table look-ups.
class Rijndael : public BlockCipher {
 public:
  Rijndael(std::string_view key, size_t block_size, CipherDirection direction)
      : Rijndael(key, block_size, direction, false) {}

  void ProcessBlock(const uint8_t* in, uint8_t* out) const override;

 protected:
  /// With `hardware`, the key schedule takes the S-box and InvMixColumns from the processor's AES
  /// instructions, which read no table.
  Rijndael(std::string_view key, size_t block_size, CipherDirection direction, bool hardware);

  /// Round keys in the order of use, as little-endian columns. For decryption they are those of the
  /// equivalent inverse cipher (FIPS 197 section 5.3.5).
  WipedArray<uint32_t, 120> schedule_;
  size_t rounds_;
};

/// AES of FIPS 197, on the processor's own instructions where it has them.
class Aes final : public Rijndael {
 public:
  static constexpr size_t kBlockSize = 16;
  static constexpr bool IsKeyLength(size_t size) { return size == 16 || size == 24 || size == 32; }

  explicit Aes(std::string_view key, CipherDirection direction = CipherDirection::kEncrypt);

  void ProcessBlock(const uint8_t* in, uint8_t* out) const override { ProcessBlocks(in, out, 1); }
  void ProcessBlocks(const uint8_t* in, uint8_t* out, size_t count) const override;
  void CbcEncrypt(uint8_t* chain, const uint8_t* in, uint8_t* out, size_t count) const override;
  void CbcEncryptMessages(std::span<const CbcMessage> messages) const override;
  /// Counter mode of an encrypting key in one pass where the wide kernels run: XORs `in` into `out`
  /// with the encryptions of `counter` and its successors (inc32 of NIST SP 800-38D) and moves
  /// `counter` on. Returns how many blocks it took, which may be fewer than `count`, or none.
  size_t CounterXorBlocks(Block128& counter, const uint8_t* in, uint8_t* out, size_t count) const;

  // Whole messages, in place. A key that is not of AES gives kBadKeyLength.

  static Status CfbEncrypt(StringBase& data, std::string_view key, const Block128& iv);
  static Status CfbDecrypt(StringBase& data, std::string_view key, const Block128& iv);
  /// With the padding of PKCS#7.
  static Status EcbEncryptPadded(StringBase& data, std::string_view key);
  static Status EcbDecryptPadded(StringBase& data, std::string_view key);

 private:
  bool hardware_;
  bool wide_;
};

}  // namespace vellumark
