#pragma once

#include <string_view>

#include "crypto/block_buffer.h"
#include "crypto/cipher/aes.h"
#include "crypto/cipher/cipher_interface.h"
#include "crypto/cipher/internal/aes_kernels.h"

namespace vellumark {

/// GHASH of NIST SP 800-38D section 6.4.
class Ghash {
 public:
  explicit Ghash(const Block128& key);

  void Update(ByteSpan data);
  /// Fills the current block with zeros.
  void Pad();
  /// Pads, absorbs the two lengths, which are in bytes, and starts anew.
  Block128 Final(uint64_t first_length, uint64_t second_length);
  /// Forgets what was absorbed, keeping the key.
  void Reset();

 private:
  void Absorb(const uint8_t* blocks, size_t count);

  bool hardware_;
  bool wide_;
  /// The powers of the key for the hardware, else its products with every 4-bit value.
  WipedArray<aes::FieldElement, 16> table_;
  aes::FieldElement state_;
  BlockBuffer<16> buffer_;
};

/// One message of AES-GCM, NIST SP 800-38D, at a time. The IV must not be empty.
class AesGcm final : public AeadCipher {
 public:
  AesGcm(std::string_view key, std::string_view iv, std::string_view aad,
         CipherDirection direction);

  /// Starts the next message under the same key, whatever became of the last one. The key
  /// schedule and the hash key's powers are kept: for a message of a TLS record's size, making
  /// them again costs more than its GHASH does.
  void Restart(std::string_view iv, std::string_view aad, CipherDirection direction);

  Status Process(ByteSpan in, StringBase& out, bool final) override;
  Block128 Finish() override;

 private:
  /// Encrypts a block whose last 32 bits count up.
  struct Counter final : Keystream {
    explicit Counter(std::string_view key) : Keystream(Aes::kBlockSize), aes(key) {}
    void Generate(uint8_t* out, size_t count) override;
    void XorBlocks(const uint8_t* in, uint8_t* out, size_t count) override;
    using Keystream::Restart;

    Aes aes;
    Block128 block;
  };

  Block128 NextKeystreamBlock();

  CipherDirection direction_;
  Counter counter_;
  Ghash ghash_;
  Block128 tag_mask_;
  uint64_t aad_length_ = 0;
  uint64_t data_length_ = 0;
};

}  // namespace vellumark
