/*
 * Makes DSA parameters and a key pair when the engine has none. A prime q comes first, then a
 * prime p with q dividing p - 1, either from random primes or from hashes of a counted-up seed.
 * GeneratePair then derives g, x and y and fills the key only once every step has succeeded, so a
 * failure leaves the engine without one.
 */
#include "crypto/bignum/big_integer.h"
#include "crypto/errors.h"
#include "crypto/hash/digest.h"
#include "crypto/pk/dsa_engine.h"

namespace vellumark {
namespace {

constexpr size_t kSeedSize = 20;
constexpr int kSeedBits = 8 * kSeedSize;
constexpr int kCandidatesPerSeed = 4096;
/// Of the (L, N) pairs of FIPS 186-4 section 4.2: from 2048 bits on, p goes with a 256-bit q.
constexpr int kLargeModulusBits = 2048;
constexpr int kLargeOrderBits = 256;
constexpr int kSmallOrderBits = 160;
/// Miller-Rabin rounds for the candidates of q and of p.
constexpr int kOrderRounds = 20;
constexpr int kModulusRounds = 10;

Status GenerateParameters(int bits, RandomSource& random, BigInteger& p, BigInteger& q) {
  VM_TRY(BigInteger::GenerateRandomPrime(
      bits >= kLargeModulusBits ? kLargeOrderBits : kSmallOrderBits, random, q));
  // The bounds give p exactly `bits` bits. p - 1 must be a multiple of q, because GeneratePair
  // divides it by q.
  return BigInteger::GenerateRandomPrime(BigInteger::PowerOfTwo(bits - 1),
                                         BigInteger::PowerOfTwo(bits).Subtract(BigInteger::One()),
                                         BigInteger::One(), q, random, p);
}

/// The SHA-1 of the seed, of the seed plus one, and so on.
class SeedHashes {
 public:
  Status Draw() { return AsymmetricEngine::RandomBytes(seed_.mutable_bytes()); }

  ByteString Next() {
    ByteString hash = Digest::Hash(DigestAlgorithm::kSha1, seed_);
    // Adds one to the seed as a big-endian number, carrying on only while a byte wraps to zero: an
    // ending of 00 ff becomes 01 00.
    for (size_t i = kSeedSize; i-- > 0 && ++seed_.mutable_bytes()[i] == 0;) continue;
    return hash;
  }

 private:
  ByteString seed_{kSeedSize, '\0'};
};

Status DrawSeededOrder(RandomSource& random, SeedHashes& hashes, BigInteger& q) {
  for (bool prime = false; !prime;) {
    VM_TRY(hashes.Draw());
    ByteString u = hashes.Next();
    const ByteString second = hashes.Next();
    for (size_t i = 0; i < kSeedSize; ++i) u[i] ^= second[i];
    // The top bit makes q exactly 160 bits long, and the low bit makes it odd. A composite q costs
    // a new seed.
    u.mutable_bytes().front() |= 0x80;
    u.mutable_bytes().back() |= 1;
    q = BigInteger::FromBytes(u);
    VM_TRY(q.TestProbablePrime(kOrderRounds, random, prime));
  }
  return Status::Ok();
}

// FIPS 186-2 appendix 2.2.
Status GenerateParametersSeeded(int bits, RandomSource& random, BigInteger& p, BigInteger& q) {
  const BigInteger top = BigInteger::PowerOfTwo(bits - 1);
  SeedHashes hashes;
  for (int counter = 0;; ++counter) {
    // Draws the first q at counter 0, and a fresh seed and q after every 4096 failed candidates
    // for p. The hashes for p continue where those for q stopped, at the seed plus two.
    if (counter % kCandidatesPerSeed == 0) VM_TRY(DrawSeededOrder(random, hashes, q));
    ByteString w;
    // For 1024 bits, 1023 / 160 = 6, so seven hashes are joined, the first one lowest. The
    // remainder keeps 1023 of their 1120 bits, and adding `top` sets the highest.
    for (int k = 0; k <= (bits - 1) / kSeedBits; ++k) w.Insert(0, hashes.Next());
    const BigInteger x = BigInteger::FromBytes(w).Remainder(top).Add(top);
    // Rounds x down to a multiple of 2q and adds one, so p is odd and q divides p - 1: with q =
    // 11, x = 100 gives 100 - 12 + 1 = 89. This can fall below `top`, and such a p is passed over.
    p = x.Subtract(x.Remainder(q.ShiftLeft(1))).Add(BigInteger::One());

    bool prime = false;
    if (p.CompareTo(top) >= 0) VM_TRY(p.TestProbablePrime(kModulusRounds, random, prime));
    if (prime) return Status::Ok();
  }
}

/// Finds a generator of the subgroup of order q, and draws a pair in it.
Status GeneratePair(const BigInteger& p, const BigInteger& q, RandomSource& random, DsaKey& key) {
  const BigInteger& one = BigInteger::One();
  const BigInteger cofactor = p.Subtract(one).Divide(q);
  BigInteger g = one;
  // For prime q, a power by (p - 1) / q has order 1 or q, so the first result other than 1
  // generates the subgroup. With p = 23 and q = 11, h = 2 gives 4.
  for (int64_t h = 2; g.Equals(one); ++h) VM_TRY(BigInteger(h).ModPow(cofactor, p, g));

  BigInteger x, y;
  VM_TRY(BigInteger::RandomInRange(one, q.Subtract(one), random, x));
  VM_TRY(g.ModPow(x, p, y));
  key.p = p.ToUnsignedBytes();
  key.q = q.ToUnsignedBytes();
  key.g = g.ToUnsignedBytes();
  key.x = x.ToUnsignedBytes();
  key.y = y.ToUnsignedBytes();
  return Status::Ok();
}

}  // namespace

Status DsaEngine::GenerateKey(bool include_private, DsaKey& out, bool seeded) {
  if (key_.g.empty()) {
    VM_TRY(CheckKeySize(key_bits()));
    const auto generate = seeded ? GenerateParametersSeeded : GenerateParameters;
    BigInteger p, q;
    VM_TRY(generate(key_bits(), random_source(), p, q));
    VM_TRY(GeneratePair(p, q, random_source(), key_));
  }
  out = key_;
  // Clears x in the copy alone; the engine keeps it, and can still sign or hand it out later.
  if (!include_private) out.x.Clear();
  return Status::Ok();
}

}  // namespace vellumark
