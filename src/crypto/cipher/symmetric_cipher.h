#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/inline_string.h"
#include "crypto/cipher/cipher_types.h"
#include "crypto/errors.h"
#include "crypto/wiped.h"

namespace vellumark {

class AesGcm;
class BlockCipher;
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

  /// Takes the algorithm, mode, padding, settings, key and IV of `other`, and the running state of
  /// its message, so that both go on with it alike. The message of an authenticated algorithm or
  /// of XTS is not copied, and neither are the AAD, the tag and its length: after such a copy the
  /// data calls give kFailed until the next Init.
  Status Assign(const SymmetricCipher& other);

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

  /// Starts a message of AES-GCM, AES-OCB or ChaCha20-Poly1305. `tag_length` is in bytes. GCM
  /// refuses an empty `iv` (kFailed), which would give away its hash key. With
  /// `raw_tag`, Poly1305 covers neither padding nor lengths.
  Status InitAead(std::string_view iv, int tag_length, std::string_view aad, bool raw_tag = false);
  /// The tag follows the ciphertext. A message may be split anywhere.
  Status EncryptAead(std::string_view data, StringBase& out, bool final = true);
  /// A wrong tag gives kTagMismatch and empties all of `out`. What calls before the final one
  /// appended is not authentic yet.
  Status DecryptAead(std::string_view data, StringBase& out, bool final = true);

  /// The tag that the last encryption made, or that ProcessFinal is to check when it decrypts.
  const ByteString& tag() const { return tag_; }
  void set_tag(std::string_view tag) { tag_.Assign(tag); }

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

  void EndMessage();
  Status SetAlgorithm(CipherEngineAlgorithm algorithm);
  Status SetInitVector(std::string_view iv);
  Status SetTagLength(int64_t bits);
  Status CheckBlockSize(int64_t bits) const;
  Status ApplySettings(std::string_view settings);
  Status ApplySetting(std::string_view name, int64_t value);
  Status Begin(bool raw_tag);
  Status BeginBlockMode();
  Status BeginXts();
  Status BeginChaCha20(bool raw_tag);
  Status BeginSalsa20();
  std::unique_ptr<BlockCipher> MakeBlockCipher() const;

  /// Keeps the AEAD calls from a cipher that would check no tag.
  Status CheckAead(CipherDirection direction) const;
  /// What was carried over followed by `data`, or nothing when nothing was carried over.
  ByteString TakeCarry(std::string_view data);
  /// Processes what it can of `data` short of the last `held_back` bytes, and keeps the rest.
  Status CarryOver(std::string_view data, size_t held_back, StringBase& out);
  Status FinishAead(StringBase& out);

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
  ByteString tag_;
  size_t tag_length_ = 0;

  std::unique_ptr<CipherInterface> cipher_;
  /// The AES-GCM cipher of the last message, kept for the next one under the same key.
  std::unique_ptr<AesGcm> keyed_gcm_;
  /// What the data calls answer while there is no cipher.
  Status refusal_ = error::kFailed;
  /// Input of EncryptAead or DecryptAead that waits for the next call.
  ByteString carry_;
};

}  // namespace vellumark
