/*
 * Encrypts with the ChaCha20 keystream and authenticates with Poly1305, alone or joined as an
 * AEAD. Key, nonce and counter become sixteen state words; the rounds mix a copy, and adding the
 * originals back gives a keystream block. The MAC folds 16-byte blocks into a running sum modulo
 * 2^130 - 5 and adds its second key half at the end. The joined cipher spends the first block it
 * draws on the MAC key, then absorbs the associated data and the ciphertext in message order.
 */
#include "crypto/cipher/chacha20_poly1305.h"

#include <algorithm>

#include "crypto/cipher/internal/chacha_kernels.h"
#include "crypto/xor.h"

namespace vellumark {
namespace {

using State = std::array<uint32_t, 16>;
using Wide = unsigned __int128;

void LoadWords(std::string_view bytes, uint32_t* words) {
  for (size_t i = 0; i < bytes.size() / 4; ++i) words[i] = LoadLe<uint32_t>(&bytes[4 * i]);
}

// The rounds alone: Generate adds the input back itself, while the XChaCha20 key derivation needs
// the bare result.
State Permute(State x) {
  for (int double_round = 0; double_round < 10; ++double_round) {
    // Four columns, then four diagonals.
#pragma GCC unroll 8
    for (size_t i = 0; i < 8; ++i) {
      // 0 for columns, 1 for diagonals: i = 5 works on words 1, 6, 11 and 12.
      const size_t slope = i / 4;
      uint32_t &a = x[i % 4], &b = x[4 + (i + slope) % 4];
      uint32_t &c = x[8 + (i + 2 * slope) % 4], &d = x[12 + (i + 3 * slope) % 4];
      a += b, d = std::rotl(d ^ a, 16);
      c += d, b = std::rotl(b ^ c, 12);
      a += b, d = std::rotl(d ^ a, 8);
      c += d, b = std::rotl(b ^ c, 7);
    }
  }
  return x;
}

// Draws a whole block though the key is only its first 32 bytes, so that the message starts on the
// next one.
Poly1305 KeyMac(ChaCha20& stream) {
  WipedArray<uint8_t, 64> block;
  stream.Apply(std::array<uint8_t, 64>{}, block.data());
  return Poly1305(block.data());
}

}  // namespace

ChaCha20::ChaCha20(std::string_view key, std::string_view nonce, uint64_t counter) : Keystream(64) {
  LoadWords("expand 32-byte k", &state_[0]);
  LoadWords(key, &state_[4]);
  if (nonce.size() == 8) counter = std::rotl(counter, 32);
  if (nonce.size() == 24) {
    // HChaCha20 turns the first 16 bytes of the nonce into a new key.
    LoadWords(nonce.substr(0, 16), &state_[12]);
    const WipedArray<uint32_t, 16> mixed = Permute(state_);
    std::copy_n(&mixed[0], 4, &state_[4]);
    std::copy_n(&mixed[12], 4, &state_[8]);
    nonce.remove_prefix(16);
    counter &= UINT32_MAX;
  }
  state_[12] = static_cast<uint32_t>(counter);
  state_[13] = static_cast<uint32_t>(counter >> 32);
  // Must follow the counter: a nonce of 12 bytes starts at word 13 and replaces the counter's high
  // half, while 8 bytes start at word 14.
  LoadWords(nonce, &state_[16 - nonce.size() / 4]);
}

void ChaCha20::Generate(uint8_t* out, size_t count) {
  for (; count > 0; --count, out += 64, ++state_[12]) {
    const State mixed = Permute(state_);
    for (size_t i = 0; i < 16; ++i) StoreLe(out + 4 * i, mixed[i] + state_[i]);
  }
}

void ChaCha20::XorBlocks(const uint8_t* in, uint8_t* out, size_t count) {
#ifdef VM_X86_KERNELS
  if (count >= chacha::kVectorBlocks && platform::GetCpuFeatures().avx2) {
    const size_t vector = count - count % chacha::kVectorBlocks;
    chacha::XorAvx2(state_.data(), in, out, vector);
    // The kernel only reads the state, so without this step the blocks left over would reuse its
    // keystream.
    state_[12] += static_cast<uint32_t>(vector);
    in += 64 * vector;
    out += 64 * vector;
    count -= vector;
  }
#endif
  Keystream::XorBlocks(in, out, count);
}

Poly1305::Poly1305(const uint8_t* key) {
  for (size_t i = 0; i < 4; ++i) key_[i] = LoadLe<uint64_t>(key + 8 * i);
  key_[0] &= 0x0ffffffc0fffffff;
  key_[1] &= 0x0ffffffc0ffffffc;
}

void Poly1305::Absorb(ByteSpan data) {
  buffer_.Feed(data, [this](const uint8_t* blocks, size_t count) { Blocks(blocks, count); });
}

void Poly1305::Pad() {
  if (buffer_.size() > 0) Blocks(buffer_.TakePadded(), 1);
}

// `top_bit` is the bit above a block's 16 bytes: 1 for a full or zero-padded block, 0 where Tag
// has put the end mark inside.
void Poly1305::Blocks(const uint8_t* blocks, size_t count, uint64_t top_bit) {
  const chacha::PolyKey r = {key_[0], key_[1], key_[1] + key_[1] / 4};
#ifdef VM_X86_KERNELS
  if (top_bit == 1 && count >= chacha::kPolyVectorBlocks && platform::GetCpuFeatures().avx2) {
    static_assert(sizeof powers_ == chacha::kPolyPowerWords * sizeof(uint32_t));
    // The powers depend on r alone, so one computation serves the whole message.
    if (!powers_ready_) chacha::Poly1305Powers(r, powers_.data());
    powers_ready_ = true;
    const size_t vector = count - count % chacha::kPolyStepBlocks;
    chacha::Poly1305BlocksAvx2(sum_.data(), powers_.data(), blocks, vector);
    blocks += 16 * vector;
    count -= vector;
    // Back below 2^130 and a little, as PolyStep leaves it.
    const Wide folded = Wide{sum_[0]} + sum_[2] / 4 * 5;
    const Wide carried = Wide{sum_[1]} + static_cast<uint64_t>(folded >> 64);
    sum_[0] = static_cast<uint64_t>(folded);
    sum_[1] = static_cast<uint64_t>(carried);
    // Each 2^130 in the sum has come back as 5: a top word of 7 holds one of them and keeps 3.
    sum_[2] = sum_[2] % 4 + static_cast<uint64_t>(carried >> 64);
  }
#endif
  // In registers: the blocks' bytes could alias the member, which would make every step store it.
  uint64_t sum[3] = {sum_[0], sum_[1], sum_[2]};
  for (; count > 0; --count, blocks += 16) chacha::PolyStep(sum, r, blocks, top_bit);
  std::copy_n(sum, 3, sum_.data());
}

Block128 Poly1305::Tag() {
  if (const size_t used = buffer_.size(); used > 0) {
    uint8_t* block = buffer_.TakePadded();
    block[used] = 1;
    Blocks(block, 1, 0);
  }
  // The sum is below twice the prime. If adding 5 reaches 2^130, the prime must come off once,
  // which in the low 128 bits is adding 5.
  const Wide carry = ((Wide{sum_[0]} + 5) >> 64) + sum_[1];
  // For a sum equal to the prime, adding 5 carries through both low words and makes the top word
  // 4, so the excess is 1 and the reduced sum 0.
  const uint64_t excess = (sum_[2] + static_cast<uint64_t>(carry >> 64)) / 4;
  const Wide value = (Wide{sum_[1]} << 64 | sum_[0]) + 5 * excess + (Wide{key_[3]} << 64 | key_[2]);
  Block128 tag;
  StoreLe(&tag[0], static_cast<uint64_t>(value));
  StoreLe(&tag[8], static_cast<uint64_t>(value >> 64));
  return tag;
}

ChaCha20Poly1305::ChaCha20Poly1305(const ChaCha20& stream, std::string_view aad, bool raw,
                                   CipherDirection direction)
    : stream_(stream),
      mac_(KeyMac(stream_)),
      raw_(raw),
      direction_(direction),
      aad_length_(aad.size()) {
  mac_.Absorb(AsBytes(aad));
  if (!raw_) mac_.Pad();
}

Status ChaCha20Poly1305::Process(ByteSpan in, StringBase& out, bool /*final*/) {
  const MutableByteSpan to = out.Extend(in.size());
  stream_.Apply(in, to.data());
  // The MAC covers the ciphertext, which is the output when encrypting and the input when
  // decrypting.
  mac_.Absorb(direction_ == CipherDirection::kEncrypt ? ByteSpan(to) : in);
  data_length_ += in.size();
  return Status::Ok();
}

Block128 ChaCha20Poly1305::Finish() {
  if (!raw_) {
    uint8_t lengths[16];
    StoreLe(lengths, aad_length_);
    StoreLe(lengths + 8, data_length_);
    // Padding the data first gives the two lengths a block of their own.
    mac_.Pad();
    mac_.Absorb(lengths);
  }
  return mac_.Tag();
}

}  // namespace vellumark
