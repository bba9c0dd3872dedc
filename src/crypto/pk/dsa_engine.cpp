/*
 * Holds a DSA key and signs and verifies hashes with it. SetKey refuses oversized or zero
 * parameters before it stores anything, and both operations rebuild their numbers from the stored
 * bytes through Domain. Signing works modulo q in Montgomery form and retries with a new nonce
 * when a half comes out zero; verification uses plain big integers and reports a bad signature
 * through `valid`, not through the status.
 */
#include "crypto/pk/dsa_engine.h"

#include <algorithm>

#include "core/number_util.h"
#include "crypto/bignum/montgomery.h"
#include "crypto/errors.h"
#include "crypto/pk/signature_codec.h"

namespace vellumark {
namespace {

constexpr int kMinOrderBits = 8;
/// The largest of FIPS 186-4, 4.2. Exponents modulo a larger order, from a certificate, would only
/// serve to stall verification: with one as long as the largest modulus, for seconds.
constexpr int kMaxOrderBits = 256;
/// A sound key all but never needs a second nonce; a degenerate one never finds a good one.
constexpr int kMaxSigningAttempts = 32;

struct Domain {
  explicit Domain(const DsaKey& key)
      : p(BigInteger::FromBytes(key.p)),
        q(BigInteger::FromBytes(key.q)),
        g(BigInteger::FromBytes(key.g)),
        order_size(StripLeadingZeros(key.q).size()) {}

  /// The leftmost bits of `hash`, as many as q has.
  BigInteger Truncate(std::string_view hash) const {
    // For a q of 157 bits, order_size is 20, so a 32-byte hash is cut to 20 bytes and then shifted
    // right by 160 - 157 = 3. A hash shorter than q gives a negative excess and stays whole.
    hash = hash.substr(0, order_size);
    const int excess = static_cast<int>(8 * hash.size()) - q.BitLength();
    return BigInteger::FromBytes(hash).ShiftRight(std::max(excess, 0));
  }

  bool IsScalar(const BigInteger& value) const { return !value.IsZero() && value.CompareTo(q) < 0; }

  BigInteger p;
  BigInteger q;
  BigInteger g;
  size_t order_size;
};

}  // namespace

Status DsaEngine::SetKey(const DsaKey& key) {
  key_.Reset();
  if (!key.HasPublicKey() && !key.HasPrivateKey()) return error::kDsaInvalidKey;
  // Leading zero bytes do not count, and the length is tested before the numbers are built. The
  // limit is 16384 / 8 = 2048 bytes.
  if (StripLeadingZeros(key.p).size() > kMaxModulusBits / 8) return error::kBadKeySize;
  const Domain domain(key);
  if (domain.p.IsZero() || domain.q.IsZero()) return error::kDsaInvalidKey;
  if (domain.q.BitLength() > std::min(domain.p.BitLength(), kMaxOrderBits)) {
    return error::kBadKeySize;
  }
  // Stored only after the last check, so a refusal leaves the key empty as Reset made it.
  key_ = key;
  set_key_bits(domain.p.BitLength());
  return Status::Ok();
}

Status DsaEngine::SignHash(std::string_view hash, ByteString& signature) const {
  if (hash.empty()) return error::kDsaNoHash;
  if (key_.g.empty()) return error::kDsaNoParameters;
  if (key_.x.empty()) return error::kDsaNoPrivateKey;
  const Domain domain(key_);
  const BigInteger& one = BigInteger::One();
  // Montgomery arithmetic needs an odd modulus. A g that is 0 or 1 modulo p would give the same r
  // for every nonce.
  if (domain.q.BitLength() < kMinOrderBits || !domain.q.IsOdd() ||
      domain.g.Remainder(domain.p).CompareTo(one) <= 0) {
    return error::kDsaInvalidKey;
  }

  const Montgomery mod_q(domain.q);
  const WordArray x = mod_q.Enter(BigInteger::FromBytes(key_.x).words());
  const WordArray z = mod_q.Enter(domain.Truncate(hash).words());
  for (int attempt = 0; attempt < kMaxSigningAttempts; ++attempt) {
    BigInteger k, r;
    // Each attempt draws its own k. A nonce must not serve two signatures, since two that share
    // one reveal x.
    VM_TRY(BigInteger::RandomInRange(one, domain.q.Subtract(one), random_source(), k));
    VM_TRY(domain.g.ModPow(k, domain.p, r));
    r = r.Remainder(domain.q);
    // Fermat's inverse, unlike Euclid's, takes the same time for every nonce.
    const WordArray k_inverse =
        mod_q.Pow(mod_q.Enter(k.words()), domain.q.Subtract(BigInteger(2)).words());
    // s is k^-1 * (z + x * r) mod q. All factors are in Montgomery form here, and Leave takes the
    // product out of it.
    const WordArray sum = mod_q.Add(z, mod_q.Multiply(x, mod_q.Enter(r.words())));
    const BigInteger s(mod_q.Leave(mod_q.Multiply(k_inverse, sum)));
    // VerifyHash refuses a zero r or s, so such a pair is dropped for another nonce.
    if (r.IsZero() || s.IsZero()) continue;

    signature = Concat(r.ToUnsignedBytes(domain.order_size), s.ToUnsignedBytes(domain.order_size));
    return Status::Ok();
  }
  return error::kDsaInvalidKey;
}

Status DsaEngine::VerifyHash(std::string_view hash, std::string_view signature, bool& valid) const {
  valid = false;
  if (hash.empty()) return error::kDsaNoHash;
  if (signature.empty()) return error::kDsaNoSignature;
  if (key_.g.empty()) return error::kDsaNoParameters;
  const Domain domain(key_);

  SignatureParts parts;
  if (!EcdsaSignatureCodec::ParseDerSignature(signature, parts)) {
    if (signature.size() != 2 * domain.order_size) return Status::Ok();
    parts = {signature.substr(0, domain.order_size), signature.substr(domain.order_size)};
  }
  const BigInteger r = BigInteger::FromBytes(parts.r);
  const BigInteger s = BigInteger::FromBytes(parts.s);
  // Both must lie in 1 to q - 1; this also keeps a zero s, which has no inverse, from ModInverse.
  if (!domain.IsScalar(r) || !domain.IsScalar(s)) return Status::Ok();

  BigInteger w, from_g, from_y;
  VM_TRY(s.ModInverse(domain.q, w));
  VM_TRY(domain.g.ModPow(domain.Truncate(hash).Multiply(w).Remainder(domain.q), domain.p, from_g));
  VM_TRY(BigInteger::FromBytes(key_.y).ModPow(r.Multiply(w).Remainder(domain.q), domain.p, from_y));
  // Take p = 23, q = 11, g = 4, y = 18, a truncated hash of 6 and r = s = 5. Then w is 9, the
  // exponents are 10 and 1, the powers 6 and 18, and 108 mod 23 = 16, which mod 11 is 5, equal to
  // r.
  valid = from_g.Multiply(from_y).Remainder(domain.p).Remainder(domain.q).Equals(r);
  return Status::Ok();
}

}  // namespace vellumark
