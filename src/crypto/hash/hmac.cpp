/*
 * Hashes the padded key into two saved states, inner and outer, and starts each message from a
 * copy of the inner one.
 */
#include "crypto/hash/hmac.h"

namespace vellumark {

void Hmac::Init(DigestAlgorithm algorithm, std::string_view key) {
  inner_.Init(algorithm);
  outer_.Init(algorithm);
  const size_t block_size = inner_.block_size();
  WipedByteString pad;
  pad.Reserve(block_size);
  if (key.size() > block_size) {
    pad.Assign(inner_.Compute(key));
  } else {
    pad.Assign(key);
  }
  pad.Resize(block_size);

  for (uint8_t& byte : pad.mutable_bytes()) byte ^= 0x36;
  inner_.Update(pad);
  // Turns the inner pad into the outer one in place: the second 0x36 cancels the first.
  for (uint8_t& byte : pad.mutable_bytes()) byte ^= 0x36 ^ 0x5C;
  outer_.Update(pad);
  Reset();
}

ByteString Hmac::Final() {
  ByteString value = running_.Final();
  running_ = outer_;
  running_.Update(value);
  value = running_.Final();
  Reset();
  return value;
}

}  // namespace vellumark
