#pragma once

#include "crypto/hash/merkle_damgard.h"

// The MD family. None of it resists collisions any more; old files and protocols still need it.

namespace vellumark {

/// RFC 1319, with its erratum on the checksum.
class Md2 {
 public:
  static constexpr size_t kBlockSize = 16;

  void Update(std::string_view data);
  void Final(MutableByteSpan digest);

 private:
  void Transform(const uint8_t* block);

  WipedArray<uint8_t, 48> state_;
  WipedArray<uint8_t, 16> checksum_;
  BlockBuffer<kBlockSize> buffer_;
};

/// RFC 1320.
struct Md4Function {
  using Word = uint32_t;
  static constexpr std::endian kByteOrder = std::endian::little;
  static constexpr std::array<Word, 4> kInitial = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  static void Transform(Word* state, const uint8_t* blocks, size_t count);
};

/// RFC 1321.
struct Md5Function : Md4Function {
  static void Transform(Word* state, const uint8_t* blocks, size_t count);
};

/// ISO/IEC 10118-3, dedicated hash function 1.
struct Ripemd160Function : Md4Function {
  static constexpr std::array<Word, 5> kInitial = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476,
                                                   0xc3d2e1f0};
  static void Transform(Word* state, const uint8_t* blocks, size_t count);
};

using Md4 = MerkleDamgard<Md4Function>;
using Md5 = MerkleDamgard<Md5Function>;
using Ripemd160 = MerkleDamgard<Ripemd160Function>;

}  // namespace vellumark
