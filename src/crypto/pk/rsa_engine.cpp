#include "crypto/pk/rsa_engine.h"

#include <algorithm>
#include <utility>

#include "core/number_util.h"
#include "crypto/bignum/montgomery.h"
#include "crypto/errors.h"

namespace vellumark {
namespace {

constexpr int64_t kPublicExponent = 65537;
/// FIPS 186-5, A.1.1, has e below 2^256. A longer one, in a certificate, would only serve to stall
/// verification: with a modulus of the largest size, for a minute.
constexpr int kMaxPublicExponentBits = 256;

bool IsPresentAndZero(std::string_view value) {
  return !value.empty() && StripLeadingZeros(value).empty();
}

/// Garner's formula, RFC 8017 section 5.1.2. False when the key has no usable primes.
bool PowWithPrimes(const RsaKey& key, WordSpan x, WordArray& result) {
  const BigInteger p = BigInteger::FromBytes(key.p);
  const BigInteger q = BigInteger::FromBytes(key.q);
  if (!p.IsOdd() || !q.IsOdd() || key.dp.empty() || key.dq.empty() || key.q_inv.empty()) {
    return false;
  }

  const Montgomery mod_p(p);
  const Montgomery mod_q(q);
  const WordArray m1 = mod_p.Pow(mod_p.Enter(x), BigInteger::FromBytes(key.dp).words());
  const WordArray m2 =
      mod_q.Leave(mod_q.Pow(mod_q.Enter(x), BigInteger::FromBytes(key.dq).words()));
  const WordArray q_inv = mod_p.Enter(BigInteger::FromBytes(key.q_inv).words());
  const WordArray h = mod_p.Leave(mod_p.Multiply(q_inv, mod_p.Subtract(m1, mod_p.Enter(m2))));

  result.resize(h.size() + q.words().size());
  words::Multiply(result, h, q.words());
  words::Add(result, m2);
  return true;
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

}  // namespace

Status RsaEngine::SetKey(const RsaKey& key) {
  key_.Clear();
  if (key.n.empty()) return error::kRsaMissingModulus;
  if (IsPresentAndZero(key.n)) return error::kRsaZeroModulus;
  if (IsPresentAndZero(key.e)) return error::kRsaZeroPublicExponent;
  if (key.e.empty() && key.d.empty()) return error::kRsaMissingExponent;
  if (IsPresentAndZero(key.d)) return error::kRsaZeroPrivateExponent;
  if (key.GetModulusLength() > kMaxModulusBits / 8) return error::kBadKeySize;
  const int bits = BigInteger::FromBytes(key.n).BitLength();
  if (BigInteger::FromBytes(key.e).BitLength() > std::min(bits, kMaxPublicExponentBits)) {
    return error::kBadKeySize;
  }

  RsaKey completed = key;
  VM_TRY(completed.CompleteCrt());
  VM_TRY(completed.CompleteCoefficient());
  key_ = std::move(completed);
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
  return Status::Ok();
}

Status RsaEngine::PublicOperation(std::string_view input, ByteString& out) const {
  if (!key_.HasPublicKey()) return error::kRsaNoPublicKey;
  // RFC 8017 sections 5.2.2 and 8.2.2: the input has exactly the length of the modulus.
  if (input.size() > key_.GetModulusLength()) return error::kRsaDecryptionFailed;
  const BigInteger n = BigInteger::FromBytes(key_.n);
  BigInteger x = BigInteger::FromBytes(input);
  if (x.CompareTo(n) >= 0) return error::kRsaDecryptionFailed;
  VM_TRY(x.ModPow(BigInteger::FromBytes(key_.e), n, x));
  out.Append(x.ToUnsignedBytes(key_.GetModulusLength()));
  return Status::Ok();
}

// The result keeps its full width all the way: a time that told whether it begins with zeros would
// be a padding oracle.
Status RsaEngine::PrivateOperation(std::string_view input, ByteString& out) const {
  const BigInteger n = BigInteger::FromBytes(key_.n);
  if (!key_.HasPrivateKey() || !n.IsOdd()) return error::kRsaNoPrivateKey;
  if (input.size() > key_.GetModulusLength()) return error::kRsaDecryptionFailed;
  const BigInteger x = BigInteger::FromBytes(input);
  if (x.CompareTo(n) >= 0) return error::kRsaDecryptionFailed;

  const Montgomery mod_n(n);
  const WordArray residue = mod_n.Enter(x.words());
  WordArray result;
  bool done = PowWithPrimes(key_, x.words(), result);
  // One signature that is right modulo only one prime gives that prime away, so a result from
  // damaged CRT values must not get out.
  if (done && !key_.e.empty()) {
    done = mod_n.PowPublic(mod_n.Enter(result), BigInteger::FromBytes(key_.e).words()) == residue;
  }
  if (!done) {
    if (key_.d.empty()) return error::kRsaNoPrivateKey;
    result = mod_n.Leave(mod_n.Pow(residue, BigInteger::FromBytes(key_.d).words()));
  }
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
