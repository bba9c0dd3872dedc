#pragma once

#include "crypto/bignum/word_array.h"
#include "crypto/pk/key_base.h"

namespace vellumark {

/// The numbers of an RSA key (RFC 8017 section 3). Any of them may be absent or have leading zero
/// bytes, and nothing checks that they belong together.
class RsaKey : public KeyBase {
 public:
  RsaKey() : KeyBase(KeyKind::kRsa) {}

  void Clear() { *this = RsaKey(); }
  bool HasPublicKey() const { return !n.empty() && !e.empty(); }
  bool HasPrivateKey() const { return !n.empty() && (!d.empty() || (!p.empty() && !q.empty())); }
  /// The bytes of the modulus, which a signature or a ciphertext has too.
  size_t GetModulusLength() const;
  /// GetModulusLength, raised to a multiple of 8.
  int GetModulusSize() const;

  /// Fits n and d to GetModulusSize, and the other private numbers to half of it.
  void NormalizeLengths();
  /// Computes whichever of dp, dq and q_inv is absent, if d, p and q are present.
  Status CompleteCrt();
  /// As CompleteCrt, but does not trust the ones that are present.
  Status RecomputeCrt();
  /// Computes an absent q_inv, which takes only p and q.
  Status CompleteCoefficient();
  /// For a key given with d, p and q but without e: the public exponent, found among those that
  /// keys use (the Fermat primes, 65537 first) as the one whose product with d is 1 modulo p - 1
  /// and q - 1, so modulo their least common multiple. Empty where none is, or a number is absent.
  WordArray FindPublicExponent() const;

  /// Whether the numbers that are present belong together, as a key checker finds: n = p q, e d = 1
  /// modulo p - 1 and q - 1, and dp, dq and q_inv those of d, p and q. False for numbers past the
  /// key size. Not in constant time: for a key as it is read, once.
  bool IsConsistent() const;
  /// For a key of n, e and d alone: p and q, found from them (NIST SP 800-56B rev. 2, appendix
  /// C.2), and the CRT values. kRsaInconsistentKey where d is not the private exponent of n and e.
  Status RecoverPrimes();

  ByteString e;
  ByteString n;
  ByteString p;
  ByteString q;
  /// d mod (p - 1), d mod (q - 1), and the inverse of q modulo p.
  ByteString dp;
  ByteString dq;
  ByteString q_inv;
  ByteString d;
};

}  // namespace vellumark
