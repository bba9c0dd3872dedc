/*
 * Encrypts or decrypts one AES-OCB message and computes its tag in the same pass. The constructor
 * derives the masks from the encrypted zero block, then the starting offset from the nonce, and
 * hashes the associated data. Process masks each block with a changing offset and sums the
 * plaintext into a checksum, which Finish encrypts and joins with the associated data's hash.
 */
#include "crypto/cipher/aes_ocb.h"

#include <algorithm>

#include "crypto/xor.h"

namespace vellumark {
namespace {

Block128 operator^(Block128 a, const Block128& b) {
  XorInto(a, b.data());
  return a;
}

Block128 Double(const Block128& block) {
  const auto high = LoadBe<uint64_t>(&block[0]), low = LoadBe<uint64_t>(&block[8]);
  Block128 doubled;
  StoreBe(&doubled[0], high << 1 | low >> 63);
  StoreBe(&doubled[8], low << 1 ^ (high >> 63) * 0x87);
  return doubled;
}

/// Up to 16 bytes; fewer are followed by a one bit and zeros.
Block128 PadBlock(ByteSpan bytes) {
  Block128 block;
  std::copy(bytes.begin(), bytes.end(), block.begin());
  if (bytes.size() < block.size()) block[bytes.size()] = 0x80;
  return block;
}

}  // namespace

AesOcb::AesOcb(std::string_view key, std::string_view nonce, std::string_view aad,
               size_t tag_length, CipherDirection direction)
    : direction_(direction),
      forward_(key),
      data_cipher_(key, direction),
      l_star_(Encipher({})),
      l_dollar_(Double(l_star_)),
      l_table_{Double(l_dollar_)} {
  StartOffset(nonce, tag_length);
  HashAad(AsBytes(aad));
}

Block128 AesOcb::Encipher(const Block128& block) const {
  Block128 result;
  forward_.ProcessBlock(block.data(), result.data());
  return result;
}

const Block128& AesOcb::OffsetStep(uint64_t number) {
  // The index is the count of trailing zero bits: blocks 1, 2, 3 and 4 take entries 0, 1, 0 and 2.
  // The number must not be 0. The returned reference holds only until the table next grows.
  const size_t index = std::countr_zero(number);
  while (l_table_.size() <= index) l_table_.push_back(Double(l_table_.back()));
  return l_table_[index];
}

void AesOcb::StartOffset(std::string_view nonce, size_t tag_length) {
  Block128 block;
  // A 16-byte tag gives 256, which the byte cuts to 0. A 15-byte nonce puts its marker bit into
  // this same byte, hence the OR below.
  block[0] = static_cast<uint8_t>(16 * tag_length);
  block[kMaxNonceSize - nonce.size()] |= 1;
  std::copy(nonce.begin(), nonce.end(), block.end() - nonce.size());
  const size_t bottom = block[15] & 0x3F;
  block[15] &= 0xC0;

  WipedArray<uint8_t, 24> stretch;
  forward_.ProcessBlock(block.data(), stretch.data());
  for (size_t i = 0; i < 8; ++i) stretch[16 + i] = stretch[i] ^ stretch[i + 1];
  for (size_t i = 0; i < 16; ++i) {
    // Takes 128 bits from bit `bottom` on. At 19, each byte comes from the pair at stretch[2 + i],
    // shifted down by 5; at 63, the most, the last pair ends at byte 23, the end of the stretch.
    offset_[i] =
        static_cast<uint8_t>(LoadBe<uint16_t>(&stretch[bottom / 8 + i]) >> (8 - bottom % 8));
  }
}

void AesOcb::HashAad(ByteSpan aad) {
  Block128 offset;
  for (uint64_t number = 1; !aad.empty(); ++number) {
    const size_t size = std::min<size_t>(aad.size(), 16);
    offset = offset ^ (size == 16 ? OffsetStep(number) : l_star_);
    aad_sum_ = aad_sum_ ^ Encipher(PadBlock(aad.first(size)) ^ offset);
    aad = aad.subspan(size);
  }
}

Status AesOcb::Process(ByteSpan in, StringBase& out, bool /*final*/) {
  const bool encrypt = direction_ == CipherDirection::kEncrypt;
  MutableByteSpan to = out.Extend(in.size());
  for (; in.size() >= 16; in = in.subspan(16), to = to.subspan(16)) {
    XorInto(offset_, OffsetStep(++block_count_).data());
    Xor(in.data(), offset_.data(), to.data(), 16);
    data_cipher_.ProcessBlock(to.data(), to.data());
    XorInto(to.first(16), offset_.data());
    XorInto(checksum_, encrypt ? in.data() : to.data());
  }
  // A tail of 1 to 15 bytes is XORed with the encrypted offset. It must end the message, because
  // l_star_ is now part of the offset that Finish uses.
  if (!in.empty()) {
    offset_ = offset_ ^ l_star_;
    Xor(in.data(), Encipher(offset_).data(), to.data(), in.size());
    checksum_ = checksum_ ^ PadBlock(encrypt ? in : ByteSpan(to));
  }
  return Status::Ok();
}

Block128 AesOcb::Finish() { return Encipher(checksum_ ^ offset_ ^ l_dollar_) ^ aad_sum_; }

}  // namespace vellumark
