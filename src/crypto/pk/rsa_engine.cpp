#include "crypto/pk/rsa_engine.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "core/declassify.h"
#include "core/number_util.h"
#include "crypto/bignum/constant_time.h"
#include "crypto/bignum/montgomery.h"
#include "crypto/errors.h"
#include "crypto/random/random_source.h"

namespace vellumark {
namespace {

/// The bytes of words, for a comparison.
std::string_view AsBytes(WordSpan words) {
  return {reinterpret_cast<const char*>(words.data()), words.size() * sizeof(Word)};
}

constexpr int64_t kPublicExponent = 65537;
/// FIPS 186-5, A.1.1, has e below 2^256. A longer one, in a certificate, would only serve to stall
/// verification: with a modulus of the largest size, for a minute.
constexpr int kMaxPublicExponentBits = 256;

bool IsPresentAndZero(std::string_view value) {
  return !value.empty() && StripLeadingZeros(value).empty();
}

/// The same for a secret, reading every byte; only the answer is given away.
bool IsPresentAndZeroSecret(std::string_view value) {
  uint64_t bits = 0;
  for (const char byte : value) bits |= static_cast<uint8_t>(byte);
  return !value.empty() && Declassified(MaskIfZero(bits)) != 0;
}

/// From 182/256 of the largest number of `bits` bits, just over its square root of a half, so that
/// the product of two has twice the bits.
Status GeneratePrime(int bits, RandomSource& random, BigInteger& prime) {
  const BigInteger lower = BigInteger(182).ShiftLeft(bits - 8);
  const BigInteger upper = BigInteger::PowerOfTwo(bits).Subtract(BigInteger::One());
  do {
    VM_TRY(BigInteger::GenerateRandomPrime(lower, upper, BigInteger::Zero(), BigInteger::One(),
                                           random, prime));
    // The public exponent needs an inverse modulo prime - 1.
  } while (prime.Remainder(BigInteger(kPublicExponent)).Equals(BigInteger::One()));
  return Status::Ok();
}

/// How many private operations share one blinding pair, each squaring the last one's.
constexpr int kBlindingUses = 32;

}  // namespace

struct RsaEngine::PublicPart {
  BigInteger n;
  /// Absent for an even modulus, which no sound key has.
  std::optional<Montgomery> ring;
  WordArray e;
};

struct RsaEngine::PrivatePart {
  WordArray d;
  /// The primes' rings and the values of Garner's formula; absent where the key lacks them.
  std::optional<Montgomery> mod_p;
  std::optional<Montgomery> mod_q;
  WordArray q;
  WordArray dp;
  WordArray dq;
  /// Reduced modulo p.
  WordArray q_inv;

  /// Blinding, Kocher's defence against timing attacks: the input is multiplied by r^e and the
  /// result by 1/r, both held as residues modulo n, so that what the exponentiation sees is
  /// unrelated to the input. Each use squares both for the next one.
  std::mutex mutex;
  WordArray blind;
  WordArray unblind;
  int uses = 0;
};

namespace {

/// Garner's formula, RFC 8017 section 5.1.2, for x below n. The result has at least as many words
/// as p and q together.
WordArray PowWithPrimes(const RsaEngine::PrivatePart& part, WordSpan x) {
  const Montgomery& mod_p = *part.mod_p;
  const Montgomery& mod_q = *part.mod_q;
  WordArray m1, m2;
  Montgomery::PowPair(mod_p, mod_p.Enter(x), part.dp, m1, mod_q, mod_q.Enter(x), part.dq, m2);
  m2 = mod_q.Leave(m2);
  // A number times a residue is a number again.
  const WordArray h = mod_p.Multiply(part.q_inv, mod_p.Subtract(m1, mod_p.Enter(m2)));
  WordArray result(h.size() + part.q.size());
  words::Multiply(result, h, part.q);
  words::Add(result, m2);
  return result;
}

/// A fresh r^e and 1/r as residues. An inverse takes a time that follows the number it inverts, so
/// this inverts r * u for another random u, which tells nothing of r.
Status NewBlinding(const RsaEngine::PublicPart& key, RandomSource& random, WordArray& blind,
                   WordArray& unblind) {
  const Montgomery& ring = *key.ring;
  const BigInteger top = key.n.Subtract(BigInteger::One());
  for (int attempt = 0; attempt < 8; ++attempt) {
    BigInteger r, u, inverse;
    VM_TRY(BigInteger::RandomInRange(BigInteger::One(), top, random, r));
    VM_TRY(BigInteger::RandomInRange(BigInteger::One(), top, random, u));
    if (!r.Multiply(u).ModInverse(key.n, inverse).ok()) continue;
    blind = ring.PowPublic(ring.Enter(r.words()), key.e);
    unblind = ring.Enter(inverse.Multiply(u).words());
    return Status::Ok();
  }
  return error::kRsaNoPrivateKey;
}

/// Both of the blinding pair for one operation, leaving the next pair in `part`. The pair changes
/// only once both of the next are made: should memory run out between them, a pair out of step
/// would unblind every later result wrongly.
Status TakeBlinding(const RsaEngine::PublicPart& key, RsaEngine::PrivatePart& part,
                    RandomSource& random, WordArray& blind, WordArray& unblind) {
  const std::lock_guard lock(part.mutex);
  WordArray current_blind, current_unblind;
  if (part.blind.empty() || (part.uses + 1) % kBlindingUses == 0) {
    VM_TRY(NewBlinding(key, random, current_blind, current_unblind));
  } else {
    current_blind = part.blind;
    current_unblind = part.unblind;
  }
  WordArray next_blind = key.ring->Multiply(current_blind, current_blind);
  WordArray next_unblind = key.ring->Multiply(current_unblind, current_unblind);
  ++part.uses;
  part.blind = std::move(next_blind);
  part.unblind = std::move(next_unblind);
  blind = std::move(current_blind);
  unblind = std::move(current_unblind);
  return Status::Ok();
}

}  // namespace

void RsaEngine::Reset() {
  key_.Clear();
  public_.reset();
  private_.reset();
}

void RsaEngine::Prepare() {
  public_.reset();
  private_.reset();
  auto key = std::make_shared<PublicPart>();
  key->n = BigInteger::FromBytes(key_.n);
  if (key->n.IsOdd()) key->ring.emplace(key->n);
  const BigInteger e = BigInteger::FromBytes(key_.e);
  key->e.assign(e.words().begin(), e.words().end());
  public_ = key;
  if (!key_.HasPrivateKey() || !key->ring) return;

  auto part = std::make_shared<PrivatePart>();
  part->d = SecretWords(key_.d);
  const WordArray p = SecretWords(key_.p);
  part->q = SecretWords(key_.q);
  const bool odd_primes = !p.empty() && !part->q.empty() && Declassified(p[0] & part->q[0] & 1);
  bool crt = odd_primes && !key_.dp.empty() && !key_.dq.empty() && !key_.q_inv.empty();
  // Each CRT result is checked with e before it leaves (Boneh, DeMillo and Lipton, 1997): for a
  // key given without it, e comes from d and the primes. Where it cannot, d alone signs, whose
  // result gives no prime away when it is wrong. Either way e stays out of the key, which still
  // verifies nothing.
  if (crt && key->e.empty()) {
    key->e = key_.FindPublicExponent();
    crt = !key->e.empty();
  }
  if (crt) {
    part->mod_p.emplace(Montgomery::ForSecretModulus(p));
    part->mod_q.emplace(Montgomery::ForSecretModulus(part->q));
    part->dp = SecretWords(key_.dp);
    part->dq = SecretWords(key_.dq);
    part->q_inv = part->mod_p->Leave(part->mod_p->Enter(SecretWords(key_.q_inv)));
  }
  private_ = part;
}

Status RsaEngine::SetKey(const RsaKey& key) {
  Reset();
  if (key.n.empty()) return error::kRsaMissingModulus;
  if (IsPresentAndZero(key.n)) return error::kRsaZeroModulus;
  if (IsPresentAndZero(key.e)) return error::kRsaZeroPublicExponent;
  if (key.e.empty() && key.d.empty()) return error::kRsaMissingExponent;
  if (IsPresentAndZeroSecret(key.d)) return error::kRsaZeroPrivateExponent;
  if (key.GetModulusLength() > kMaxModulusBits / 8) return error::kBadKeySize;
  const int bits = BigInteger::FromBytes(key.n).BitLength();
  if (BigInteger::FromBytes(key.e).BitLength() > std::min(bits, kMaxPublicExponentBits)) {
    return error::kBadKeySize;
  }

  RsaKey completed = key;
  VM_TRY(completed.CompleteCrt());
  VM_TRY(completed.CompleteCoefficient());
  key_ = std::move(completed);
  Prepare();
  set_key_bits(bits);
  return Status::Ok();
}

Status RsaEngine::GenerateKey(bool with_private_exponent, RsaKey& out) {
  if (key_.n.empty()) VM_TRY(GenerateKeyInRange());
  out = key_;
  if (!with_private_exponent) out.d.Clear();
  return Status::Ok();
}

Status RsaEngine::GenerateKeyInRange() {
  VM_TRY(CheckKeySize(key_bits()));
  BigInteger p, q;
  VM_TRY(GeneratePrime(key_bits() / 2, random_source(), p));
  do {
    VM_TRY(GeneratePrime(key_bits() / 2, random_source(), q));
  } while (q.Equals(p));
  if (q.CompareTo(p) < 0) std::swap(p, q);

  const BigInteger e(kPublicExponent);
  BigInteger d;
  VM_TRY(e.ModInverse(p.Subtract(BigInteger::One()).Multiply(q.Subtract(BigInteger::One())), d));

  RsaKey key;
  key.e = e.ToUnsignedBytes();
  key.n = p.Multiply(q).ToUnsignedBytes();
  key.p = p.ToUnsignedBytes();
  key.q = q.ToUnsignedBytes();
  key.d = d.ToUnsignedBytes();
  VM_TRY(key.CompleteCrt());
  for (ByteString* value : {&key.dp, &key.dq, &key.q_inv}) KeyBase::FitInteger(0, *value);
  key_ = std::move(key);
  Prepare();
  return Status::Ok();
}

Status RsaEngine::PublicOperation(std::string_view input, ByteString& out) const {
  if (!key_.HasPublicKey() || !public_) return error::kRsaNoPublicKey;
  // RFC 8017 sections 5.2.2 and 8.2.2: the input has exactly the length of the modulus.
  if (input.size() > key_.GetModulusLength()) return error::kRsaDecryptionFailed;
  BigInteger x = BigInteger::FromBytes(input);
  if (x.CompareTo(public_->n) >= 0) return error::kRsaDecryptionFailed;
  if (const std::optional<Montgomery>& ring = public_->ring) {
    const WordArray y = ring->Leave(ring->PowPublic(ring->Enter(x.words()), public_->e));
    words::ToBytes(y, out.Extend(key_.GetModulusLength()));
    return Status::Ok();
  }
  VM_TRY(x.ModPow(BigInteger::FromBytes(key_.e), public_->n, x));
  out.Append(x.ToUnsignedBytes(key_.GetModulusLength()));
  return Status::Ok();
}

// The result keeps its full width all the way: a time that told whether it begins with zeros would
// be a padding oracle.
Status RsaEngine::PrivateOperation(std::string_view input, ByteString& out) const {
  if (!key_.HasPrivateKey() || !private_) return error::kRsaNoPrivateKey;
  if (input.size() > key_.GetModulusLength()) return error::kRsaDecryptionFailed;
  const BigInteger x = BigInteger::FromBytes(input);
  if (x.CompareTo(public_->n) >= 0) return error::kRsaDecryptionFailed;

  const Montgomery& ring = *public_->ring;
  PrivatePart& part = *private_;
  WordArray blinded(ring.size());
  std::copy(x.words().begin(), x.words().end(), blinded.begin());
  WordArray unblind;
  if (!public_->e.empty()) {
    WordArray blind;
    VM_TRY(TakeBlinding(*public_, part, random_source(), blind, unblind));
    blinded = ring.Multiply(blinded, blind);
  }

  WordArray result;
  bool done = part.mod_p.has_value();
  if (done) {
    result = PowWithPrimes(part, blinded);
    result.resize(ring.size());
    // One signature that is right modulo only one prime gives that prime away, so a result from
    // damaged CRT values must not get out. Whether it is right is no secret.
    if (!public_->e.empty()) {
      const WordArray check = ring.Leave(ring.PowPublic(ring.Enter(result), public_->e));
      done = ConstantTimeEquals(AsBytes(check), AsBytes(blinded));
    }
  }
  if (!done) {
    if (part.d.empty()) return error::kRsaNoPrivateKey;
    result = ring.Leave(ring.Pow(ring.Enter(blinded), part.d));
  }
  if (!unblind.empty()) result = ring.Multiply(result, unblind);
  words::ToBytes(result, out.Extend(key_.GetModulusLength()));
  return Status::Ok();
}

Status RsaEngine::SignHash(std::string_view hash, std::string_view hash_name, ByteString& signature,
                           bool use_pss, int salt_length) const {
  return use_pss ? SignPss(hash, hash_name, salt_length, signature)
                 : SignPkcs1(hash, hash_name, signature);
}

Status RsaEngine::VerifyHash(std::string_view hash, std::string_view hash_name,
                             std::string_view signature, bool& valid, bool use_pss, int salt_length,
                             bool strict_digest_info) const {
  valid = false;
  if (!use_pss) return VerifyPkcs1(hash, hash_name, signature, strict_digest_info, valid);
  VM_TRY(VerifyPss(hash, hash_name, salt_length, signature));
  valid = true;
  return Status::Ok();
}

Status RsaEngine::Encrypt(std::string_view data, ByteString& out, bool use_oaep,
                          const OaepParams& oaep) const {
  if (data.empty()) return error::kRsaNoData;
  if (key_.n.empty()) return error::kRsaNoPublicKey;
  return use_oaep ? EncryptOaep(data, oaep, out) : EncryptPkcs1(data, out);
}

Status RsaEngine::Decrypt(std::string_view data, ByteString& out, bool use_oaep,
                          const OaepParams& oaep) const {
  if (data.empty()) return error::kRsaNoData;
  if (key_.n.empty()) return error::kRsaNoPublicKey;
  return use_oaep ? DecryptOaep(data, oaep, out) : DecryptPkcs1(data, out);
}

}  // namespace vellumark
