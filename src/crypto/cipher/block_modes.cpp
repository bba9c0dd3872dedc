#include "crypto/cipher/block_modes.h"

#include <algorithm>

#include "crypto/xor.h"

namespace vellumark {
namespace {

/// A block cipher and the register that links its blocks. A keyed block cipher never changes, so
/// the copies of a mode share it.
struct Chain {
  size_t block_size() const { return block.size(); }
  uint8_t* data() { return block.mutable_bytes().data(); }

  std::shared_ptr<const BlockCipher> cipher;
  WipedByteString block;
  bool encrypt;
};

void CbcDecrypt(Chain& chain, ByteSpan in, uint8_t* out) {
  const size_t block_size = chain.block_size();
  const size_t batch_size = std::max<size_t>(kCipherBatchSize / block_size, 1) * block_size;
  for (size_t done = 0; done < in.size(); done += batch_size) {
    const ByteSpan batch = in.subspan(done, std::min(in.size() - done, batch_size));
    const MutableByteSpan plain(out + done, batch.size());
    chain.cipher->ProcessBlocks(batch.data(), plain.data(), batch.size() / block_size);
    XorInto(plain.first(block_size), chain.data());
    XorInto(plain.subspan(block_size), batch.data());
    std::memcpy(chain.data(), batch.last(block_size).data(), block_size);
  }
}

/// `in` is whole blocks.
void AppendCbc(Chain& chain, ByteSpan in, StringBase& out) {
  uint8_t* to = out.Extend(in.size()).data();
  if (!chain.encrypt) return CbcDecrypt(chain, in, to);
  chain.cipher->CbcEncrypt(chain.data(), in.data(), to, in.size() / chain.block_size());
}

/// ECB and CBC.
class WholeBlocks final : public CipherInterface {
 public:
  WholeBlocks(Chain chain, bool chained) : chain_(std::move(chain)), chained_(chained) {}

  size_t Usable(size_t available) const override {
    return available - available % chain_.block_size();
  }

  Status Process(ByteSpan in, StringBase& out, bool /*final*/) override {
    if (Usable(in.size()) != in.size()) return error::kIncompleteBlock;
    if (chained_) {
      AppendCbc(chain_, in, out);
    } else {
      chain_.cipher->ProcessBlocks(in.data(), out.Extend(in.size()).data(),
                                   in.size() / chain_.block_size());
    }
    return Status::Ok();
  }

  std::unique_ptr<CipherInterface> Clone() const override {
    return std::make_unique<WholeBlocks>(*this);
  }

 private:
  Chain chain_;
  bool chained_;
};

/// CBC-CS3 of the addendum to NIST SP 800-38A.
class CiphertextStealing final : public CipherInterface {
 public:
  explicit CiphertextStealing(Chain chain) : chain_(std::move(chain)) {}

  Status Process(ByteSpan in, StringBase& out, bool final) override {
    const size_t size = chain_.block_size();
    pending_.Append(AsText(in));
    if (pending_.size() <= size) return final ? error::kTooShortForStealing : Status::Ok();

    const size_t ordinary = ((pending_.size() - 1) / size - 1) * size;
    AppendCbc(chain_, pending_.bytes().first(ordinary), out);
    pending_.RemoveFirst(ordinary);
    if (final) ProcessLastTwoBlocks(out);
    return Status::Ok();
  }

  std::unique_ptr<CipherInterface> Clone() const override {
    return std::make_unique<CiphertextStealing>(*this);
  }

 private:
  void ProcessLastTwoBlocks(StringBase& out) {
    const size_t size = chain_.block_size();
    const size_t tail = pending_.size() - size;
    pending_.Resize(2 * size);
    uint8_t* blocks = pending_.mutable_bytes().data();
    if (!chain_.encrypt) {
      // The last plaintext block ended in zeros, so the stolen bytes show through it.
      WipedByteString last(size, '\0');
      chain_.cipher->ProcessBlock(blocks, last.mutable_bytes().data());
      std::copy(last.begin() + tail, last.end(), blocks + size + tail);
      std::swap_ranges(blocks, blocks + size, blocks + size);
    }
    AppendCbc(chain_, pending_.bytes(), out);
    if (chain_.encrypt) std::swap_ranges(out.end() - size, out.end(), out.end() - 2 * size);
    out.Resize(out.size() - (size - tail));
    pending_.Clear();
  }

  Chain chain_;
  WipedByteString pending_;
};

/// OFB and CFB, feeding back segments of one byte or of one block.
class Feedback final : public CipherInterface {
 public:
  Feedback(Chain chain, bool of_ciphertext, size_t segment_size)
      : chain_(std::move(chain)),
        of_ciphertext_(of_ciphertext),
        segment_size_(segment_size),
        stream_(chain_.block_size(), '\0') {}

  Status Process(ByteSpan in, StringBase& out, bool /*final*/) override {
    uint8_t* to = out.Extend(in.size()).data();
    uint8_t* stream = stream_.mutable_bytes().data();
    const size_t kept = chain_.block_size() - segment_size_;
    while (!in.empty()) {
      if (position_ == 0) {
        chain_.cipher->ProcessBlock(chain_.data(), stream);
        std::memmove(chain_.data(), chain_.data() + segment_size_, kept);
      }
      const size_t size = std::min(in.size(), segment_size_ - position_);
      Xor(in.data(), stream + position_, to, size);
      const uint8_t* ciphertext = chain_.encrypt ? to : in.data();
      std::memcpy(chain_.data() + kept + position_,
                  of_ciphertext_ ? ciphertext : stream + position_, size);
      position_ = (position_ + size) % segment_size_;
      in = in.subspan(size);
      to += size;
    }
    return Status::Ok();
  }

  std::unique_ptr<CipherInterface> Clone() const override {
    return std::make_unique<Feedback>(*this);
  }

 private:
  Chain chain_;
  bool of_ciphertext_;
  size_t segment_size_;
  WipedByteString stream_;
  size_t position_ = 0;
};

class Counter final : public Keystream {
 public:
  explicit Counter(Chain chain) : Keystream(chain.block_size()), chain_(std::move(chain)) {}

  std::unique_ptr<CipherInterface> Clone() const override {
    return std::make_unique<Counter>(*this);
  }

 private:
  void Generate(uint8_t* out, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      std::memcpy(out + i * chain_.block_size(), chain_.data(), chain_.block_size());
      IncrementCounter();
    }
    chain_.cipher->ProcessBlocks(out, out, count);
  }

  void IncrementCounter() {
    for (size_t i = chain_.block_size() - 1; i > 0; --i) {
      if (++chain_.data()[i] != 0) break;
    }
  }

  Chain chain_;
};

}  // namespace

CipherDirection KeyDirection(CipherMode mode, CipherDirection direction) {
  const bool forward_only =
      mode == CipherMode::kOfb || mode == CipherMode::kCfb || mode == CipherMode::kCtr;
  return forward_only ? CipherDirection::kEncrypt : direction;
}

std::unique_ptr<CipherInterface> MakeBlockMode(std::unique_ptr<BlockCipher> cipher, CipherMode mode,
                                               CipherDirection direction, std::string_view iv,
                                               bool byte_feedback) {
  const size_t block_size = cipher->block_size();
  Chain chain{std::move(cipher), iv, direction == CipherDirection::kEncrypt};
  chain.block.Resize(block_size);
  switch (mode) {
    case CipherMode::kEcb:
    case CipherMode::kCbc:
      return std::make_unique<WholeBlocks>(std::move(chain), mode == CipherMode::kCbc);
    case CipherMode::kOfb:
    case CipherMode::kCfb:
      return std::make_unique<Feedback>(std::move(chain), mode == CipherMode::kCfb,
                                        byte_feedback ? 1 : block_size);
    case CipherMode::kCts:
      return std::make_unique<CiphertextStealing>(std::move(chain));
    case CipherMode::kCtr:
      return std::make_unique<Counter>(std::move(chain));
    default:
      return nullptr;
  }
}

}  // namespace vellumark
