/*
 * Computes message tags in which each stream contributes four bytes. Init expands one AES key into
 * the hashing and pad keys; Update compresses the message chunk by chunk into a polynomial per
 * stream; Final hashes the rest, folds each stream to 32 bits and masks the tag with a pad made
 * from the nonce. Init must succeed before a message is hashed, and its keys then serve further
 * messages.
 */
#include "crypto/cipher/umac.h"

#include "crypto/xor.h"

namespace vellumark {
namespace {

constexpr size_t kKeySize = 16;
constexpr size_t kNonceSize = 8;
constexpr uint64_t kPrime36 = (uint64_t{1} << 36) - 5;
constexpr uint64_t kPrime64Offset = 59;
constexpr uint64_t kPrime64 = -kPrime64Offset;

enum KeyIndex : uint8_t { kPadKey, kNhKey, kPolyKey, kInnerProductKey, kTranslationKey };

/// RFC 4418 section 3.2. `size` is a multiple of 16.
WipedByteString Kdf(const Aes& aes, KeyIndex index, size_t size) {
  WipedByteString key(size, '\0');
  uint8_t* blocks = key.mutable_bytes().data();
  // The counter in byte 15 starts at 1 and has one byte, which allows 255 blocks. The largest
  // request, the 1072-byte NH key, takes 67.
  for (size_t i = 0; i < size / 16; ++i) {
    blocks[16 * i + 7] = index;
    blocks[16 * i + 15] = static_cast<uint8_t>(i + 1);
  }
  aes.ProcessBlocks(blocks, blocks, size / 16);
  return key;
}

/// Section 5.2.2, on whole groups of 32 bytes.
uint64_t Nh(const uint32_t* key, const uint8_t* data, size_t size) {
  const auto word = [&](size_t i) -> uint32_t { return LoadLe<uint32_t>(data + 4 * i) + key[i]; };
  uint64_t sum = 0;
  for (size_t group = 0; group < size / 4; group += 8) {
    // Word i pairs with word i + 4. The key additions wrap at 32 bits, the sum at 64.
    for (size_t i = group; i < group + 4; ++i) sum += uint64_t{word(i)} * word(i + 4);
  }
  return sum;
}

/// Section 5.3.2.
uint64_t PolyStep(uint64_t sum, uint64_t key, uint64_t word) {
  const auto step = [&](uint64_t addend) {
    sum = static_cast<uint64_t>((static_cast<unsigned __int128>(sum) * key + addend) % kPrime64);
  };
  // Words from 2^64 - 2^32 up may not lie below the prime, so they take two steps: a marker, then
  // the word less 59. The largest, 2^64 - 1, becomes kPrime64 - 1.
  if (word >> 32 == UINT32_MAX) {
    step(kPrime64 - 1);
    word -= kPrime64Offset;
  }
  step(word);
  return sum;
}

}  // namespace

Status Umac::Init(std::string_view key, int tag_bits) {
  if (key.size() != kKeySize || tag_bits < 32 || tag_bits > 128 || tag_bits % 32 != 0)
    return error::kFailed;
  *this = Umac();
  stream_count_ = tag_bits / 32;

  const Aes aes(key);
  pad_cipher_.emplace(Kdf(aes, kPadKey, kKeySize));
  // Stream i reads this key from word 4 * i on, so stream 3 ends at word 267, the last one.
  const auto nh = Kdf(aes, kNhKey, 4 * nh_key_.size());
  for (size_t i = 0; i < nh_key_.size(); ++i) nh_key_[i] = LoadBe<uint32_t>(nh.data() + 4 * i);

  const auto poly = Kdf(aes, kPolyKey, 4 * 24);
  const auto inner = Kdf(aes, kInnerProductKey, 4 * 64);
  const auto translation = Kdf(aes, kTranslationKey, 4 * 4);
  for (size_t i = 0; i < stream_count_; ++i) {
    Stream& stream = streams_[i];
    stream.poly_key = LoadBe<uint64_t>(poly.data() + 24 * i) & 0x01FFFFFF01FFFFFF;
    // The first half of each key would meet the upper 64 bits of a sum, which are zero.
    for (size_t j = 0; j < 4; ++j)
      stream.inner_product_key[j] = LoadBe<uint64_t>(inner.data() + 64 * i + 32 + 8 * j) % kPrime36;
    stream.translation = LoadBe<uint32_t>(translation.data() + 4 * i);
  }
  return Status::Ok();
}

void Umac::Update(std::string_view data) {
  buffer_.Feed(AsBytes(data), [this](const uint8_t* chunks, size_t count) {
    for (size_t i = 0; i < count; ++i) HashChunk(chunks + i * kChunkSize, kChunkSize);
  });
}

void Umac::HashChunk(const uint8_t* chunk, size_t size) {
  const size_t padded_size = std::max<size_t>((size + 31) / 32, 1) * 32;
  for (size_t i = 0; i < stream_count_; ++i) {
    Stream& stream = streams_[i];
    // The true length in bits keeps a short chunk distinct from one that really ends in the
    // padding's zeros.
    stream.last_chunk_hash = Nh(&nh_key_[4 * i], chunk, padded_size) + 8 * size;
    stream.poly_sum =
        PolyStep(chunk_count_ == 0 ? 1 : stream.poly_sum, stream.poly_key, stream.last_chunk_hash);
  }
  ++chunk_count_;
}

Status Umac::Final(std::string_view nonce, ByteString& tag) {
  if (!pad_cipher_ || nonce.size() != kNonceSize) return error::kFailed;
  if (const size_t size = buffer_.size(); size > 0 || chunk_count_ == 0)
    HashChunk(buffer_.TakePadded(), size);

  // Section 3.3: the low bits of the nonce choose one of the pads that fit into a block.
  const size_t tag_size = 4 * stream_count_;
  Block128 pad;
  std::memcpy(pad.data(), nonce.data(), kNonceSize);
  // For a 4-byte tag, a last nonce byte of 7 gives part 3 and becomes 4, so the pad starts at byte
  // 12. Tags of 12 and 16 bytes have one pad, part 0.
  const uint8_t part = pad[kNonceSize - 1] % (pad.size() / tag_size);
  pad[kNonceSize - 1] ^= part;
  pad_cipher_->ProcessBlock(pad.data(), pad.data());

  tag.Resize(tag_size);
  for (size_t i = 0; i < stream_count_; ++i) {
    const Stream& stream = streams_[i];
    // A message of a single chunk skips the polynomial.
    const uint64_t value = chunk_count_ == 1 ? stream.last_chunk_hash : stream.poly_sum;
    uint64_t sum = 0;
    // Each product is below 2^52, so the four cannot overflow the sum.
    for (size_t j = 0; j < 4; ++j)
      sum += stream.inner_product_key[j] * (value >> (48 - 16 * j) & 0xFFFF);
    StoreBe(&tag[4 * i], static_cast<uint32_t>(sum % kPrime36) ^ stream.translation);
  }
  XorInto(tag.mutable_bytes(), &pad[part * tag_size]);
  chunk_count_ = 0;
  return Status::Ok();
}

}  // namespace vellumark
