/*
 * Adds padding to a block mode on encryption and takes it off on decryption. Padded counts the
 * bytes of a message over its calls and forwards them to the mode until the final one. There it
 * either completes the last block before the mode sees it, or checks the total length and cuts the
 * padding from the output. The count then starts again at zero for the next message.
 */
#include <algorithm>
#include <utility>

#include "crypto/bignum/constant_time.h"
#include "crypto/cipher/block_modes.h"
#include "crypto/random/random_source.h"

namespace vellumark {
namespace {

/// Whether `tail` ends in n bytes of value n, 1 <= n <= its size. Every byte is looked at, so the
/// time tells nothing of where the padding went wrong (Vaudenay's oracle).
bool IsPkcs7Padding(ByteSpan tail) {
  const uint64_t count = tail.back();
  // A count above the size makes the subtraction wrap and sets its top bit, so the range check
  // needs no branch.
  uint64_t faults = MaskIfZero(count) | ~MaskIfZero((tail.size() - count) >> 63);
  for (size_t i = 0; i < tail.size(); ++i) {
    // For 8 bytes and a count of 3, the distance from the end less 3 goes negative from i = 5 on,
    // so bytes 5 to 7 must equal 3.
    const uint64_t inside = ~MaskIfZero((tail.size() - 1 - i - count) >> 63);
    faults |= inside & ~MaskIfZero(tail[i] ^ count);
  }
  return faults == 0;
}

class Padded final : public CipherInterface {
 public:
  Padded(std::unique_ptr<CipherInterface> mode, size_t block_size, PaddingMode padding,
         CipherDirection direction)
      : mode_(std::move(mode)), block_size_(block_size), padding_(padding), direction_(direction) {}

  size_t Usable(size_t available) const override { return mode_->Usable(available); }

  std::unique_ptr<CipherInterface> Clone() const override {
    std::unique_ptr<CipherInterface> mode = mode_->Clone();
    if (!mode) return nullptr;
    auto copy = std::make_unique<Padded>(std::move(mode), block_size_, padding_, direction_);
    // A copy made in the middle of a message must count on from the same length.
    copy->length_ = length_;
    return copy;
  }

  Status Process(ByteSpan in, StringBase& out, bool final) override {
    length_ += in.size();
    if (!final) return mode_->Process(in, out, false);

    // Reset before the checks, so that a failed message leaves no count to the next.
    const uint64_t length = std::exchange(length_, 0);
    // With blocks of 8, a message of 13 bytes gets 3 of padding and one of 16 gets a whole block
    // of 8.
    if (direction_ == CipherDirection::kEncrypt)
      return Pad(in, block_size_ - length % block_size_, out);
    if (length % block_size_ != 0) return error::kIncompleteBlock;
    VM_TRY(mode_->Process(in, out, true));
    return Unpad(out, std::min<uint64_t>(length, out.size()));
  }

 private:
  bool EndsInCount() const { return padding_ != PaddingMode::kZeroPadding; }

  Status Pad(ByteSpan in, size_t count, StringBase& out) {
    if (EndsInCount() && count > UINT8_MAX) return error::kBadPadding;
    const size_t whole = Usable(in.size());
    // The part beyond Usable is joined with the padding, to go to the mode in one final call.
    WipedByteString last = AsText(in.subspan(whole));
    const bool pkcs7 = padding_ == PaddingMode::kPkcs7 || padding_ == PaddingMode::kPkcs7Lenient;
    last.AppendRepeated(count, pkcs7 ? static_cast<char>(count) : '\0');
    const MutableByteSpan padding = last.mutable_bytes().last(count);
    if (padding_ == PaddingMode::kIso10126) VM_TRY(RandomSource::Shared().Fill(padding));
    // Must follow the random fill, which would overwrite the count.
    if (EndsInCount()) padding.back() = static_cast<uint8_t>(count);

    VM_TRY(mode_->Process(in.first(whole), out, false));
    return mode_->Process(last.bytes(), out, true);
  }

  /// Only the last `own` bytes of `out` are of this message.
  Status Unpad(StringBase& out, size_t own) const {
    // RFC 5652 section 6.3: even an empty message has a block of padding.
    if (own == 0) return padding_ == PaddingMode::kPkcs7 ? error::kBadPadding : Status::Ok();
    // Zero padding has no count, so its loop also takes zeros that ended the message itself, but
    // stops after `own` bytes.
    size_t count = 0;
    if (padding_ == PaddingMode::kPkcs7) {
      count = out.bytes().back();
      if (!IsPkcs7Padding(out.bytes().last(std::min(block_size_, own)))) return error::kBadPadding;
    } else if (EndsInCount()) {
      // ISO 10126 fills with random bytes, and the lenient form is for what readers take.
      count = out.bytes().back();
      if (count > std::min(block_size_, own)) return error::kBadPadding;
    } else {
      while (count < own && out[out.size() - 1 - count] == '\0') ++count;
    }
    out.Resize(out.size() - count);
    return Status::Ok();
  }

  std::unique_ptr<CipherInterface> mode_;
  size_t block_size_;
  PaddingMode padding_;
  CipherDirection direction_;
  uint64_t length_ = 0;
};

}  // namespace

std::unique_ptr<CipherInterface> AddPadding(std::unique_ptr<CipherInterface> mode,
                                            size_t block_size, PaddingMode padding,
                                            CipherDirection direction) {
  return std::make_unique<Padded>(std::move(mode), block_size, padding, direction);
}

}  // namespace vellumark
