/*
 * Computes BLAKE2b digests of a chosen length, keyed or not, over data that may arrive in pieces.
 * Update gathers bytes in a block buffer and compresses it into the state when more data follows.
 * Final compresses what remains, returns the digest and starts afresh with the same key and
 * length. SetKey starts afresh too, so it belongs before the first Update.
 */
#include "crypto/hash/blake2b.h"

#include <algorithm>

#include "crypto/errors.h"
#include "crypto/hash/sha.h"

namespace vellumark {
namespace {

constexpr auto kIv = Sha512Function::kInitial;

constexpr uint8_t kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

}  // namespace

Blake2b::Blake2b(size_t size) : size_(size) { Start(); }

Status Blake2b::SetKey(std::string_view key) {
  if (key.size() > kMaxKeySize) return error::kBadKeyLength;
  // The zeros also clear what a longer earlier key left behind.
  std::fill(std::copy(key.begin(), key.end(), key_.begin()), key_.end(), 0);
  key_size_ = key.size();
  Start();
  return Status::Ok();
}

void Blake2b::Start() {
  // The parameter block's first word: digest length, key length, fanout 1 and depth 1.
  constexpr uint64_t kSequentialMode = 0x01010000;
  state_ = kIv;
  // A 64-byte digest without a key gives 0x01010040 here, and with a 32-byte key 0x01012040.
  state_[0] ^= kSequentialMode | key_size_ << 8 | size_;
  length_ = 0;
  filled_ = 0;
  if (key_size_ > 0) {
    std::copy(key_.begin(), key_.end(), block_.begin());
    std::fill(block_.begin() + key_.size(), block_.end(), 0);
    // The padded key counts as a full block of input. It is compressed once data follows, or by
    // Final as the last block if none does.
    filled_ = block_.size();
  }
}

void Blake2b::Update(std::string_view data) {
  while (!data.empty()) {
    // A full block waits until more follows, since the last one is compressed differently.
    if (filled_ == block_.size()) Compress(false);
    const size_t taken = std::min(block_.size() - filled_, data.size());
    std::memcpy(&block_[filled_], data.data(), taken);
    filled_ += taken;
    data.remove_prefix(taken);
  }
}

ByteString Blake2b::Final() {
  std::fill(block_.begin() + filled_, block_.end(), 0);
  Compress(true);
  for (size_t i = 0; i < state_.size(); ++i) StoreLe(&block_[8 * i], state_[i]);
  // The digest has to be taken before Start, which writes a key over the same buffer.
  ByteString digest = AsText(block_).substr(0, size_);
  Start();
  return digest;
}

void Blake2b::Compress(bool last) {
  // Counts the real bytes without the padding: an unkeyed message of 200 bytes gives 128, then
  // 200.
  length_ += filled_;
  filled_ = 0;
  uint64_t v[16];
  std::copy(state_.begin(), state_.end(), v);
  std::copy(kIv.begin(), kIv.end(), v + 8);
  v[12] ^= length_;
  if (last) v[14] = ~v[14];

  for (size_t round = 0; round < 12; ++round) {
    const auto word = [&](size_t i) {
      // Rounds 10 and 11 use the first two rows again.
      return LoadLe<uint64_t>(&block_[8 * kSigma[round % 10][i]]);
    };
    Round([&](size_t a, size_t b, size_t c, size_t d, size_t step) {
      v[a] += v[b] + word(2 * step), v[d] = std::rotr(v[d] ^ v[a], 32);
      v[c] += v[d], v[b] = std::rotr(v[b] ^ v[c], 24);
      v[a] += v[b] + word(2 * step + 1), v[d] = std::rotr(v[d] ^ v[a], 16);
      v[c] += v[d], v[b] = std::rotr(v[b] ^ v[c], 63);
    });
  }
  for (size_t i = 0; i < 8; ++i) state_[i] ^= v[i] ^ v[i + 8];
}

}  // namespace vellumark
