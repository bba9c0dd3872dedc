/*
 * Each SHA variant becomes a stateless struct of word type, byte order, starting state and a
 * Transform that folds blocks into the state its caller passes. MerkleDamgard takes such a struct
 * as its template argument, and the aliases at the end name the results. The shorter variants
 * inherit the compression of SHA-256 or SHA-512 and hide just kInitial, which works because
 * Transform has the state handed to it.
 */
#pragma once

#include "crypto/hash/merkle_damgard.h"

namespace vellumark {

/// The compression functions of SHA-1 and SHA-2 (FIPS 180-4), with their initial hash values,
/// for MerkleDamgard to run.
struct Sha1Function {
  using Word = uint32_t;
  static constexpr std::endian kByteOrder = std::endian::big;
  static constexpr std::array<Word, 5> kInitial = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476,
                                                   0xc3d2e1f0};
  // `count` is in whole blocks of 64 bytes, not in bytes, and `state` must hold the five words of
  // kInitial's layout.
  static void Transform(Word* state, const uint8_t* blocks, size_t count);
};

struct Sha256Function {
  using Word = uint32_t;
  static constexpr std::endian kByteOrder = std::endian::big;
  static constexpr std::array<Word, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  static void Transform(Word* state, const uint8_t* blocks, size_t count);
};

// Keeps eight state words although a SHA-224 digest has seven, since the inherited rounds need all
// eight. Nothing here shortens the result.
struct Sha224Function : Sha256Function {
  static constexpr std::array<Word, 8> kInitial = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                                   0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
};

struct Sha512Function {
  using Word = uint64_t;
  static constexpr std::endian kByteOrder = std::endian::big;
  static constexpr std::array<Word, 8> kInitial = {
      0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
      0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  static void Transform(Word* state, const uint8_t* blocks, size_t count);
};

// These words can be checked against SHA-224's, which are their low halves: 0xcbbb9d5dc1059ed8
// ends in 0xc1059ed8.
struct Sha384Function : Sha512Function {
  static constexpr std::array<Word, 8> kInitial = {
      0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
      0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
};

struct Sha512_224Function : Sha512Function {
  static constexpr std::array<Word, 8> kInitial = {
      0x8c3d37c819544da2, 0x73e1996689dcd4d6, 0x1dfab7ae32ff9c82, 0x679dd514582f9fcf,
      0x0f6d2b697bd44da8, 0x77e36f7304c48942, 0x3f9d85a86a1d36c8, 0x1112e6ad91d692a1};
};

struct Sha512_256Function : Sha512Function {
  static constexpr std::array<Word, 8> kInitial = {
      0x22312194fc2bf72c, 0x9f555fa3c84c64c2, 0x2393b86b6f53b151, 0x963877195940eabd,
      0x96283ee2a88effe3, 0xbe5e1e2553863992, 0x2b0199fc2c85b8aa, 0x0eb72ddc81c52ca2};
};

using Sha1 = MerkleDamgard<Sha1Function>;
using Sha224 = MerkleDamgard<Sha224Function>;
using Sha256 = MerkleDamgard<Sha256Function>;
using Sha384 = MerkleDamgard<Sha384Function>;
using Sha512 = MerkleDamgard<Sha512Function>;
using Sha512_224 = MerkleDamgard<Sha512_224Function>;
using Sha512_256 = MerkleDamgard<Sha512_256Function>;

}  // namespace vellumark
