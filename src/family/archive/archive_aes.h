#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// The keys of an AES-encrypted archive entry (the AE-1 and AE-2 scheme of zip archives):
/// PBKDF2-HMAC-SHA1 with 1000 iterations gives the encryption key, the authentication key and a
/// two-byte password verifier. A second call with the same inputs derives nothing.
class ArchiveAesKeys {
 public:
  void Reset();
  Status Derive(std::string_view password, std::string_view salt, int key_length);
  /// Draws a fresh salt of `salt_length` bytes; it is then salt().
  Status DeriveWithNewSalt(std::string_view password, int salt_length, int key_length);

  const ByteString& encryption_key() const { return encryption_key_; }
  const ByteString& authentication_key() const { return authentication_key_; }
  /// The first of the two bytes is the low half.
  uint16_t password_verifier() const { return password_verifier_; }
  const ByteString& salt() const { return salt_; }

 private:
  ByteString encryption_key_;
  ByteString authentication_key_;
  uint16_t password_verifier_ = 0;
  int key_length_ = 0;
  ByteString salt_;
  ByteString password_;
};

/// AES in counter mode with a little-endian counter that starts at 1, as zip entries use it. The
/// same call encrypts and decrypts.
class ArchiveAesCtr {
 public:
  void SetKey(std::string_view key) { key_.Assign(key); }
  /// Continues the key stream over `data`, in place.
  Status Crypt(std::span<uint8_t> data);
  Status NextKeystreamBlock(std::array<uint8_t, 16>& out);
  /// The carry runs from byte 0 towards byte 15 and is lost beyond it.
  void IncrementCounter();
  const std::array<uint8_t, 16>& counter() const { return counter_; }

 private:
  ByteString key_;
  std::array<uint8_t, 16> counter_ = {1};
};

/// AES-CBC decryption a block at a time, with the padding of the last block removed.
class ArchiveAesCbc {
 public:
  void Init(std::string_view key, std::string_view iv);
  /// Decrypts in place; `count` is the number of data bytes if this is the padded last block,
  /// from 0 to 16 (16 when the last byte is no padding length).
  Status DecryptBlock(std::span<uint8_t, 16> block, int& count);
  /// Every whole block of `in`; a shorter remainder is ignored.
  Status DecryptBlocks(std::string_view in, ByteString& out);
  /// All of `in`, the last block losing its padding when its last byte is a length of 0 to 16.
  Status DecryptToString(std::string_view in, ByteString& out);

 private:
  ByteString key_;
  std::array<uint8_t, 16> chain_ = {};
};

}  // namespace vellumark
