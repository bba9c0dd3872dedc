#include "crypto/cipher/blowfish.h"

#include <algorithm>

#include "crypto/cipher/galois_field.h"

namespace vellumark {
namespace {

constexpr size_t kSubkeys = 18;

/// The fraction of pi.
constexpr std::array<uint32_t, kSubkeys + 4 * 256> kInitialState = {
#include "crypto/cipher/blowfish_pi.inc"
};

/// Reads big-endian words from bytes that repeat without end; zeros when there are none.
class CyclicWords {
 public:
  explicit CyclicWords(std::string_view bytes) : bytes_(bytes) {}

  uint32_t Next() {
    uint32_t word = 0;
    for (int i = 0; i < 4 && !bytes_.empty(); ++i)
      word = word << 8 | ByteAt(bytes_, position_++ % bytes_.size());
    return word;
  }

 private:
  std::string_view bytes_;
  size_t position_ = 0;
};

}  // namespace

Blowfish::Blowfish(CipherDirection direction) : BlockCipher(8, direction), state_(kInitialState) {}

Blowfish::Blowfish(std::string_view key, CipherDirection direction) : Blowfish(direction) {
  ExpandKey(key);
  if (!encrypts()) std::reverse(state_.begin(), state_.begin() + kSubkeys);
}

void Blowfish::ExpandKey(std::string_view key, std::string_view salt) {
  CyclicWords key_words(key), salt_words(salt);
  for (size_t i = 0; i < kSubkeys; ++i) state_[i] ^= key_words.Next();
  uint32_t left = 0, right = 0;
  for (size_t i = 0; i < state_.size(); i += 2) {
    left ^= salt_words.Next();
    right ^= salt_words.Next();
    Rounds(left, right);
    state_[i] = left, state_[i + 1] = right;
  }
}

void Blowfish::Rounds(uint32_t& left, uint32_t& right) const {
  const auto f = [s = &state_[kSubkeys]](uint32_t x) {
    return ((s[ByteOf(x, 3)] + s[256 + ByteOf(x, 2)]) ^ s[512 + ByteOf(x, 1)]) +
           s[768 + ByteOf(x, 0)];
  };
  uint32_t a = left ^ state_[0], b = right;
  for (size_t i = 1; i < 17; i += 2) {
    b ^= state_[i] ^ f(a);
    a ^= state_[i + 1] ^ f(b);
  }
  left = b ^ state_[17], right = a;
}

void Blowfish::ProcessBlock(const uint8_t* in, uint8_t* out) const {
  auto left = LoadBe<uint32_t>(in), right = LoadBe<uint32_t>(in + 4);
  Rounds(left, right);
  StoreBe(out, left);
  StoreBe(out + 4, right);
}

ByteString BcryptHash(std::string_view hashed_password, std::string_view hashed_salt) {
  Blowfish cipher(CipherDirection::kEncrypt);
  cipher.ExpandKey(hashed_password, hashed_salt);
  for (int i = 0; i < 64; ++i) {
    cipher.ExpandKey(hashed_salt);
    cipher.ExpandKey(hashed_password);
  }
  ByteString hash = "OxychromaticBlowfishSwatDynamite";
  uint8_t* bytes = hash.mutable_bytes().data();
  for (int i = 0; i < 64; ++i) cipher.ProcessBlocks(bytes, bytes, hash.size() / 8);
  for (size_t i = 0; i < hash.size(); i += 4) std::reverse(bytes + i, bytes + i + 4);
  return hash;
}

}  // namespace vellumark
