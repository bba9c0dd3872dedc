/*
 * Stretches a seed from the system's generator into random bytes with a hash function. Instantiate
 * and Reseed both go through Seed, which derives V and C and sets the counter to 1. Generate
 * hashes a running copy of V for its output and then moves V on. A counter of 0 means that there
 * is no seed yet, and Reseed and Generate then refuse to run.
 */
#include "crypto/random/hash_drbg.h"

#include <algorithm>

#include "platform/entropy.h"

namespace vellumark {
namespace {

constexpr uint64_t kReseedInterval = uint64_t{1} << 48;

/// Big-endian, modulo the size of `sum`.
void AddInto(StringBase& sum, std::string_view addend) {
  // At most 255 + 255 + 1 = 511, so a byte passes on no more than 1: 00 FF plus 01 gives 01 00.
  // The carry out of the first byte is dropped.
  unsigned carry = 0;
  for (size_t i = 1; i <= sum.size(); ++i) {
    carry +=
        ByteAt(sum, sum.size() - i) + (i <= addend.size() ? ByteAt(addend, addend.size() - i) : 0);
    sum[sum.size() - i] = static_cast<char>(carry);
    carry >>= 8;
  }
}

}  // namespace

Status HashDrbg::Instantiate(DigestAlgorithm algorithm, std::string_view nonce,
                             std::string_view personalization, size_t security_bits,
                             bool prediction_resistance) {
  algorithm_ = algorithm;
  entropy_length_ = (security_bits + 7) / 8;
  prediction_resistance_ = prediction_resistance;
  reseed_counter_ = 0;
  return Seed({}, Concat(nonce, personalization));
}

Status HashDrbg::Reseed(std::string_view additional) {
  if (reseed_counter_ == 0) return error::kFailed;
  return Seed(Concat('\1', v_), additional);
}

Status HashDrbg::Generate(MutableByteSpan out, std::string_view additional) {
  if (reseed_counter_ == 0) return error::kFailed;
  if (out.size() > kMaxRequest) return error::kOutOfRange;
  if (out.empty()) return Status::Ok();
  if (prediction_resistance_ || reseed_counter_ > kReseedInterval) VM_TRY(Reseed(additional));
  if (!additional.empty()) AddInto(v_, Digest::Hash(algorithm_, {"\2", v_, additional}));

  // `data` is a copy, so V is still unchanged for the update below. With SHA-256, 80 bytes take
  // three blocks: 32, 32 and 16 bytes.
  for (WipedByteString data = v_; !out.empty(); AddInto(data, "\1")) {
    const ByteString block = Digest::Hash(algorithm_, data);
    const size_t taken = std::min(block.size(), out.size());
    std::memcpy(out.data(), block.data(), taken);
    out = out.subspan(taken);
  }

  uint8_t counter[4];
  StoreBe(counter, static_cast<uint32_t>(reseed_counter_++));
  // The hash has to see V before C is added to it.
  AddInto(v_, Digest::Hash(algorithm_, {"\3", v_}));
  AddInto(v_, c_);
  AddInto(v_, AsText(counter));
  return Status::Ok();
}

Status HashDrbg::Seed(std::string_view prefix, std::string_view suffix) {
  WipedByteString material;
  material.Reserve(prefix.size() + entropy_length_ + suffix.size());
  material.Append(prefix);
  if (!platform::GetEntropy(material.Extend(entropy_length_))) return error::kFailed;
  material.Append(suffix);
  // V comes first, since C is a hash of the new V.
  HashDf(material, v_);
  HashDf(Concat('\0', v_), c_);
  reseed_counter_ = 1;
  return Status::Ok();
}

void HashDrbg::HashDf(std::string_view input, StringBase& out) const {
  const bool wide =
      algorithm_ == DigestAlgorithm::kSha384 || algorithm_ == DigestAlgorithm::kSha512;
  const uint32_t seed_bits = wide ? 888 : 440;
  uint8_t header[5] = {1};
  StoreBe(header + 1, seed_bits);
  // Emptied before `input` is read, so the two must not share memory. SHA-256 then fills 55 bytes
  // (440 bits) in two rounds, SHA-384 fills 111 in three.
  out.Resize(0);
  for (; out.size() < seed_bits / 8; ++header[0])
    out.Append(Digest::Hash(algorithm_, {AsText(header), input}));
  out.Resize(seed_bits / 8);
}

}  // namespace vellumark
