/*
 * Encrypts and decrypts with Rijndael for blocks of 16, 24 or 32 bytes, and with AES as its
 * 16-byte case. The constructor expands the key into round keys, and for decryption rearranges
 * them so that both directions run through rounds of the same shape. Portable rounds look up
 * tables computed at compile time. Aes notes the processor's features when it is built and sends
 * runs of blocks to hardware kernels where it can, otherwise to the portable code or the base
 * class.
 */
#include "crypto/cipher/aes.h"

#include <algorithm>
#include <array>

#include "crypto/cipher/galois_field.h"
#include "crypto/cipher/internal/aes_kernels.h"
#include "platform/cpu_features.h"

namespace vellumark {
namespace {

// The field polynomial of FIPS 197, x^8 + x^4 + x^3 + x + 1.
constexpr unsigned kPolynomial = 0x11B;

struct Tables {
  std::array<uint8_t, 256> sbox;
  /// The column that a byte of the first row gives after substitution and mixing. The other rows
  /// give rotations of it.
  std::array<uint32_t, 256> round;
};

/// FIPS 197 section 5.1.1, with inverses from the powers of the generator 3.
constexpr auto kSbox = [] {
  std::array<uint8_t, 255> powers{1};
  for (size_t i = 1; i < 255; ++i) powers[i] = GfMultiply(powers[i - 1], 3, kPolynomial);
  // Zero has no inverse and is no power of 3, so its entry is set here and the loop fills the
  // other 255.
  std::array<uint8_t, 256> sbox{0x63};
  for (size_t i = 0; i < 255; ++i) {
    // The inverse of 3^i is 3^(255 - i); the remainder keeps i = 0 in range. For i = 1, the byte 3
    // has the inverse 0xF6, and the rotations and 0x63 turn that into 0x7B.
    const uint8_t b = powers[(255 - i) % 255];
    sbox[powers[i]] =
        b ^ std::rotl(b, 1) ^ std::rotl(b, 2) ^ std::rotl(b, 3) ^ std::rotl(b, 4) ^ 0x63;
  }
  return sbox;
}();

// Each entry is indexed by the byte before substitution and holds the substituted byte times
// `column`, row 0 in the lowest bits. Forward entry 0 substitutes to 0x63 and gives 0xA56363C6.
// The inverse table swaps the two roles of the S-box, so it needs no second construction.
constexpr Tables MakeTables(bool inverse, const std::array<uint8_t, 4>& column) {
  Tables tables{};
  for (size_t x = 0; x < 256; ++x) {
    const uint8_t from = inverse ? kSbox[x] : x;
    const uint8_t to = inverse ? x : kSbox[x];
    tables.sbox[from] = to;
    for (size_t row = 0; row < 4; ++row)
      tables.round[from] |= uint32_t{GfMultiply(to, column[row], kPolynomial)} << 8 * row;
  }
  return tables;
}

// The first columns of the MixColumns matrix and of its inverse; their other columns are rotations
// of these.
constexpr Tables kForward = MakeTables(false, {2, 1, 1, 3});
constexpr Tables kInverse = MakeTables(true, {14, 9, 13, 11});

uint32_t SubWord(uint32_t word) {
  uint32_t result = 0;
  for (unsigned row = 0; row < 4; ++row) result |= uint32_t{kSbox[ByteOf(word, row)]} << 8 * row;
  return result;
}

uint32_t InvMixColumn(uint32_t column) {
  uint32_t result = 0;
  for (int row = 0; row < 4; ++row)
    result ^= std::rotl(kInverse.round[kSbox[ByteOf(column, row)]], 8 * row);
  return result;
}

/// One round. The last one does not mix.
template <size_t kColumns, bool kEncrypt, bool kLast>
[[gnu::always_inline]] inline void Round(std::array<uint32_t, kColumns>& state,
                                         const uint32_t* key) {
  constexpr const Tables& kTables = kEncrypt ? kForward : kInverse;
  // Each new column draws on bytes of several old ones, so the old state must be kept whole.
  const auto before = state;
#pragma GCC unroll 8
  for (size_t column = 0; column < kColumns; ++column) {
    state[column] = key[column];
#pragma GCC unroll 4
    for (int row = 0; row < 4; ++row) {
      // Row r moves by r columns, except that with 8 columns rows 2 and 3 move by 3 and 4.
      // Decryption goes the other way: with 4 columns, row 1 of column 0 comes from column 3.
      const size_t shift = kColumns == 8 && row >= 2 ? row + 1 : row;
      const uint8_t byte =
          ByteOf(before[(column + (kEncrypt ? shift : kColumns - shift)) % kColumns], row);
      state[column] ^=
          std::rotl<uint32_t>(kLast ? kTables.sbox[byte] : kTables.round[byte], 8 * row);
    }
  }
}

template <size_t kColumns, bool kEncrypt>
void Cipher(const uint32_t* schedule, size_t rounds, const uint8_t* in, uint8_t* out) {
  std::array<uint32_t, kColumns> state;
  // The whole block is read before any output is stored, so `in` and `out` may be the same. The
  // first round key is added here, hence the schedule holds rounds + 1 of them.
  for (size_t i = 0; i < kColumns; ++i) state[i] = LoadLe<uint32_t>(in + 4 * i) ^ schedule[i];
  for (size_t i = 1; i < rounds; ++i)
    Round<kColumns, kEncrypt, false>(state, schedule + kColumns * i);
  Round<kColumns, kEncrypt, true>(state, schedule + kColumns * rounds);
  for (size_t i = 0; i < kColumns; ++i) StoreLe(out + 4 * i, state[i]);
}

using CbcStepsKernel = void (*)(const uint32_t* schedule, size_t rounds, CbcMessage* messages,
                                size_t count, size_t steps);

// Up to kLanes messages are in flight. Each turn runs them all for as many blocks as the shortest
// has left; one that ends makes room for the next.
void CbcEncryptSideBySide(CbcStepsKernel kernel, const uint32_t* schedule, size_t rounds,
                          std::span<const CbcMessage> messages) {
  // Within a message each block depends on the ciphertext before it, so only different messages
  // can run in parallel. The lanes are copies, and the loop relies on the kernel to lower their
  // counts by the steps taken. Counts of 5, 2 and 9 alone in flight run 2 steps, then 3, then 4.
  std::array<CbcMessage, aes::kLanes> lanes;
  size_t active = 0;
  auto next = messages.begin();
  const auto ended = [](const CbcMessage& message) { return message.count == 0; };
  while (true) {
    for (; active < lanes.size() && next != messages.end(); ++next) {
      // Empty messages never take a lane, so the shortest count is at least 1 and each turn makes
      // progress.
      if (!ended(*next)) lanes[active++] = *next;
    }
    if (active == 0) return;
    const auto in_flight = std::span(lanes).first(active);
    kernel(schedule, rounds, lanes.data(), active,
           std::ranges::min(in_flight, {}, &CbcMessage::count).count);
    // Moves the unfinished messages to the front, which leaves the free lanes together at the end
    // for the refill.
    active = static_cast<size_t>(std::remove_if(in_flight.begin(), in_flight.end(), ended) -
                                 in_flight.begin());
  }
}

}  // namespace

// The longer of key and block sets the rounds: 16 bytes give 10 and 32 give 14. Each later
// schedule word is the one a key length back, XORed with the previous word, which is first
// transformed at certain positions. A decrypting object then reverses the round keys and mixes the
// inner ones.
Rijndael::Rijndael(std::string_view key, size_t block_size, CipherDirection direction,
                   bool hardware)
    : BlockCipher(block_size, direction), rounds_(std::max(key.size(), block_size) / 4 + 6) {
  const size_t key_words = key.size() / 4;
  const size_t columns = block_size / 4;
  for (size_t i = 0; i < key_words; ++i) schedule_[i] = LoadLe<uint32_t>(&key[4 * i]);
  const auto sub_word = [hardware](uint32_t word) {
    if constexpr (platform::kHasCpuKernels) {
      if (hardware) return aes::SubWordHardware(word);
    }
    return SubWord(word);
  };
  uint8_t constant = 1;
  for (size_t i = key_words; i < columns * (rounds_ + 1); ++i) {
    uint32_t word = schedule_[i - 1];
    if (i % key_words == 0) {
      // Words are loaded little-endian, so this right rotation moves the first byte to the end,
      // and the constant lands in the first byte.
      word = sub_word(std::rotr(word, 8)) ^ constant;
      // Doubling in the field gives 1, 2, 4 and so on to 128, then 0x1B.
      constant = GfMultiply(constant, 2, kPolynomial);
    } else if (key_words == 8 && i % 8 == 4) {
      // Keys of 8 words get an extra substitution halfway between two rotations.
      word = sub_word(word);
    }
    schedule_[i] = schedule_[i - key_words] ^ word;
  }
  if (encrypts()) return;

  const auto round_key = [&](size_t round) { return schedule_.data() + round * columns; };
  // With 10 rounds, keys 0 to 4 change places with keys 10 to 6, and key 5 stays.
  for (size_t i = 0; i < rounds_ / 2; ++i)
    std::swap_ranges(round_key(i), round_key(i + 1), round_key(rounds_ - i));
  // A decryption round mixes before it adds the key, while the plain inverse adds the key first.
  // Mixing is linear, so mixing the key beforehand gives the same result. The first and last keys
  // stay as they are, because no mixing follows or precedes them in that way.
  if constexpr (platform::kHasCpuKernels) {
    if (hardware) {
      aes::InvMixColumnsHardware(round_key(1), (rounds_ - 1) * columns);
      return;
    }
  }
  std::transform(round_key(1), round_key(rounds_), round_key(1), InvMixColumn);
}

void Rijndael::ProcessBlock(const uint8_t* in, uint8_t* out) const {
  static constexpr decltype(&Cipher<4, true>) kCiphers[3][2] = {
      {Cipher<4, false>, Cipher<4, true>},
      {Cipher<6, false>, Cipher<6, true>},
      {Cipher<8, false>, Cipher<8, true>},
  };
  // Block sizes of 16, 24 and 32 pick rows 0, 1 and 2; another size has no entry.
  kCiphers[block_size() / 8 - 2][encrypts()](schedule_.data(), rounds_, in, out);
}

Aes::Aes(std::string_view key, CipherDirection direction)
    : Rijndael(key, kBlockSize, direction, platform::GetCpuFeatures().aes),
      hardware_(platform::GetCpuFeatures().aes),
      wide_(hardware_ && platform::GetCpuFeatures().wide_aes) {}

void Aes::ProcessBlocks(const uint8_t* in, uint8_t* out, size_t count) const {
  if constexpr (platform::kHasCpuKernels) {
    // The choice counts only if hardware_ is set, which wide_ implies.
    const auto kernel = wide_ ? (encrypts() ? aes::EncryptWide : aes::DecryptWide)
                              : (encrypts() ? aes::EncryptHardware : aes::DecryptHardware);
    if (hardware_) return kernel(schedule_.data(), rounds_, in, out, count);
  }
  for (; count > 0; --count, in += kBlockSize, out += kBlockSize) Rijndael::ProcessBlock(in, out);
}

size_t Aes::CounterXorBlocks(Block128& counter, const uint8_t* in, uint8_t* out,
                             size_t count) const {
#ifdef VM_X86_KERNELS
  // Counter mode uses the encrypting direction both ways, so a decrypting schedule does not fit
  // this kernel.
  if (wide_ && encrypts()) {
    return aes::CounterXorWide(schedule_.data(), rounds_, counter.data(), in, out, count);
  }
#endif
  (void)counter;
  (void)in;
  (void)out;
  (void)count;
  // Zero says that no block was done; counter and output are untouched, and the work remains the
  // caller's.
  return 0;
}

void Aes::CbcEncrypt(uint8_t* chain, const uint8_t* in, uint8_t* out, size_t count) const {
  if constexpr (platform::kHasCpuKernels) {
    if (hardware_) return aes::CbcEncryptHardware(schedule_.data(), rounds_, chain, in, out, count);
  }
  BlockCipher::CbcEncrypt(chain, in, out, count);
}

void Aes::CbcEncryptMessages(std::span<const CbcMessage> messages) const {
  if constexpr (platform::kHasCpuKernels) {
    if (hardware_)
      return CbcEncryptSideBySide(aes::CbcEncryptStepsHardware, schedule_.data(), rounds_,
                                  messages);
  }
  BlockCipher::CbcEncryptMessages(messages);
}

}  // namespace vellumark
