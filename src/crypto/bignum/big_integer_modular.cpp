#include <algorithm>
#include <span>
#include <utility>

#include "crypto/bignum/big_integer.h"
#include "crypto/bignum/divsteps.h"
#include "crypto/bignum/montgomery.h"
#include "crypto/errors.h"

namespace vellumark {
namespace {

using Wide = __int128;

/// Signed numbers in limbs of 62 bits, least significant first: all but the top one in [0, 2^62),
/// the top one signed. A batch of steps divides by 2^62, which so is a shift by one limb.
using Limbs = ValueArray<int64_t>;
constexpr int kLimbBits = kDivstepBatch;
constexpr int64_t kLimbMask = (int64_t{1} << kLimbBits) - 1;

/// Enough limbs for a number of `words` words; the top one, a whole signed word, has room for the
/// coefficients' range of (-2m, m) as well.
size_t LimbCount(size_t words) { return (words * kWordBits + kLimbBits - 1) / kLimbBits; }

Limbs ToLimbs(WordSpan words, size_t count) {
  Limbs limbs(count);
  unsigned __int128 pending = 0;
  size_t bits = 0, next = 0;
  for (int64_t& limb : limbs) {
    if (bits < kLimbBits && next < words.size()) {
      pending |= static_cast<unsigned __int128>(words[next++]) << bits;
      bits += kWordBits;
    }
    limb = static_cast<int64_t>(pending) & kLimbMask;
    pending >>= kLimbBits;
    bits -= std::min<size_t>(bits, kLimbBits);
  }
  return limbs;
}

/// The two's complement of `limbs` in `count` words.
WordArray ToWords(const Limbs& limbs, size_t count) {
  WordArray words(count);
  Wide pending = 0;
  size_t bits = 0, next = 0;
  for (Word& word : words) {
    if (bits < kWordBits && next < limbs.size()) {
      pending += Wide{limbs[next++]} << bits;
      bits += kLimbBits;
    }
    if (bits < kWordBits && next < limbs.size()) {
      pending += Wide{limbs[next++]} << bits;
      bits += kLimbBits;
    }
    word = static_cast<Word>(pending);
    pending >>= kWordBits;
    bits -= std::min(bits, kWordBits);
  }
  return words;
}

/// 2^62 (f, g) = t (f, g): exactly, since the steps leave the low 62 bits of both products zero.
void ApplyExact(const DivstepMatrix& t, std::span<int64_t> f, std::span<int64_t> g) {
  Wide cf = Wide{t.u} * f[0] + Wide{t.v} * g[0];
  Wide cg = Wide{t.q} * f[0] + Wide{t.r} * g[0];
  cf >>= kLimbBits;
  cg >>= kLimbBits;
  for (size_t i = 1; i < f.size(); ++i) {
    cf += Wide{t.u} * f[i] + Wide{t.v} * g[i];
    cg += Wide{t.q} * f[i] + Wide{t.r} * g[i];
    f[i - 1] = static_cast<int64_t>(cf) & kLimbMask;
    g[i - 1] = static_cast<int64_t>(cg) & kLimbMask;
    cf >>= kLimbBits;
    cg >>= kLimbBits;
  }
  f.back() = static_cast<int64_t>(cf);
  g.back() = static_cast<int64_t>(cg);
}

/// The same for the coefficients d and e, modulo m: each gains the multiple of m that makes it
/// divisible by 2^62. Taken from (-2m, m), they stay there: with k in [0, 2^62) and the
/// multiple u [d < 0] + v [e < 0] - k, the sum is u d' + v e' - k m for d' and e' in (-m, m).
void ApplyModular(const DivstepMatrix& t, Limbs& d, Limbs& e, const Limbs& m, uint64_t m_inverse) {
  const int64_t d_sign = d.back() >> 63, e_sign = e.back() >> 63;
  int64_t md = (t.u & d_sign) + (t.v & e_sign), me = (t.q & d_sign) + (t.r & e_sign);
  const auto low = [](int64_t x, int64_t y, int64_t z, int64_t w) {
    return static_cast<uint64_t>(x) * static_cast<uint64_t>(y) +
           static_cast<uint64_t>(z) * static_cast<uint64_t>(w);
  };
  md -= static_cast<int64_t>((m_inverse * low(t.u, d[0], t.v, e[0]) + static_cast<uint64_t>(md)) &
                             kLimbMask);
  me -= static_cast<int64_t>((m_inverse * low(t.q, d[0], t.r, e[0]) + static_cast<uint64_t>(me)) &
                             kLimbMask);
  Wide cd = Wide{t.u} * d[0] + Wide{t.v} * e[0] + Wide{md} * m[0];
  Wide ce = Wide{t.q} * d[0] + Wide{t.r} * e[0] + Wide{me} * m[0];
  cd >>= kLimbBits;
  ce >>= kLimbBits;
  for (size_t i = 1; i < d.size(); ++i) {
    cd += Wide{t.u} * d[i] + Wide{t.v} * e[i] + Wide{md} * m[i];
    ce += Wide{t.q} * d[i] + Wide{t.r} * e[i] + Wide{me} * m[i];
    d[i - 1] = static_cast<int64_t>(cd) & kLimbMask;
    e[i - 1] = static_cast<int64_t>(ce) & kLimbMask;
    cd >>= kLimbBits;
    ce >>= kLimbBits;
  }
  d.back() = static_cast<int64_t>(cd);
  e.back() = static_cast<int64_t>(ce);
}

/// Whether the top limb of a number is only its sign, as 0 or -1.
bool IsSignOnly(int64_t limb) { return limb == 0 || limb == -1; }

/// Moves a top limb of 0 or -1 into the one below, which then holds the sign.
void Fold(std::span<int64_t> limbs) {
  limbs[limbs.size() - 2] |= static_cast<int64_t>(static_cast<uint64_t>(limbs.back()) << kLimbBits);
}

/// The inverse of a (below m) modulo an odd m > 1 by batches of division steps on the low limbs,
/// many times faster than the binary algorithm on whole words. Modulo m, d * a is f and e * a is
/// g throughout; when g reaches zero, f is the gcd up to its sign. False where that is not one.
/// The time follows the values.
bool ModInverseOdd(WordSpan a, WordSpan m, WordArray& inverse) {
  const size_t count = LimbCount(m.size());
  const Limbs modulus = ToLimbs(m, count);
  // m^-1 modulo 2^62, from m^-1 modulo 2^64.
  const uint64_t m_inverse = 0 - Montgomery::NegatedInverse(m[0]);
  Limbs f = modulus, g = ToLimbs(a, count), d(count), e(count);
  e[0] = 1;
  int64_t delta = 1;
  // f and g only shrink, so their top limbs fall away as they empty.
  size_t length = count;
  while (!std::all_of(g.begin(), g.begin() + static_cast<ptrdiff_t>(length),
                      [](int64_t limb) { return limb == 0; })) {
    const DivstepMatrix t =
        PublicDivsteps(static_cast<uint64_t>(f[0]), static_cast<uint64_t>(g[0]), delta);
    const std::span<int64_t> active_f(f.data(), length), active_g(g.data(), length);
    ApplyExact(t, active_f, active_g);
    ApplyModular(t, d, e, modulus, m_inverse);
    if (length > 1 && IsSignOnly(f[length - 1]) && IsSignOnly(g[length - 1])) {
      Fold(active_f);
      Fold(active_g);
      --length;
    }
  }
  for (; length > 1 && IsSignOnly(f[length - 1]); --length) Fold({f.data(), length});
  if (length > 1 || (f[0] != 1 && f[0] != -1)) return false;

  // d * f is the inverse, in (-2m, 2m); two's complement in one word more than m brings it below m.
  WordArray value = ToWords(d, m.size() + 1);
  if (f[0] < 0) {
    for (Word& word : value) word = ~word;
    const Word one = 1;
    words::Add(value, {&one, 1});
  }
  while (value.back() >> (kWordBits - 1) != 0) words::Add(value, m);
  while (words::Compare(value, m) >= 0) words::Subtract(value, m);
  value.pop_back();
  inverse = std::move(value);
  return true;
}

}  // namespace

Status BigInteger::Mod(const BigInteger& m, BigInteger& result) const {
  if (m.sign() < 1) return error::kModulusNotPositive;
  BigInteger remainder = Remainder(m);
  result = remainder.negative_ ? remainder.Add(m) : std::move(remainder);
  return Status::Ok();
}

Status BigInteger::ModPow(const BigInteger& exponent, const BigInteger& m,
                          BigInteger& result) const {
  BigInteger base;
  VM_TRY(exponent.negative_ ? ModInverse(m, base) : Mod(m, base));

  if (m.IsOdd()) {
    const Montgomery ring(m);
    result = BigInteger(ring.Leave(ring.PowPublic(ring.Enter(base.words_), exponent.words_)));
    return Status::Ok();
  }

  // No sound key has an even modulus, so this needs to be neither fast nor discreet.
  const BigInteger bits = exponent.Abs();
  BigInteger power = One();
  for (size_t bit = words::BitLength(bits.words_); bit-- > 0;) {
    power = power.Square().Remainder(m);
    if (bits.TestBit(bit)) power = power.Multiply(base).Remainder(m);
  }
  result = std::move(power);
  return Status::Ok();
}

Status BigInteger::ModInverse(const BigInteger& m, BigInteger& result) const {
  if (m.IsOdd() && !m.Equals(One())) {
    BigInteger reduced;
    VM_TRY(Mod(m, reduced));
    WordArray inverse;
    if (!ModInverseOdd(reduced.words_, m.words_, inverse)) return error::kNoInverse;
    result = BigInteger(std::move(inverse));
    return Status::Ok();
  }
  // Euclid's algorithm. Modulo m, a is this number times a_factor, and likewise b.
  BigInteger a = m;
  BigInteger b;
  VM_TRY(Mod(m, b));
  BigInteger a_factor;
  BigInteger b_factor = One();
  while (!b.IsZero()) {
    const BigInteger quotient = a.DivideAndRemainder(b, a);
    a_factor = a_factor.Subtract(quotient.Multiply(b_factor));
    std::swap(a, b);
    std::swap(a_factor, b_factor);
  }
  if (!a.Equals(One())) return error::kNoInverse;
  return a_factor.Mod(m, result);
}

}  // namespace vellumark
