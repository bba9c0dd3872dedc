#pragma once

#include <string_view>

#include "crypto/block_buffer.h"
#include "crypto/cipher/cipher_interface.h"

namespace vellumark {

/// ChaCha20 with a key of 32 bytes. A nonce of 12 bytes gives the cipher of RFC 8439, and one of 24
/// XChaCha20. With one of 8, the high half of `counter` goes into the word that counts the blocks
/// and the low half into the next, so only 0 starts where other programs do.
class ChaCha20 final : public Keystream {
 public:
  ChaCha20(std::string_view key, std::string_view nonce, uint64_t counter);

  std::unique_ptr<CipherInterface> Clone() const override {
    return std::make_unique<ChaCha20>(*this);
  }

 private:
  void Generate(uint8_t* out, size_t count) override;
  void XorBlocks(const uint8_t* in, uint8_t* out, size_t count) override;

  WipedArray<uint32_t, 16> state_;
};

/// The one-time authenticator of RFC 8439 section 2.5.
class Poly1305 {
 public:
  /// Reads 32 bytes.
  explicit Poly1305(const uint8_t* key);

  void Absorb(ByteSpan data);
  /// Fills the current block with zeros.
  void Pad();
  /// The object is then spent.
  Block128 Tag();

 private:
  void Blocks(const uint8_t* blocks, size_t count, uint64_t top_bit = 1);

  /// r, then s.
  WipedArray<uint64_t, 4> key_;
  WipedArray<uint64_t, 3> sum_;
  BlockBuffer<16> buffer_;
  /// For the vector kernel, made when it first runs.
  WipedArray<uint32_t, 40> powers_{};
  bool powers_ready_ = false;
};

/// One message of the AEAD of RFC 8439 section 2.8.
class ChaCha20Poly1305 final : public AeadCipher {
 public:
  /// The next block of `stream` keys the MAC. With `raw`, that covers neither padding nor lengths.
  ChaCha20Poly1305(const ChaCha20& stream, std::string_view aad, bool raw,
                   CipherDirection direction);

  Status Process(ByteSpan in, StringBase& out, bool final) override;
  Block128 Finish() override;

 private:
  ChaCha20 stream_;
  Poly1305 mac_;
  bool raw_;
  CipherDirection direction_;
  uint64_t aad_length_;
  uint64_t data_length_ = 0;
};

}  // namespace vellumark
