#pragma once

#include "crypto/pk/key_base.h"

namespace vellumark {

/// The domain parameters and the key pair of DSA (FIPS 186-4 section 4).
class DsaKey : public KeyBase {
 public:
  DsaKey() : KeyBase(KeyKind::kDsa) {}

  void Reset() { *this = DsaKey(); }
  bool HasParameters() const { return !p.empty() && !q.empty() && !g.empty(); }
  bool HasPublicKey() const { return HasParameters() && !y.empty(); }
  bool HasPrivateKey() const { return HasParameters() && !x.empty(); }
  /// The bytes of p, rounded to the nearest multiple of 8.
  int GetSize() const { return static_cast<int>((p.size() + 4) / 8 * 8); }

  /// Computes an absent y from x, if it can.
  Status CompletePublicKey();
  /// Fits p, g and y to a multiple of 8 bytes, and q and x to the 20, 28 or 32 that go with it.
  void NormalizeLengths();

  ByteString p;
  ByteString q;
  ByteString g;
  ByteString y;
  /// The J of an XML DSAKeyValue. It and the two extras only travel with the key.
  ByteString j;
  ByteString x;
  ByteString extra_value;
  int extra_int = 0;
};

}  // namespace vellumark
