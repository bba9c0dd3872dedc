#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "pdf/objects/characters.h"

// The classes of bytes by which ObjectLoader::ScanText reads a dictionary's text, the search for
// those that it must look at, which x86-64 makes 16 bytes at a time, and the words it looks for.

namespace vellumark::plain_bytes {

/// How ScanText takes each byte: passed over, refused, half of "<<" or ">>", or the start of a
/// name; the regular bytes that may be in a name are also passed over.
enum : uint8_t { kPass = 0, kRefuse = 1, kAngle = 2, kSlash = 3, kNameByte = 4 };

/// The bytes that refuse, with any from 0x80 on: those that begin a string or a comment, the
/// escape of a name, and braces.
inline constexpr std::string_view kRefused = "()%#{}";

inline constexpr std::array<uint8_t, 256> kTextClass = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    if (PdfHelpers::IsRegular(static_cast<char>(c))) table[static_cast<size_t>(c)] = kNameByte;
  }
  for (const char c : kRefused) table[static_cast<uint8_t>(c)] = kRefuse;
  for (int c = 0x80; c < 256; ++c) table[static_cast<size_t>(c)] = kRefuse;
  table['<'] = table['>'] = kAngle;
  table['/'] = kSlash;
  return table;
}();

/// Whether ScanText passes over the byte: white space, brackets and the bytes of names.
constexpr bool IsPlain(uint8_t c) { return (kTextClass[c] & 3) == kPass; }

/// The first byte from `p` on that is not plain, or `stop`: the reference, a byte at a time.
inline const uint8_t* SkipOneByOne(const uint8_t* p, const uint8_t* stop) {
  while (p != stop && IsPlain(*p)) ++p;
  return p;
}

/// The bytes that a block describes.
inline constexpr size_t kBlockSize = 64;

/// A bit for each of the kBlockSize bytes from `bytes` on, the first the lowest, set where the
/// byte is not plain. On SSE2 (CpuFeatures::byte_vectors); elsewhere a byte at a time.
uint64_t NotPlainBlock(const uint8_t* bytes);

/// Finds the bytes of a text that are not plain, one after the other, a block at a time; those of
/// the last bytes that fill no block, one by one.
class Finder {
 public:
  explicit Finder(const uint8_t* stop) : block_(stop), stop_(stop) {}

  /// The first byte from `p` on that is not plain, or the text's end.
  const uint8_t* Next(const uint8_t* p) {
    for (;;) {
      // A position before the block comes out far beyond it.
      if (const auto offset = static_cast<size_t>(p - block_); offset < covered_) {
        if (const uint64_t ahead = bits_ & (~uint64_t{0} << offset); ahead != 0) {
          return block_ + std::countr_zero(ahead);
        }
        p = block_ + kBlockSize;
      }
      if (static_cast<size_t>(stop_ - p) < kBlockSize) return SkipOneByOne(p, stop_);
      block_ = p;
      covered_ = kBlockSize;
      bits_ = NotPlainBlock(p);
    }
  }

 private:
  /// The `covered_` bytes from block_ on, none at first, are described by bits_.
  const uint8_t* block_;
  size_t covered_ = 0;
  uint64_t bits_ = 0;
  const uint8_t* const stop_;
};

/// Where byte j of 8 that are copied into a machine word lands in it.
constexpr int ShiftOfByte(size_t j) {
  const auto bits = static_cast<int>(8 * j);
  return std::endian::native == std::endian::little ? bits : 56 - bits;
}

/// The bits of the first n bytes of a machine word, for n up to 8.
inline constexpr std::array<uint64_t, 9> kFirstBytes = [] {
  std::array<uint64_t, 9> masks{};
  for (size_t n = 1; n < masks.size(); ++n) {
    masks[n] = masks[n - 1] | uint64_t{0xFF} << ShiftOfByte(n - 1);
  }
  return masks;
}();

}  // namespace vellumark::plain_bytes

namespace vellumark {

/// The words that PdfFile::ScanDictionaryText looks for, each a name with its slash, checked and
/// prepared once. A short word is also held in one machine word, so that a name is told from all
/// of them without a branch each: which word a name is varies from name to name, and the
/// processor would mostly guess such branches wrong.
class ScanWords {
 public:
  static constexpr size_t kMaxWords = 32;
  /// The bytes that a name must have left in the text for Match.
  static constexpr size_t kReach = 9;

  /// `words` must outlive this.
  constexpr explicit ScanWords(std::span<const std::string_view> words) : words_(words) {
    usable_ = words.size() <= kMaxWords;
    packed_ = usable_;
    for (size_t i = 0; usable_ && i < words.size(); ++i) {
      const std::string_view word = words[i];
      usable_ = word.starts_with('/');
      for (size_t j = 1; usable_ && j < word.size(); ++j) {
        usable_ = plain_bytes::kTextClass[static_cast<uint8_t>(word[j])] == plain_bytes::kNameByte;
      }
      packed_ &= word.size() < kReach;
      if (!packed_) continue;
      for (size_t j = 0; j < word.size(); ++j) {
        packed_words_[i] |= uint64_t{static_cast<uint8_t>(word[j])} << plain_bytes::ShiftOfByte(j);
      }
      masks_[i] = plain_bytes::kFirstBytes[word.size()];
      sizes_[i] = static_cast<uint8_t>(word.size());
      // The slash alone ends at the second byte, whatever it is.
      for (size_t c = 0; c < by_second_byte_.size(); ++c) {
        if (word.size() == 1 || static_cast<uint8_t>(word[1]) == c) {
          by_second_byte_[c] |= uint32_t{1} << i;
        }
      }
    }
  }

  std::span<const std::string_view> words() const { return words_; }
  /// Whether a scan can look for them: at most kMaxWords names, none with a byte that must be
  /// escaped or would end it.
  bool usable() const { return usable_; }
  /// Whether Match tells them: none is longer than 8 bytes.
  bool packed() const { return packed_; }

  /// Bit i for words[i] when the name at `name`, which has kReach bytes or more left in the text,
  /// is that word: its bytes, then a byte that cannot be in a name. Most names share their second
  /// byte with no word, and need nothing more.
  uint32_t Match(const uint8_t* name) const {
    uint32_t candidates = by_second_byte_[name[1]];
    if (candidates == 0) return 0;
    uint64_t head = 0;
    std::memcpy(&head, name, sizeof head);
    uint32_t matched = 0;
    for (; candidates != 0; candidates &= candidates - 1) {
      const auto i = static_cast<size_t>(std::countr_zero(candidates));
      const bool same = ((head ^ packed_words_[i]) & masks_[i]) == 0;
      const bool ended = plain_bytes::kTextClass[name[sizes_[i]]] != plain_bytes::kNameByte;
      matched |= uint32_t{same && ended} << i;
    }
    return matched;
  }

 private:
  std::span<const std::string_view> words_;
  bool usable_ = false;
  bool packed_ = false;
  /// The bytes of each word, and zeros after them; the bits that they fill; their count.
  std::array<uint64_t, kMaxWords> packed_words_{};
  std::array<uint64_t, kMaxWords> masks_{};
  std::array<uint8_t, kMaxWords> sizes_{};
  /// For each byte, the words whose second byte it may be.
  std::array<uint32_t, 256> by_second_byte_{};
};

}  // namespace vellumark
