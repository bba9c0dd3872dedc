#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/inline_string.h"
#include "crypto/cipher/cipher_types.h"
#include "crypto/errors.h"
#include "crypto/wiped.h"

namespace vellumark {

class CipherInterface;

/// Encrypts or decrypts with any of the symmetric algorithms. A message is Init, any number of
/// ProcessPartial calls and one ProcessFinal; with an authenticated algorithm it is InitAead, after
/// one Init for the key, and EncryptAead or DecryptAead.
///
/// The data calls append to `out`, into which `data` must not point. Unless the last Init or
/// InitAead has succeeded they give kFailed.
class SymmetricCipher {
 public:
  SymmetricCipher();
  SymmetricCipher(SymmetricCipher&&) noexcept;
  SymmetricCipher& operator=(SymmetricCipher&&) noexcept;
  ~SymmetricCipher();

  /// An empty `iv` keeps that of the previous Init, or means zeros. ChaCha20-Poly1305 needs its
  /// nonce here already. `settings` is a list such as "BlockSize=256,FeedbackSize=8"; unknown names
  /// are ignored.
  Status Init(CipherEngineAlgorithm algorithm, std::string_view key, std::string_view iv,
              CipherDirection direction, CipherMode mode = CipherMode::kDefault,
              PaddingMode padding = PaddingMode::kDefault, std::string_view settings = {});

  /// Processes as much as the mode can take now, which for ECB and CBC is all whole blocks, and
  /// leaves the rest in `data`, for the caller to pass again ahead of the next bytes.
  Status ProcessPartial(std::string_view& data, StringBase& out);
  /// Processes the last piece, or the whole message, and adds or removes the padding. Padding is
  /// cut from the end of `out`, so the last block must still be there or be part of `data`. Only
  /// its count is checked (kBadPadding): success does not show that the key was right.
  Status ProcessFinal(std::string_view data, StringBase& out);

  /// Starts a message of AES-GCM, AES-OCB or ChaCha20-Poly1305. `tag_length` is in bytes. With
  /// `raw_tag`, Poly1305 covers neither padding nor lengths.
  Status InitAead(std::string_view iv, int tag_length, std::string_view aad, bool raw_tag = false);
  /// The tag follows the ciphertext. A message may be split anywhere.
  Status EncryptAead(std::string_view data, StringBase& out, bool final = true);
  /// A wrong tag gives kTagMismatch and empties all of `out`. What calls before the final one
  /// appended is not authentic yet.
  Status DecryptAead(std::string_view data, StringBase& out, bool final = true);

  /// In bits.
  int GetBlockSize() const { return block_bits_; }

 private:
  /// The settings that outlive an Init.
  struct Options {
    int64_t chacha_initial_counter = 0;
    bool extended_chacha = false;
    bool extended_salsa = true;
    int salsa_rounds = 20;
    int tea_rounds = 64;
    bool standard_xtea = false;
  };

  Status SetAlgorithm(CipherEngineAlgorithm algorithm);
  Status SetKey(std::string_view key);
  Status SetInitVector(std::string_view iv);
  Status SetTagLength(int64_t bits);
  Status CheckBlockSize(int64_t bits) const;
  Status ApplySettings(std::string_view settings);
  Status ApplySetting(std::string_view name, int64_t value);
  Status Begin(bool raw_tag);
  Status BeginBlockMode();
  Status BeginAead(bool raw_tag);
  Status CarryOver(std::string_view data, size_t held_back, StringBase& out);

  CipherEngineAlgorithm algorithm_ = CipherEngineAlgorithm::kAes;
  CipherDirection direction_ = CipherDirection::kEncrypt;
  CipherMode mode_ = CipherMode::kCbc;
  PaddingMode padding_ = PaddingMode::kNoPadding;
  int block_bits_ = 128;
  int feedback_bits_ = 128;
  int64_t xts_first_unit_ = 0;
  int xts_unit_length_ = 0;
  Options options_;

  WipedByteString key_;
  ByteString iv_;
  ByteString aad_;
  size_t tag_length_ = 0;

  std::unique_ptr<CipherInterface> cipher_;
  /// Input of EncryptAead or DecryptAead that waits for the next call.
  ByteString carry_;
};

}  // namespace vellumark
