#include "crypto/cipher/aes_xts.h"

#include <algorithm>

#include "crypto/xor.h"

namespace vellumark {
namespace {

constexpr size_t kBlockSize = Aes::kBlockSize;

void MultiplyTweak(Block128& tweak) {
  const auto low = LoadLe<uint64_t>(&tweak[0]), high = LoadLe<uint64_t>(&tweak[8]);
  StoreLe(&tweak[0], low << 1 ^ (high >> 63) * 0x87);
  StoreLe(&tweak[8], high << 1 | low >> 63);
}

void Increment(Block128& number) {
  for (uint8_t& byte : number) {
    if (++byte != 0) break;
  }
}

}  // namespace

Status AesXts::Init(std::string_view key, CipherDirection direction) {
  keys_.reset();
  const size_t half = key.size() / 2;
  if (key.size() % 2 != 0 || !Aes::IsKeyLength(half)) return error::kBadKeyLength;
  keys_ = Keys{Aes(key.substr(0, half)), Aes(key.substr(0, half), CipherDirection::kDecrypt),
               Aes(key.substr(half))};
  direction_ = direction;
  SetDataUnitNumber(0);
  return SetDataUnitLength(kDefaultDataUnitLength);
}

Status AesXts::SetDataUnitLength(int length) {
  if (length <= 0 || length % kBlockSize != 0) return error::kBadBlockSize;
  blocks_per_unit_ = length / kBlockSize;
  return Status::Ok();
}

void AesXts::SetDataUnitNumber(int64_t number) {
  Block128 wide;
  wide.fill(number < 0 ? 0xFF : 0);
  StoreLe(wide.data(), static_cast<uint64_t>(number));
  SetDataUnitNumber(wide);
}

void AesXts::SetDataUnitNumber(const Block128& number) {
  unit_number_ = number;
  if (keys_) ComputeTweak();
}

Status AesXts::EncryptDataUnit(MutableByteSpan data, int64_t number) {
  direction_ = CipherDirection::kEncrypt;
  SetDataUnitNumber(number);
  return Process(data, data.data(), true);
}

Status AesXts::DecryptDataUnit(MutableByteSpan data, int64_t number) {
  direction_ = CipherDirection::kDecrypt;
  SetDataUnitNumber(number);
  return Process(data, data.data(), true);
}

Status AesXts::Process(ByteSpan in, uint8_t* out, bool final) {
  if (!keys_) return error::kFailed;
  const size_t tail = in.size() % kBlockSize;
  if (tail != 0 && (!final || in.size() < kBlockSize)) return error::kIncompleteBlock;

  const size_t whole = tail == 0 ? in.size() : in.size() - tail - kBlockSize;
  for (size_t done = 0; done < whole; done += kBlockSize) {
    ProcessBlock(tweak_, &in[done], out + done);
    if (++block_in_unit_ < blocks_per_unit_) {
      MultiplyTweak(tweak_);
    } else {
      Increment(unit_number_);
      ComputeTweak();
    }
  }
  if (tail != 0) Steal(in.subspan(whole), out + whole);
  return Status::Ok();
}

void AesXts::ComputeTweak() {
  keys_->tweak.ProcessBlock(unit_number_.data(), tweak_.data());
  block_in_unit_ = 0;
}

void AesXts::ProcessBlock(const Block128& tweak, const uint8_t* in, uint8_t* out) const {
  Xor(in, tweak.data(), out, kBlockSize);
  (direction_ == CipherDirection::kEncrypt ? keys_->encrypt : keys_->decrypt)
      .ProcessBlock(out, out);
  Xor(out, tweak.data(), out, kBlockSize);
}

void AesXts::Steal(ByteSpan in, uint8_t* out) {
  Block128 first = tweak_, second = tweak_;
  MultiplyTweak(direction_ == CipherDirection::kEncrypt ? second : first);
  std::memmove(out, in.data(), in.size());
  ProcessBlock(first, out, out);
  std::swap_ranges(out + kBlockSize, out + in.size(), out);
  ProcessBlock(second, out, out);
}

}  // namespace vellumark
