/*
 * Gives the engines their check on sizes for key generation and their access to the shared random
 * source.
 */
#include "crypto/pk/asymmetric_engine.h"

#include "crypto/errors.h"
#include "crypto/random/random_source.h"

namespace vellumark {

namespace {

/// The sizes that key generation accepts, in bits.
struct KeySizes {
  int smallest;
  int step;
};
constexpr KeySizes kRsaSizes = {384, 8};
constexpr KeySizes kDsaSizes = {512, 64};
constexpr int kLargestKeyBits = 4096;

}  // namespace

Status AsymmetricEngine::CheckKeySize(int bits) const {
  const KeySizes sizes = kind_ == KeyKind::kRsa ? kRsaSizes : kDsaSizes;
  // 1000 bits pass for RSA, but not for DSA, as 1000 % 64 is 40. A kind other than RSA gets the
  // DSA limits.
  const bool fits = bits >= sizes.smallest && bits <= kLargestKeyBits && bits % sizes.step == 0;
  return fits ? Status::Ok() : error::kBadKeySize;
}

RandomSource& AsymmetricEngine::random_source() { return RandomSource::Shared(); }

Status AsymmetricEngine::RandomBytes(MutableByteSpan out) { return random_source().Fill(out); }

}  // namespace vellumark
