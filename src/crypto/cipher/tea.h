#pragma once

#include <string_view>

#include "crypto/cipher/block_cipher.h"

namespace vellumark {

/// The TEA family. Keys have 16 bytes, words are big-endian, and a cycle is two Feistel rounds.
class Tea final : public BlockCipher {
 public:
  /// The published cipher has 32 cycles.
  Tea(std::string_view key, int cycles, CipherDirection direction);

  void ProcessBlock(const uint8_t* in, uint8_t* out) const override;

 private:
  WipedArray<uint32_t, 4> key_;
  int cycles_;
};

class Xtea final : public BlockCipher {
 public:
  /// Unless `standard` is set, the round function adds before it XORs, unlike the published one.
  Xtea(std::string_view key, int cycles, bool standard, CipherDirection direction);

  void ProcessBlock(const uint8_t* in, uint8_t* out) const override;

 private:
  WipedArray<uint32_t, 4> key_;
  int cycles_;
  bool standard_;
};

/// Corrected Block TEA (XXTEA), on blocks of two words or more.
class BlockTea final : public BlockCipher {
 public:
  BlockTea(std::string_view key, size_t block_size, CipherDirection direction);

  void ProcessBlock(const uint8_t* in, uint8_t* out) const override;

 private:
  WipedArray<uint32_t, 4> key_;
};

}  // namespace vellumark
