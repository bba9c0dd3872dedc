/*
 * Derives a key from HMAC blocks numbered from 1, cut to the asked length: 32 bytes with SHA-1
 * take two blocks of 20 and drop the last 8.
 */
#include "crypto/hash/pbkdf2.h"

#include "crypto/hash/hmac.h"
#include "crypto/xor.h"

namespace vellumark::Pbkdf2 {
namespace {

constexpr size_t kMaxBlocks = 29;

ByteString ComputeBlock(Hmac& hmac, std::string_view salt, int iterations, uint32_t number) {
  uint8_t suffix[4];
  StoreBe(suffix, number);
  hmac.Update(salt);
  hmac.Update(AsText(suffix));
  ByteString link = hmac.Final();
  // Starts as the first link, so a single iteration needs no XOR; later links are folded in.
  ByteString block = link;
  for (int i = 1; i < iterations; ++i) {
    hmac.Update(link);
    link = hmac.Final();
    XorInto(block.mutable_bytes(), link.bytes().data());
  }
  return block;
}

}  // namespace

Status Derive(DigestAlgorithm algorithm, std::string_view password, std::string_view salt,
              int iterations, size_t length, ByteString& key) {
  const size_t digest_size = Digest::GetDigestSize(algorithm);
  if (digest_size == 0 || length > kMaxBlocks * digest_size) return error::kOutOfMemory;
  if (iterations < 1) return error::kOutOfRange;

  Hmac hmac(algorithm, password);
  WipedByteString blocks;
  // The last block can overshoot `length`, hence the room for one more digest.
  blocks.Reserve(length + digest_size);
  for (uint32_t number = 1; blocks.size() < length; ++number) {
    blocks.Append(ComputeBlock(hmac, salt, iterations, number));
  }
  key.Assign(blocks.view().substr(0, length));
  return Status::Ok();
}

}  // namespace vellumark::Pbkdf2
