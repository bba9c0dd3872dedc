#pragma once

#include <optional>
#include <string_view>

#include "crypto/block_buffer.h"
#include "crypto/cipher/aes.h"

namespace vellumark {

/// UMAC of RFC 4418 over AES-128, with 8-byte nonces. It keeps the 64-bit polynomial at every
/// length, so the tags of messages above 16 MiB are not those of the RFC.
class Umac {
 public:
  /// kFailed, and no change, unless the key has 16 bytes and the tag 32, 64, 96 or 128 bits.
  Status Init(std::string_view key, int tag_bits);
  void Update(std::string_view data);
  /// Sets `tag` and starts a new message. kFailed, and no change, without a key or with a nonce of
  /// another length.
  Status Final(std::string_view nonce, ByteString& tag);

 private:
  static constexpr size_t kChunkSize = 1024;

  /// One of the independent hashes, each of which gives four bytes of the tag.
  struct Stream {
    uint64_t poly_key;
    uint64_t inner_product_key[4];
    uint32_t translation;
    uint64_t last_chunk_hash;
    uint64_t poly_sum;
  };

  void HashChunk(const uint8_t* chunk, size_t size);

  std::optional<Aes> pad_cipher_;
  WipedArray<uint32_t, (kChunkSize + 3 * 16) / 4> nh_key_;
  WipedArray<Stream, 4> streams_;
  size_t stream_count_ = 0;
  BlockBuffer<kChunkSize> buffer_;
  uint64_t chunk_count_ = 0;
};

}  // namespace vellumark
