#pragma once

#include "core/bytes.h"
#include "core/status.h"
#include "crypto/pk/key_base.h"

namespace vellumark {

class RandomSource;

/// What the RSA, DSA and elliptic-curve engines share: a key size and random bytes.
class AsymmetricEngine {
 public:
  /// The largest modulus that an engine accepts. Keys come from certificates, and a larger one
  /// would only serve to stall verification.
  static constexpr int kMaxModulusBits = 16384;

  KeyKind kind() const { return kind_; }
  /// The size of the key that was set, or of the one to generate.
  int key_bits() const { return key_bits_; }
  void set_key_bits(int bits) { key_bits_ = bits; }

  /// kBadKeySize unless a key of this size can be generated: RSA of 384 to 4096 bits in steps of
  /// 8, DSA of 512 to 4096 in steps of 64.
  Status CheckKeySize(int bits) const;

  /// For keys, nonces and padding.
  static RandomSource& random_source();
  static Status RandomBytes(MutableByteSpan out);

 protected:
  explicit AsymmetricEngine(KeyKind kind) : kind_(kind) {}

 private:
  KeyKind kind_;
  int key_bits_ = 1024;
};

}  // namespace vellumark
