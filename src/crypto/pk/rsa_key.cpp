#include "crypto/pk/rsa_key.h"

#include <algorithm>
#include <initializer_list>

#include "core/declassify.h"
#include "core/number_util.h"
#include "crypto/bignum/big_integer.h"
#include "crypto/bignum/constant_time.h"
#include "crypto/bignum/montgomery.h"
#include "crypto/errors.h"
#include "crypto/pk/asymmetric_engine.h"

namespace vellumark {
namespace {

/// As BigInteger::ToBytes gives a number: big-endian two's complement in as few bytes as hold it, a
/// length that the key's encoding shows anyway.
ByteString ToIntegerBytes(WordSpan value) {
  ByteString bytes;
  words::ToBytes(value, bytes.Extend(value.size() * sizeof(Word)));
  const std::string_view digits = StripSecretLeadingZeros(bytes);
  ByteString out;
  if (digits.empty() || Declassified(static_cast<uint8_t>(digits[0]) >> 7) != 0) out.AppendChar(0);
  out.Append(digits);
  return out;
}

/// a mod m, for an m of n words that is at least 2^(64(n - 1)) - 1, as p - 1 is for a p of n words
/// whose top word is not zero. A division by words (Knuth's algorithm D) guesses each quotient word
/// from the values; this one goes a bit at a time, in a time that follows only the lengths. The top
/// n - 1 words of a are at most m and take one subtraction; each bit after them doubles the
/// remainder, brings itself in and takes one more.
WordArray SecretRemainder(WordSpan a, WordSpan m) {
  const size_t head = std::min(a.size(), m.size() - 1);
  WordArray remainder(m.size());
  std::copy(a.end() - static_cast<ptrdiff_t>(head), a.end(), remainder.begin());
  words::ReduceOnce(remainder, 0, m);
  for (size_t bit = (a.size() - head) * kWordBits; bit-- > 0;) {
    const Word carry = words::Add(remainder, remainder);
    remainder[0] |= a[bit / kWordBits] >> bit % kWordBits & 1;
    words::ReduceOnce(remainder, carry, m);
  }
  return remainder;
}

/// Sets an absent `exponent` to d mod (prime - 1). Only the lengths show in the time, and whether
/// the prime is 0 or 1, which no key's is.
Status CompleteExponent(std::string_view d, std::string_view prime, ByteString& exponent) {
  if (!exponent.empty()) return Status::Ok();
  WordArray predecessor = SecretWords(prime);
  constexpr Word kOne[] = {1};
  Word nonzero = 0;
  if (!predecessor.empty()) {
    words::Subtract(predecessor, kOne);
    for (const Word word : predecessor) nonzero |= word;
  }
  if (Declassified(MaskIfZero(nonzero)) != 0) return error::kModulusNotPositive;
  exponent = ToIntegerBytes(SecretRemainder(SecretWords(d), predecessor));
  return Status::Ok();
}

/// q^-1 mod p as q^(p - 2), by Fermat's little theorem for the prime p: an exponentiation whose
/// time follows p's length alone, where an inverse by division steps follows the values of both
/// secrets. False, with nothing set, where p is even or q times the result is not 1 modulo p, as
/// when p is not prime; those keys are not sound, which may show.
bool InvertModuloPrime(std::string_view q_bytes, std::string_view p_bytes, ByteString& inverse) {
  const WordArray p = SecretWords(p_bytes);
  if (p.empty() || Declassified(p[0] & 1) == 0) return false;
  const Montgomery ring = Montgomery::ForSecretModulus(p);
  const WordArray q = ring.Enter(SecretWords(q_bytes));
  WordArray exponent = p;
  constexpr Word kTwo[] = {2};
  words::Subtract(exponent, kTwo);
  const WordArray power = ring.Pow(q, exponent);
  const WordArray check = ring.Leave(ring.Multiply(q, power));
  Word wrong = check[0] ^ 1;
  for (size_t i = 1; i < check.size(); ++i) wrong |= check[i];
  if (Declassified(MaskIfZero(wrong)) == 0) return false;
  inverse = ToIntegerBytes(ring.Leave(power));
  return true;
}

/// Whether e * d - 1 is a multiple of prime - 1, in a time that follows the lengths alone.
Word MaskIfInverseModuloPredecessor(WordSpan e, WordSpan d, std::string_view prime) {
  WordArray predecessor = SecretWords(prime);
  constexpr Word kOne[] = {1};
  if (predecessor.empty()) return 0;
  words::Subtract(predecessor, kOne);
  // A p of 1 or 2, which no key has, leaves a predecessor that the remainder does not take.
  if (predecessor.size() == 1 && Declassified(predecessor[0] >> 1) == 0) return 0;
  WordArray product(e.size() + d.size());
  words::Multiply(product, e, d);
  words::Subtract(product, kOne);
  Word rest = 0;
  for (const Word word : SecretRemainder(product, predecessor)) rest |= word;
  return MaskIfZero(rest);
}

/// Whether each number is no longer than the largest modulus that an engine takes. The completion's
/// work grows with the cube of a prime's length, and a key file may hold numbers of any length.
bool WithinKeySize(std::initializer_list<std::string_view> numbers) {
  constexpr size_t kLargest = AsymmetricEngine::kMaxModulusBits / 8;
  return std::ranges::all_of(numbers, [](std::string_view number) {
    return StripSecretLeadingZeros(number).size() <= kLargest;
  });
}

}  // namespace

size_t RsaKey::GetModulusLength() const { return StripLeadingZeros(n).size(); }

int RsaKey::GetModulusSize() const { return static_cast<int>((GetModulusLength() + 7) / 8 * 8); }

void RsaKey::NormalizeLengths() {
  const auto size = static_cast<size_t>(GetModulusSize());
  for (ByteString* value : {&n, &d}) FitInteger(size, *value);
  for (ByteString* value : {&p, &q, &dp, &dq, &q_inv}) FitInteger(size / 2, *value);
}

Status RsaKey::CompleteCrt() {
  if (d.empty() || p.empty() || q.empty()) return Status::Ok();
  if (!WithinKeySize({d, p, q})) return error::kBadKeySize;
  VM_TRY(CompleteExponent(d, p, dp));
  VM_TRY(CompleteExponent(d, q, dq));
  return CompleteCoefficient();
}

Status RsaKey::CompleteCoefficient() {
  if (p.empty() || q.empty() || !q_inv.empty()) return Status::Ok();
  if (!WithinKeySize({p, q})) return error::kBadKeySize;
  if (InvertModuloPrime(q, p, q_inv)) return Status::Ok();
  BigInteger inverse;
  VM_TRY(BigInteger::FromBytes(q).ModInverse(BigInteger::FromBytes(p), inverse));
  q_inv = inverse.ToBytes();
  return Status::Ok();
}

WordArray RsaKey::FindPublicExponent() const {
  if (d.empty() || p.empty() || q.empty() || !WithinKeySize({d, p, q})) return {};
  const WordArray secret = SecretWords(d);
  if (secret.empty()) return {};
  for (const Word candidate : {65537, 3, 5, 17, 257}) {
    const Word e[] = {candidate};
    const Word both =
        MaskIfInverseModuloPredecessor(e, secret, p) & MaskIfInverseModuloPredecessor(e, secret, q);
    // Which exponent it is, is public.
    if (Declassified(both) != 0) return WordArray(std::begin(e), std::end(e));
  }
  return {};
}

Status RsaKey::RecomputeCrt() {
  if (d.empty() || p.empty() || q.empty()) return Status::Ok();
  for (ByteString* value : {&dp, &dq, &q_inv}) value->Clear();
  return CompleteCrt();
}

namespace {

BigInteger Gcd(BigInteger a, BigInteger b) {
  while (!b.IsZero()) {
    BigInteger remainder = a.Remainder(b);
    a = std::move(b);
    b = std::move(remainder);
  }
  return a;
}

/// Whether a b = 1 modulo m.
bool AreInverses(const BigInteger& a, const BigInteger& b, const BigInteger& m) {
  return a.Multiply(b).Remainder(m).Equals(BigInteger::One());
}

}  // namespace

bool RsaKey::IsConsistent() const {
  if (!WithinKeySize({n, e, d, p, q, dp, dq, q_inv})) return false;
  const BigInteger modulus = BigInteger::FromBytes(n);
  const BigInteger exponent = BigInteger::FromBytes(e);
  const BigInteger secret = BigInteger::FromBytes(d);
  if (p.empty() || q.empty()) return p.empty() && q.empty();
  const BigInteger first = BigInteger::FromBytes(p);
  const BigInteger second = BigInteger::FromBytes(q);
  if (!first.Multiply(second).Equals(modulus)) return false;
  const BigInteger& one = BigInteger::One();
  for (const auto& [prime, crt] : {std::pair{&first, &dp}, std::pair{&second, &dq}}) {
    const BigInteger order = prime->Subtract(one);
    if (order.sign() <= 0) return false;
    // A key without e (some files give one so) can still show d and the CRT values disagreeing.
    if (e.empty()) {
      if (!d.empty() && !crt->empty() &&
          !secret.Remainder(order).Equals(BigInteger::FromBytes(*crt))) {
        return false;
      }
      continue;
    }
    if (!d.empty() && !AreInverses(exponent, secret, order)) return false;
    if (!crt->empty() && !AreInverses(exponent, BigInteger::FromBytes(*crt), order)) return false;
  }
  return q_inv.empty() || AreInverses(second, BigInteger::FromBytes(q_inv), first);
}

Status RsaKey::RecoverPrimes() {
  if (d.empty() || !p.empty() || !q.empty() || !HasPublicKey()) return Status::Ok();
  if (!WithinKeySize({n, e, d})) return error::kBadKeySize;
  const BigInteger modulus = BigInteger::FromBytes(n);
  const BigInteger& one = BigInteger::One();
  const BigInteger below = modulus.Subtract(one);
  // e d - 1 is a multiple of lcm(p - 1, q - 1): k = 2^t r with r odd.
  const BigInteger k = BigInteger::FromBytes(d).Multiply(BigInteger::FromBytes(e)).Subtract(one);
  if (k.sign() <= 0 || k.IsOdd() || !modulus.IsOdd()) return error::kRsaInconsistentKey;
  const int t = k.LowestSetBit();
  const BigInteger r = k.ShiftRight(t);
  // For each base, a square root of 1 other than 1 and n - 1 gives a factor; half the bases do.
  for (int64_t base = 2; base < 50; ++base) {
    BigInteger y;
    VM_TRY(BigInteger(base).ModPow(r, modulus, y));
    for (int i = 0; i < t && !y.Equals(one) && !y.Equals(below); ++i) {
      BigInteger square = y.Square().Remainder(modulus);
      if (square.Equals(one)) {
        const BigInteger factor = Gcd(y.Subtract(one), modulus);
        p = factor.ToBytes();
        q = modulus.Divide(factor).ToBytes();
        VM_TRY(CompleteCrt());
        return IsConsistent() ? Status::Ok() : error::kRsaInconsistentKey;
      }
      y = std::move(square);
    }
  }
  return error::kRsaInconsistentKey;
}

}  // namespace vellumark
