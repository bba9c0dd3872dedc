/*
 * Derives the keys of encrypted archive entries from a password and runs AES over their data, in
 * counter mode both ways and in CBC mode for decryption. The key class remembers its last inputs,
 * so entries sharing password, salt and key length pay for the derivation once. Both cipher
 * classes carry state from call to call, the counter in one and the previous ciphertext block in
 * the other, so data must be passed in its original order.
 */
#include "family/archive/archive_aes.h"

#include <algorithm>
#include <cstring>

#include "crypto/cipher/aes.h"
#include "crypto/errors.h"
#include "crypto/hash/pbkdf2.h"
#include "crypto/random/random_source.h"

namespace vellumark {

namespace {

constexpr int kIterations = 1000;

}  // namespace

// A key length of 0 also marks the remembered inputs as void, so the next `Derive` computes
// afresh.
void ArchiveAesKeys::Reset() {
  encryption_key_.Clear();
  authentication_key_.Clear();
  password_verifier_ = 0;
  key_length_ = 0;
  salt_.Clear();
  password_.Clear();
}

Status ArchiveAesKeys::Derive(std::string_view password, std::string_view salt, int key_length) {
  // The test for 0 keeps a fresh object from matching a request with empty password, empty salt
  // and length 0, which must fail below.
  if (key_length == key_length_ && password == password_.view() && salt == salt_.view() &&
      key_length_ != 0) {
    return Status::Ok();
  }
  if (key_length < 1) return error::kBadKeyLength;
  const auto length = static_cast<size_t>(key_length);
  ByteString material;
  // One output is cut into three: for a key length of 32 it has 66 bytes, 0 to 31 for encryption,
  // 32 to 63 for authentication, 64 and 65 for the verifier. Members change only after this
  // succeeds, so a failure leaves the former keys and their inputs matching.
  VM_TRY(Pbkdf2::Derive(DigestAlgorithm::kSha1, password, salt, kIterations, 2 * length + 2,
                        material));
  encryption_key_.Assign(material.view().substr(0, length));
  authentication_key_.Assign(material.view().substr(length, length));
  password_verifier_ = static_cast<uint16_t>(static_cast<uint8_t>(material[2 * length]) |
                                             static_cast<uint8_t>(material[2 * length + 1]) << 8);
  password_.Assign(password);
  salt_.Assign(salt);
  key_length_ = key_length;
  return Status::Ok();
}

Status ArchiveAesKeys::DeriveWithNewSalt(std::string_view password, int salt_length,
                                         int key_length) {
  ByteString salt;
  // A negative length counts as 0 and gives an empty salt.
  salt.Resize(static_cast<size_t>(std::max(salt_length, 0)));
  VM_TRY(RandomSource::Shared().Fill(salt.mutable_bytes()));
  return Derive(password, salt, key_length);
}

Status ArchiveAesCtr::NextKeystreamBlock(std::array<uint8_t, 16>& out) {
  if (!Aes::IsKeyLength(key_.size())) return error::kBadKeyLength;
  const Aes aes(key_);
  aes.ProcessBlock(counter_.data(), out.data());
  IncrementCounter();
  return Status::Ok();
}

// Bytes FF FF 00 become 00 00 01: a byte that wraps to 0 passes the carry on, and the first that
// does not ends it.
void ArchiveAesCtr::IncrementCounter() {
  for (uint8_t& byte : counter_) {
    if (++byte != 0) break;
  }
}

// Each call starts on a new counter block. With 20 bytes, two blocks are used and the last 12 key
// stream bytes are dropped, so data split over several calls must be split at multiples of 16.
Status ArchiveAesCtr::Crypt(std::span<uint8_t> data) {
  if (data.empty()) return Status::Ok();
  if (!Aes::IsKeyLength(key_.size())) return error::kBadKeyLength;
  // One key schedule for the whole run, in place of one a block.
  const Aes aes(key_);
  std::array<uint8_t, 16> stream{};
  for (size_t at = 0; at < data.size(); at += 16) {
    aes.ProcessBlock(counter_.data(), stream.data());
    IncrementCounter();
    const size_t count = std::min<size_t>(16, data.size() - at);
    for (size_t i = 0; i < count; ++i) data[at + i] ^= stream[i];
  }
  return Status::Ok();
}

void ArchiveAesCbc::Init(std::string_view key, std::string_view iv) {
  key_.Assign(key);
  // Zeroed first, so an IV shorter than 16 bytes is filled up with zeros; a longer one is cut.
  chain_ = {};
  std::memcpy(chain_.data(), iv.data(), std::min<size_t>(iv.size(), chain_.size()));
}

Status ArchiveAesCbc::DecryptBlock(std::span<uint8_t, 16> block, int& count) {
  if (!Aes::IsKeyLength(key_.size())) return error::kBadKeyLength;
  // Decryption overwrites `block`, yet its ciphertext is still needed as the chain value for the
  // next block.
  std::array<uint8_t, 16> cipher_text{};
  std::copy(block.begin(), block.end(), cipher_text.begin());
  const Aes aes(key_, CipherDirection::kDecrypt);
  aes.ProcessBlock(cipher_text.data(), block.data());
  for (size_t i = 0; i < 16; ++i) block[i] ^= chain_[i];
  chain_ = cipher_text;
  // A last byte that is no padding length (above 16, or negative as a signed byte) leaves the
  // block whole, so that the count never leaves 0 to 16.
  const int padding = static_cast<int8_t>(block[15]);
  // A last byte of 5 gives 11 data bytes, 0 gives 16 and 16 gives none.
  count = padding >= 0 && padding <= 16 ? 16 - padding : 16;
  return Status::Ok();
}

// The count is not used, so any padding stays in `out`.
Status ArchiveAesCbc::DecryptBlocks(std::string_view in, ByteString& out) {
  out.Clear();
  for (size_t at = 0; at + 16 <= in.size(); at += 16) {
    std::array<uint8_t, 16> block{};
    std::memcpy(block.data(), in.data() + at, 16);
    int count = 0;
    VM_TRY(DecryptBlock(block, count));
    out.Append({reinterpret_cast<const char*>(block.data()), block.size()});
  }
  return Status::Ok();
}

Status ArchiveAesCbc::DecryptToString(std::string_view in, ByteString& out) {
  out.Clear();
  std::array<uint8_t, 16> block{};
  for (size_t at = 0; at < in.size(); at += 16) {
    const size_t piece = std::min<size_t>(16, in.size() - at);
    std::memcpy(block.data(), in.data() + at, piece);
    int count = 0;
    VM_TRY(DecryptBlock(block, count));
    // Only the final block is checked for padding: 32 bytes whose decrypted last byte is 4 give 16
    // + 12 = 28.
    const bool last = at + 16 >= in.size();
    const auto* bytes = reinterpret_cast<const char*>(block.data());
    if (!last) {
      out.Append({bytes, 16});
    } else {
      const int padding = block[15];
      if (padding <= 16) out.Append({bytes, static_cast<size_t>(16 - padding)});
    }
  }
  return Status::Ok();
}

}  // namespace vellumark
