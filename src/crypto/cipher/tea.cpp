/*
 * Runs three ciphers on 32-bit words with a shared key layout and a sum that grows by kDelta each
 * cycle. Tea and Xtea pass their round functions to one Feistel loop, which works on local copies;
 * BlockTea works inside the output buffer.
 */
#include "crypto/cipher/tea.h"

namespace vellumark {
namespace {

constexpr uint32_t kDelta = 0x9e3779b9;

WipedArray<uint32_t, 4> LoadKey(std::string_view key) {
  WipedArray<uint32_t, 4> words;
  for (size_t i = 0; i < 4; ++i) words[i] = LoadBe<uint32_t>(&key[4 * i]);
  return words;
}

/// The network of TEA and XTEA. `round(half, word, sum)` is what half 0 or 1 gains from the other
/// in the cycle that ends with `sum`.
template <typename Round>
void Feistel(const uint8_t* in, uint8_t* out, int cycles, bool encrypt, Round round) {
  auto y = LoadBe<uint32_t>(in), z = LoadBe<uint32_t>(in + 4);
  for (int i = 0; i < cycles; ++i) {
    // Worked out from the cycle number: with 32 cycles, decryption runs from 32 * kDelta down to
    // kDelta. The products wrap modulo 2^32 alike in both directions.
    const uint32_t sum = kDelta * static_cast<uint32_t>(encrypt ? i + 1 : cycles - i);
    if (encrypt) {
      y += round(0, z, sum);
      z += round(1, y, sum);
    } else {
      // Undoes the halves in reverse order, because encryption changed z last, using the new y.
      z -= round(1, y, sum);
      y -= round(0, z, sum);
    }
  }
  StoreBe(out, y);
  StoreBe(out + 4, z);
}

}  // namespace

Tea::Tea(std::string_view key, int cycles, CipherDirection direction)
    : BlockCipher(8, direction), key_(LoadKey(key)), cycles_(cycles) {}

void Tea::ProcessBlock(const uint8_t* in, uint8_t* out) const {
  Feistel(in, out, cycles_, encrypts(), [this](size_t half, uint32_t v, uint32_t sum) {
    return ((v << 4) + key_[2 * half]) ^ (v + sum) ^ ((v >> 5) + key_[2 * half + 1]);
  });
}

Xtea::Xtea(std::string_view key, int cycles, bool standard, CipherDirection direction)
    : BlockCipher(8, direction), key_(LoadKey(key)), cycles_(cycles), standard_(standard) {}

void Xtea::ProcessBlock(const uint8_t* in, uint8_t* out) const {
  Feistel(in, out, cycles_, encrypts(), [this](size_t half, uint32_t v, uint32_t sum) {
    // The first half of an XTEA cycle uses the sum from before the increment, which is 0 in the
    // first cycle.
    if (half == 0) sum -= kDelta;
    const uint32_t mixed = standard_ ? (v << 4 ^ v >> 5) + v : v << 4 ^ ((v >> 5) + v);
    return mixed ^ (sum + key_[(half == 0 ? sum : sum >> 11) % 4]);
  });
}

BlockTea::BlockTea(std::string_view key, size_t block_size, CipherDirection direction)
    : BlockCipher(block_size, direction), key_(LoadKey(key)) {}

void BlockTea::ProcessBlock(const uint8_t* in, uint8_t* out) const {
  std::memmove(out, in, block_size());
  const size_t count = block_size() / 4;
  const auto word = [&](size_t index) { return LoadBe<uint32_t>(out + 4 * (index % count)); };
  // Two words get 6 + 26 = 32 passes, or 64 steps; four words get 19 passes, or 76 steps.
  const size_t steps = (6 + 52 / count) * count;
  for (size_t i = 0; i < steps; ++i) {
    const size_t step = encrypts() ? i : steps - 1 - i;
    const size_t p = step % count;
    const uint32_t sum = kDelta * static_cast<uint32_t>(step / count + 1);
    const uint32_t y = word(p + 1), z = word(p + count - 1);
    const uint32_t mixed =
        ((z >> 5 ^ y << 2) + (y >> 3 ^ z << 4)) ^ ((sum ^ y) + (key_[(p ^ sum >> 2) % 4] ^ z));
    // Each step changes word p alone, so its neighbours, and with them `mixed`, come out the same
    // when the steps run backwards.
    StoreBe(out + 4 * p, encrypts() ? word(p) + mixed : word(p) - mixed);
  }
}

}  // namespace vellumark
