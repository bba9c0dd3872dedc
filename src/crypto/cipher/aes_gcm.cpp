/*
 * Encrypts or decrypts one AES-GCM message at a time and computes its tag. The constructor
 * encrypts the zero block for the hash key; Restart then derives the starting counter from the IV,
 * sets one keystream block aside as the tag's mask and hashes the associated data. Process applies
 * the keystream and hashes the ciphertext, whichever the direction. Finish adds the lengths and
 * the mask and clears the hash, so another message needs Restart first.
 */
#include "crypto/cipher/aes_gcm.h"

#include "crypto/xor.h"
#include "platform/cpu_features.h"

namespace vellumark {
namespace {

using aes::FieldElement;

constexpr size_t kPlainIvSize = 12;
/// Beyond this the counter would come round to the block that masks the tag.
constexpr uint64_t kMaxDataLength = ((uint64_t{1} << 32) - 2) * 16;

constexpr FieldElement operator^(FieldElement a, FieldElement b) {
  return {a.low ^ b.low, a.high ^ b.high};
}

FieldElement LoadElement(const uint8_t* block) {
  return {LoadBe<uint64_t>(block + 8), LoadBe<uint64_t>(block)};
}

/// Multiplies by x^bits. GCM keeps the lowest term in the highest bit.
constexpr FieldElement ShiftDown(FieldElement a, int bits) {
  // The bits that fall off stand for x^128 and above, which come back as 1 + x + x^2 + x^7, hence
  // the four terms. A low half of 1 shifted by one bit puts 0xE1 into the top byte. `bits` must
  // not be 0, which would shift by 64.
  const uint64_t lost = a.low << (64 - bits);
  return {a.low >> bits | a.high << (64 - bits),
          a.high >> bits ^ lost ^ lost >> 1 ^ lost >> 2 ^ lost >> 7};
}

}  // namespace

Ghash::Ghash(const Block128& key)
    : hardware_(platform::GetCpuFeatures().carryless_multiply),
      wide_(hardware_ && platform::GetCpuFeatures().wide_aes) {
  const FieldElement h = LoadElement(key.data());
  if (hardware_) {
    // The kernels take the bits in the opposite order, so this shift up multiplies the key by x,
    // folding the bit lost at the top back in. It makes up for the factor that their product and
    // reduction leave.
    const uint64_t carry = h.high >> 63;
    state_ = table_[0] = {h.low << 1 ^ carry,
                          (h.high << 1 | h.low >> 63) ^ carry * aes::kPolyvalModulus};
    // Absorbing a zero block multiplies the state by table_[0], so table_[i] becomes power i + 1.
    // The state must be cleared afterwards, or the first message would start from the highest
    // power.
    for (size_t i = 1; i < aes::kLanes; ++i) {
      Absorb(Block128().data(), 1);
      table_[i] = state_;
    }
    state_ = {};
    return;
  }
  table_[8] = h;
  for (size_t i = 4; i > 0; i /= 2) table_[i] = ShiftDown(table_[2 * i], 1);
  // Entry 8 is the key; 4, 2 and 1 are the key times x, x^2 and x^3. Entry 11 is the sum of
  // entries 8 and 3, both made by then.
  for (size_t i = 3; i < 16; ++i) {
    const size_t top = std::bit_floor(i);
    table_[i] = table_[top] ^ table_[i - top];
  }
}

void Ghash::Update(ByteSpan data) {
  buffer_.Feed(data, [this](const uint8_t* blocks, size_t count) { Absorb(blocks, count); });
}

void Ghash::Pad() {
  if (buffer_.size() > 0) Absorb(buffer_.TakePadded(), 1);
}

Block128 Ghash::Final(uint64_t first_length, uint64_t second_length) {
  Pad();
  Block128 block;
  StoreBe(&block[0], first_length * 8);
  StoreBe(&block[8], second_length * 8);
  Absorb(block.data(), 1);
  StoreBe(&block[0], state_.high);
  StoreBe(&block[8], state_.low);
  state_ = {};
  return block;
}

void Ghash::Reset() {
  state_ = {};
  buffer_.TakePadded();
}

void Ghash::Absorb(const uint8_t* blocks, size_t count) {
  if constexpr (platform::kHasCpuKernels) {
    if (wide_) return aes::GhashWide(state_, table_.data(), blocks, count);
    if (hardware_) return aes::GhashHardware(state_, table_.data(), blocks, count);
  }
  for (; count > 0; --count, blocks += 16) {
    // Horner's rule, four bits a step. The highest terms sit in the lowest bits, so the low half
    // goes first.
    const FieldElement factor = state_ ^ LoadElement(blocks);
    FieldElement product;
    for (const uint64_t half : {factor.low, factor.high}) {
      for (int bit = 0; bit < 64; bit += 4)
        product = ShiftDown(product, 4) ^ table_[half >> bit & 15];
    }
    state_ = product;
  }
}

void AesGcm::Counter::Generate(uint8_t* out, size_t count) {
  const std::array<uint8_t, 16> first = block;
  uint32_t number = LoadBe<uint32_t>(&first[kPlainIvSize]);
#pragma GCC unroll 4
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(out + 16 * i, first.data(), 16);
    StoreBe(out + 16 * i + kPlainIvSize, number++);
  }
  StoreBe(&block[kPlainIvSize], number);
  aes.ProcessBlocks(out, out, count);
}

void AesGcm::Counter::XorBlocks(const uint8_t* in, uint8_t* out, size_t count) {
  const size_t done = aes.CounterXorBlocks(block, in, out, count);
  if (done < count) Keystream::XorBlocks(in + 16 * done, out + 16 * done, count - done);
}

// The counter starts as the zero block, whose encryption is the hash key.
AesGcm::AesGcm(std::string_view key, std::string_view iv, std::string_view aad,
               CipherDirection direction)
    : direction_(direction), counter_(key), ghash_(NextKeystreamBlock()) {
  Restart(iv, aad, direction);
}

void AesGcm::Restart(std::string_view iv, std::string_view aad, CipherDirection direction) {
  direction_ = direction;
  counter_.Restart();
  ghash_.Reset();
  aad_length_ = aad.size();
  data_length_ = 0;
  if (iv.size() == kPlainIvSize) {
    std::memcpy(counter_.block.data(), iv.data(), kPlainIvSize);
    StoreBe(&counter_.block[kPlainIvSize], uint32_t{1});
  } else {
    ghash_.Update(AsBytes(iv));
    counter_.block = ghash_.Final(0, iv.size());
  }
  // The mask uses up the first counter value, so it must be taken before any data is processed.
  tag_mask_ = NextKeystreamBlock();
  ghash_.Update(AsBytes(aad));
  ghash_.Pad();
}

Block128 AesGcm::NextKeystreamBlock() {
  Block128 block;
  counter_.Generate(block.data(), 1);
  return block;
}

Status AesGcm::Process(ByteSpan in, StringBase& out, bool /*final*/) {
  const bool encrypt = direction_ == CipherDirection::kEncrypt;
  // data_length_ stays within the limit, so the subtraction cannot wrap. A refused piece leaves
  // output, counter and hash untouched.
  if (in.size() > kMaxDataLength - data_length_)
    return encrypt ? error::kMessageTooLongForGcm : error::kGcmCounterSpent;
  uint8_t* to = out.Extend(in.size()).data();
  data_length_ += in.size();
  for (size_t done = 0; done < in.size(); done += kCipherBatchSize) {
    const ByteSpan batch = in.subspan(done, std::min(in.size() - done, kCipherBatchSize));
    counter_.Apply(batch, to + done);
    ghash_.Update(encrypt ? ByteSpan(to + done, batch.size()) : batch);
  }
  return Status::Ok();
}

Block128 AesGcm::Finish() {
  Block128 tag = ghash_.Final(aad_length_, data_length_);
  XorInto(tag, tag_mask_.data());
  return tag;
}

}  // namespace vellumark
