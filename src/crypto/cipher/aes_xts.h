#pragma once

#include <optional>
#include <string_view>

#include "crypto/cipher/aes.h"
#include "crypto/errors.h"

namespace vellumark {

/// XTS-AES of IEEE 1619, with ciphertext stealing. Data that is longer than a data unit goes on
/// into the units that follow. Before a successful Init the data calls give kFailed.
class AesXts {
 public:
  static constexpr int kDefaultDataUnitLength = 512;

  /// `key` is two AES keys of one length, else kBadKeyLength. Starts at data unit 0.
  Status Init(std::string_view key, CipherDirection direction = CipherDirection::kEncrypt);
  /// kBadBlockSize unless `length` is a positive multiple of 16.
  Status SetDataUnitLength(int length);
  void SetDataUnitNumber(int64_t number);
  /// All 128 bits, the least significant byte first.
  void SetDataUnitNumber(const Block128& number);

  /// Work in place.
  Status EncryptDataUnit(MutableByteSpan data, int64_t number);
  Status DecryptDataUnit(MutableByteSpan data, int64_t number);

  /// Continues the stream. kIncompleteBlock for 1 to 15 bytes, and for a piece that is not `final`
  /// and not whole blocks.
  Status Process(ByteSpan in, uint8_t* out, bool final);

 private:
  struct Keys {
    Aes encrypt;
    Aes decrypt;
    Aes tweak;
  };

  void ComputeTweak();
  void ProcessBlock(const Block128& tweak, const uint8_t* in, uint8_t* out) const;
  void Steal(ByteSpan in, uint8_t* out);

  std::optional<Keys> keys_;
  CipherDirection direction_ = CipherDirection::kEncrypt;
  size_t blocks_per_unit_ = 0;
  Block128 unit_number_;
  size_t block_in_unit_ = 0;
  Block128 tweak_;
};

}  // namespace vellumark
