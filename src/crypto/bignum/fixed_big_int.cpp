/*
 * Does arithmetic on integers held in a fixed array of words, up to modular exponentiation and the
 * extended gcd. Signed addition and subtraction come down to adding or subtracting magnitudes; Mod
 * is built from one-bit shifts and such subtractions, ModExp from Mod and MontgomeryMultiply, and
 * ExtendedGcd from signed sums and halvings. The helpers measure operands without their zero top
 * words, so an untrimmed count does not change a sum or a comparison. The multi-step operations
 * work in locals and copy to the output last, which is what lets an output be an input too.
 */
#include "crypto/bignum/fixed_big_int.h"

#include <algorithm>
#include <bit>

#include "crypto/errors.h"
#include "crypto/random/random_source.h"

namespace vellumark {
namespace {

constexpr int kMax = FixedBigInt::kMaxWords;

/// The words of the value, without zero words at the top; a count outside the array counts as
/// what the array holds, which callers have refused before.
int Used(const FixedBigInt& x) {
  int n = std::clamp(x.count, 0, kMax);
  while (n > 0 && x.words[n - 1] == 0) --n;
  return n;
}

bool TooLong(const FixedBigInt& x) { return x.count > kMax; }

int CompareMagnitudes(const FixedBigInt& a, const FixedBigInt& b) {
  const int na = Used(a), nb = Used(b);
  if (na != nb) return na > nb ? 1 : -1;
  for (int i = na; i-- > 0;) {
    if (a.words[i] != b.words[i]) return a.words[i] > b.words[i] ? 1 : -1;
  }
  return 0;
}

void SetCount(FixedBigInt& x, int n) {
  x.count = std::max(n, 1);
  FixedBigInt::Trim(x);
}

/// |a| + |b| into `out`, with the sign given.
Status AddMagnitudes(const FixedBigInt& a, const FixedBigInt& b, bool non_negative,
                     FixedBigInt& out) {
  const int na = Used(a), nb = Used(b), n = std::max(na, nb);
  FixedBigInt sum(0);
  uint64_t carry = 0;
  for (int i = 0; i < n; ++i) {
    carry += uint64_t{i < na ? a.words[i] : 0u} + (i < nb ? b.words[i] : 0u);
    sum.words[i] = static_cast<uint32_t>(carry);
    carry >>= 32;
  }
  int used = n;
  // Two words and a carry of 1 stay below 2^33, so what is carried out is 0 or 1.
  if (carry) {
    if (n == kMax) return error::kFixedOverflow;
    sum.words[used++] = 1;
  }
  SetCount(sum, used);
  sum.non_negative = non_negative;
  FixedBigInt::Copy(out, sum);
  return Status::Ok();
}

/// |larger| - |smaller| into `out`, for a larger magnitude that is not below the smaller; the
/// sign given, or non-negative for zero.
void SubtractMagnitudes(const FixedBigInt& larger, const FixedBigInt& smaller, bool non_negative,
                        FixedBigInt& out) {
  const int nl = Used(larger), ns = Used(smaller);
  FixedBigInt difference(0);
  int64_t borrow = 0;
  for (int i = 0; i < nl; ++i) {
    // A negative difference wraps to the right word when narrowed, and the next word pays for it:
    // 0 - 1 stores 0xffffffff and borrows 1. No borrow is left at the end, because the larger
    // magnitude comes first.
    const int64_t value = int64_t{larger.words[i]} - (i < ns ? smaller.words[i] : 0u) - borrow;
    borrow = value < 0;
    difference.words[i] = static_cast<uint32_t>(value);
  }
  SetCount(difference, nl);
  difference.non_negative = non_negative || FixedBigInt::IsZero(difference);
  FixedBigInt::Copy(out, difference);
}

/// a + b with the signs of `a` and of `b` as given.
Status SignedSum(const FixedBigInt& a, bool a_non_negative, const FixedBigInt& b,
                 bool b_non_negative, FixedBigInt& out) {
  if (TooLong(a) || TooLong(b)) return error::kFixedOverflow;
  // Equal signs add the magnitudes; otherwise the smaller is taken from the larger, whose sign
  // wins. Subtract gets here with the sign of b flipped: 3 - 5 compares 3 with 5, forms 5 - 3 and
  // takes the flipped sign, giving -2.
  if (a_non_negative == b_non_negative) return AddMagnitudes(a, b, a_non_negative, out);
  if (CompareMagnitudes(a, b) >= 0) {
    SubtractMagnitudes(a, b, a_non_negative, out);
  } else {
    SubtractMagnitudes(b, a, b_non_negative, out);
  }
  return Status::Ok();
}

/// Halves a value that is even, keeping its sign.
void Halve(FixedBigInt& x) { FixedBigInt::ShiftRightOne(x); }

}  // namespace

const FixedBigInt& FixedBigInt::One() {
  static constexpr FixedBigInt kOne(1);
  return kOne;
}

Status FixedBigInt::FromBytes(std::string_view bytes, FixedBigInt& out) {
  const size_t n = (bytes.size() + 3) / 4;
  if (n > static_cast<size_t>(kMax)) return error::kFixedOverflow;
  for (size_t i = 0; i < n; ++i) {
    uint32_t word = 0;
    // Word i ends 4i bytes before the end of the input.
    const size_t end = bytes.size() - 4 * i;
    // Only the topmost word can have fewer than four bytes. The bytes 01 02 03 04 05 give word 0
    // as 0x02030405 and word 1 as 0x01.
    for (size_t j = end >= 4 ? end - 4 : 0; j < end; ++j) {
      word = word << 8 | static_cast<uint8_t>(bytes[j]);
    }
    out.words[i] = word;
  }
  out.count = static_cast<int>(n);
  while (out.count > 1 && out.words[out.count - 1] == 0) --out.count;
  return Status::Ok();
}

Status FixedBigInt::Random(FixedBigInt& out, int n, RandomSource& random) {
  if (n < 0 || n > kMax) return error::kFixedOverflow;
  FixedBigInt value(0);
  VM_TRY(random.Fill(MutableByteSpan(reinterpret_cast<uint8_t*>(value.words.data()),
                                     sizeof(uint32_t) * static_cast<size_t>(n))));
  value.count = n;
  Copy(out, value);
  return Status::Ok();
}

void FixedBigInt::Copy(FixedBigInt& dst, const FixedBigInt& src) {
  if (&dst == &src) return;
  const int n = std::clamp(src.count, 0, kMax);
  // Clearing the rest of the array matters to MontgomeryMultiply, which reads n words of each
  // operand whatever its count. A copy onto itself returns earlier and clears nothing.
  std::fill(std::copy_n(src.words.begin(), n, dst.words.begin()), dst.words.end(), 0);
  dst.count = n;
  dst.non_negative = src.non_negative;
}

void FixedBigInt::SetZero(FixedBigInt& x) {
  x.words.fill(0);
  x.count = 1;
}

void FixedBigInt::Trim(FixedBigInt& x) {
  x.count = std::clamp(x.count, 0, kMax);
  while (x.count > 1 && x.words[x.count - 1] == 0) --x.count;
}

void FixedBigInt::Swap(FixedBigInt*& a, FixedBigInt*& b) { std::swap(a, b); }

bool FixedBigInt::IsZero(const FixedBigInt& x) { return Used(x) == 0; }

bool FixedBigInt::IsEven(const FixedBigInt& x) { return (x.words[0] & 1) == 0; }

bool FixedBigInt::TestBit(const FixedBigInt& x, int n) {
  if (n < 0 || n / 32 >= std::clamp(x.count, 0, kMax)) return false;
  return (x.words[n / 32] >> n % 32 & 1) != 0;
}

bool FixedBigInt::TestBitOneBased(const FixedBigInt& x, unsigned n) {
  // The cap keeps the conversion to int in range; 12288 is the first bit past the array, so it
  // reads as false.
  return n > 0 && TestBit(x, static_cast<int>(std::min(n - 1, unsigned{32 * kMax})));
}

Status FixedBigInt::SetBit(FixedBigInt& x, unsigned n, bool value) {
  const unsigned word = n / 32;
  if (word >= static_cast<unsigned>(kMax)) return error::kFixedOverflow;
  if (static_cast<int>(word) >= x.count) {
    // Words above the count may hold leftovers of an earlier value, which raising the count would
    // bring into this one.
    std::fill(x.words.begin() + std::max(x.count, 0), x.words.begin() + word + 1, 0);
    x.count = static_cast<int>(word) + 1;
  }
  const uint32_t bit = uint32_t{1} << n % 32;
  x.words[word] = value ? x.words[word] | bit : x.words[word] & ~bit;
  return Status::Ok();
}

int FixedBigInt::BitLength(const FixedBigInt& x) {
  const int n = Used(x);
  // The words {0, 5} give 32 + 3 = 35.
  return n == 0 ? 0 : 32 * (n - 1) + std::bit_width(x.words[n - 1]);
}

bool FixedBigInt::IsGreater(const FixedBigInt& a, const FixedBigInt& b) {
  return CompareMagnitudes(a, b) > 0;
}

bool FixedBigInt::Equals(const FixedBigInt& a, const FixedBigInt& b) {
  if (CompareMagnitudes(a, b) != 0) return false;
  return a.non_negative == b.non_negative || IsZero(a);
}

Status FixedBigInt::Add(const FixedBigInt& a, const FixedBigInt& b, FixedBigInt& out) {
  return SignedSum(a, a.non_negative, b, b.non_negative, out);
}

Status FixedBigInt::Subtract(const FixedBigInt& a, const FixedBigInt& b, FixedBigInt& out) {
  return SignedSum(a, a.non_negative, b, !b.non_negative, out);
}

Status FixedBigInt::Increment(FixedBigInt& x) { return Add(x, One(), x); }

Status FixedBigInt::AddWord(const FixedBigInt& x, uint32_t w, FixedBigInt& out) {
  if (TooLong(x)) return error::kFixedOverflow;
  return AddMagnitudes(x, FixedBigInt(w), out.non_negative, out);
}

Status FixedBigInt::MultiplyWord(const FixedBigInt& x, uint32_t w, FixedBigInt& out) {
  if (TooLong(x)) return error::kFixedOverflow;
  const int n = Used(x);
  FixedBigInt product(0);
  uint64_t carry = 0;
  for (int i = 0; i < n; ++i) {
    carry += uint64_t{x.words[i]} * w;
    product.words[i] = static_cast<uint32_t>(carry);
    carry >>= 32;
  }
  int used = n;
  if (carry) {
    if (n == kMax) return error::kFixedOverflow;
    product.words[used++] = static_cast<uint32_t>(carry);
  }
  SetCount(product, used);
  product.non_negative = out.non_negative;
  Copy(out, product);
  return Status::Ok();
}

Status FixedBigInt::Multiply(const FixedBigInt& a, const FixedBigInt& b, FixedBigInt& out) {
  if (TooLong(a) || TooLong(b)) return error::kFixedOverflow;
  const int na = Used(a), nb = Used(b);
  if (na == 0 || nb == 0) {
    SetZero(out);
    return Status::Ok();
  }
  // The product of the top words may still leave the top word of the sum empty.
  if (na + nb - 1 > kMax) return error::kFixedOverflow;
  std::array<uint32_t, 2 * kMax> product{};
  for (int i = 0; i < na; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < nb; ++j) {
      // Cannot overflow: (2^32 - 1)^2 plus two more words of at most 2^32 - 1 is exactly 2^64 - 1.
      carry += uint64_t{a.words[i]} * b.words[j] + product[i + j];
      product[i + j] = static_cast<uint32_t>(carry);
      carry >>= 32;
    }
    // No earlier row has reached this word, so the carry is stored and not added.
    product[i + nb] = static_cast<uint32_t>(carry);
  }
  int used = na + nb;
  while (used > 1 && product[used - 1] == 0) --used;
  // Factors of 192 and 193 words pass the first check, but their product has 384 or 385 words, and
  // only now is it known which.
  if (used > kMax) return error::kFixedOverflow;
  FixedBigInt result(0);
  std::copy_n(product.begin(), used, result.words.begin());
  result.count = used;
  result.non_negative = a.non_negative == b.non_negative;
  Copy(out, result);
  return Status::Ok();
}

Status FixedBigInt::Mod(const FixedBigInt& a, const FixedBigInt& m, FixedBigInt& out) {
  if (TooLong(a) || TooLong(m)) return error::kFixedOverflow;
  if (IsZero(m)) return error::kFixedZeroOperand;
  // Long division bit by bit: the remainder stays below m, so it never needs more words than m
  // and one more for the shift.
  FixedBigInt rest(0);
  for (int bit = BitLength(a); bit-- > 0;) {
    VM_TRY(ShiftLeftOne(rest));
    rest.words[0] |= TestBit(a, bit) ? 1 : 0;
    // One subtraction is enough, since a remainder below m, doubled and plus one bit, stays below
    // 2m. For 13 mod 5 the bits 1101 take the remainder through 1, 3, 6 - 5 = 1 and 3.
    if (CompareMagnitudes(rest, m) >= 0) SubtractMagnitudes(rest, m, true, rest);
  }
  rest.non_negative = true;
  Copy(out, rest);
  return Status::Ok();
}

Status FixedBigInt::ShiftLeftOne(FixedBigInt& x) {
  const int n = std::clamp(x.count, 0, kMax);
  const uint32_t top = n > 0 ? x.words[n - 1] >> 31 : 0;
  if (top && n == kMax) return error::kFixedOverflow;
  // From the top down, so that each word takes the high bit of its lower neighbour before that one
  // is shifted.
  for (int i = n; i-- > 0;) {
    x.words[i] = x.words[i] << 1 | (i > 0 ? x.words[i - 1] >> 31 : 0);
  }
  if (top) x.words[n] = 1;
  x.count = n + static_cast<int>(top);
  return Status::Ok();
}

void FixedBigInt::ShiftRightOne(FixedBigInt& x) {
  const int n = std::clamp(x.count, 0, kMax);
  // From the bottom up, so that the upper neighbour still has its old low bit. Halving can empty
  // only one more word, so a trimmed value stays trimmed.
  for (int i = 0; i < n; ++i) {
    x.words[i] = x.words[i] >> 1 | (i + 1 < n ? x.words[i + 1] << 31 : 0);
  }
  if (n > 1 && x.words[n - 1] == 0) x.count = n - 1;
}

Status FixedBigInt::ShiftLeft(FixedBigInt& x, unsigned bits) { return ShiftLeftInto(x, bits, x); }

void FixedBigInt::ShiftRight(FixedBigInt& x, unsigned bits) {
  const int n = std::clamp(x.count, 0, kMax);
  const unsigned whole = bits / 32, part = bits % 32;
  if (whole >= static_cast<unsigned>(n)) {
    x.count = 1;
    x.words[0] = 0;
    return;
  }
  const int kept = n - static_cast<int>(whole);
  for (int i = 0; i < kept; ++i) {
    const uint32_t low = x.words[i + whole];
    // A shift by a multiple of 32 has no bits to bring down, and shifting a 32-bit word by 32
    // would be undefined, hence the test of `part`.
    const uint32_t high = i + 1 < kept && part ? x.words[i + whole + 1] << (32 - part) : 0;
    x.words[i] = low >> part | high;
  }
  x.count = kept;
  Trim(x);
}

Status FixedBigInt::ShiftLeftInto(const FixedBigInt& x, unsigned bits, FixedBigInt& out) {
  const int n = std::clamp(x.count, 0, kMax);
  const unsigned whole = bits / 32, part = bits % 32;
  // Keeps one word spare for the bits that leave the top word, so the words in use and the
  // whole-word shift may come to 383 at most, even when no bits spill over.
  if (n + whole > static_cast<unsigned>(kMax) - 1) return error::kFixedOverflow;
  FixedBigInt shifted(0);
  for (int i = 0; i < n; ++i) {
    shifted.words[i + whole] |= x.words[i] << part;
    if (part) shifted.words[i + whole + 1] = x.words[i] >> (32 - part);
  }
  SetCount(shifted, n + static_cast<int>(whole) + 1);
  shifted.non_negative = out.non_negative;
  Copy(out, shifted);
  return Status::Ok();
}

Status FixedBigInt::ShiftLeftWords(FixedBigInt& x, int n) {
  const int count = std::clamp(x.count, 0, kMax);
  if (n < 0 || count + n > kMax) return error::kFixedOverflow;
  // Copies backwards because source and target overlap; going forwards would overwrite words not
  // yet moved.
  std::copy_backward(x.words.begin(), x.words.begin() + count, x.words.begin() + count + n);
  std::fill_n(x.words.begin(), n, 0);
  x.count = count + n;
  return Status::Ok();
}

Status FixedBigInt::MontgomeryMultiply(const FixedBigInt& a, const FixedBigInt& b,
                                       const FixedBigInt& m, uint32_t m_prime, int n,
                                       FixedBigInt& out) {
  // The sum before the last subtraction takes n + 1 words, which must still fit a FixedBigInt, so
  // n stops at 383.
  if (TooLong(a) || TooLong(b) || TooLong(m) || n < 0 || n >= kMax) {
    return error::kFixedOverflow;
  }
  if (IsZero(m)) return error::kFixedZeroOperand;
  // t has n + 2 words: the running sum of n + 1 words and the carry beyond it.
  std::array<uint32_t, kMax + 2> t{};
  for (int i = 0; i < n; ++i) {
    const uint32_t ai = a.words[i];
    // Picks the multiple of m that makes the lowest word of the sum zero, so that dropping it
    // divides by 2^32 exactly. With n = 1, m = 3 and a = b = 1, m_prime and u are both 0x55555555,
    // and 1 + 3u = 2^32 leaves 1.
    const uint32_t u = (t[0] + ai * b.words[0]) * m_prime;
    uint64_t carry_a = 0, carry_m = 0;
    for (int j = 0; j < n; ++j) {
      carry_a += t[j] + uint64_t{ai} * b.words[j];
      const uint32_t low = static_cast<uint32_t>(carry_a);
      carry_a >>= 32;
      carry_m += low + uint64_t{u} * m.words[j];
      // The lowest word is zero by the choice of u; the others move down one place.
      if (j > 0) t[j - 1] = static_cast<uint32_t>(carry_m);
      carry_m >>= 32;
    }
    const uint64_t top = uint64_t{t[n]} + carry_a + carry_m;
    t[n - 1] = static_cast<uint32_t>(top);
    t[n] = t[n + 1] + static_cast<uint32_t>(top >> 32);
    t[n + 1] = 0;
  }
  FixedBigInt result(0);
  std::copy_n(t.begin(), n + 1, result.words.begin());
  SetCount(result, n + 1);
  // Below 2m: one subtraction brings it below m.
  if (CompareMagnitudes(result, m) >= 0) SubtractMagnitudes(result, m, true, result);
  result.non_negative = true;
  Copy(out, result);
  // Takes back in the zero words that trimming left out, which Copy has cleared.
  out.count = std::max(n, 1);
  return Status::Ok();
}

Status FixedBigInt::ModExp(const FixedBigInt& base, const FixedBigInt& e, const FixedBigInt& m,
                           FixedBigInt& out) {
  if (TooLong(base) || TooLong(e) || TooLong(m)) return error::kFixedOverflow;
  if (IsZero(m)) return error::kFixedZeroOperand;
  if (IsEven(m)) return Status::Ok();
  const int n = Used(m);
  if (n >= kMax) return error::kFixedOverflow;

  // m' = -m^(-1) modulo 2^32, by Newton's iteration on the lowest word: each step doubles the
  // bits that are right, from the 3 that an odd number is its own inverse to.
  uint32_t inverse = m.words[0];
  // The right bits go 3, 6, 12, 24, 48, so four steps cover the 32 of a word.
  for (int i = 0; i < 4; ++i) inverse *= 2 - m.words[0] * inverse;
  const uint32_t m_prime = 0 - inverse;

  // The Montgomery form of the base: base * 2^(32 n) mod m.
  FixedBigInt reduced(0), shifted(0), factor(0);
  VM_TRY(Mod(base, m, reduced));
  Copy(shifted, reduced);
  // The reduced base and n further words must fit the array together, so a modulus above 192 words
  // gives kFixedOverflow as soon as the reduced base is as long as it is.
  VM_TRY(ShiftLeftWords(shifted, n));
  VM_TRY(Mod(shifted, m, factor));
  factor.count = n;

  FixedBigInt power(0);
  // The loop below starts from the base for the top bit of e, so without this case a zero exponent
  // would return the base. Reducing 1 gives 0 for a modulus of 1.
  if (IsZero(e)) {
    VM_TRY(Mod(One(), m, power));
    Copy(out, power);
    return Status::Ok();
  }
  Copy(power, factor);
  power.count = n;
  FixedBigInt product(0);
  // Squares for each bit below the top one and multiplies by the base where the bit is set: for e
  // = 5, binary 101, the power goes base, base^2, base^4, base^5. Each product cancels one factor
  // 2^(32 n), so the power stays in Montgomery form.
  for (int bit = BitLength(e) - 1; bit-- > 0;) {
    VM_TRY(MontgomeryMultiply(power, power, m, m_prime, n, product));
    Copy(power, product);
    if (TestBit(e, bit)) {
      VM_TRY(MontgomeryMultiply(power, factor, m, m_prime, n, product));
      Copy(power, product);
    }
  }
  // Multiplying by a plain 1 cancels the remaining factor 2^(32 n) and so leaves Montgomery form.
  VM_TRY(MontgomeryMultiply(power, FixedBigInt(1), m, m_prime, n, product));
  Trim(product);
  Copy(out, product);
  return Status::Ok();
}

Status FixedBigInt::ExtendedGcd(const FixedBigInt& a, const FixedBigInt& b, FixedBigInt& gcd_out,
                                FixedBigInt& coefficient_out) {
  if (TooLong(a) || TooLong(b)) return error::kFixedOverflow;
  // A zero operand would stay even however often it is halved, and the halving loops below would
  // not end.
  if (IsZero(a) || IsZero(b)) return error::kFixedZeroOperand;
  // The binary extended Euclidean algorithm (Handbook of Applied Cryptography 14.61) with x = b
  // and y = a: in the end r2 * x + s2 * y is the gcd, so s2 * a is the gcd modulo b.
  FixedBigInt x(0), y(0);
  Copy(x, b);
  Copy(y, a);
  x.non_negative = y.non_negative = true;
  int doublings = 0;
  while (IsEven(x) && IsEven(y)) {
    Halve(x);
    Halve(y);
    ++doublings;
  }
  FixedBigInt u(0), v(0), r1(1), s1(0), r2(0), s2(1);
  Copy(u, x);
  Copy(v, y);
  // Makes w odd while keeping r * x + s * y = w. If r and s are not both even, adding y to r and
  // taking x from s changes nothing in that sum and makes both even, because x and y are not both
  // even after the common halvings. Each halving is therefore exact.
  const auto reduce = [&](FixedBigInt& w, FixedBigInt& r, FixedBigInt& s) -> Status {
    while (IsEven(w)) {
      Halve(w);
      if (IsEven(r) && IsEven(s)) {
        Halve(r);
        Halve(s);
      } else {
        VM_TRY(Add(r, y, r));
        Halve(r);
        VM_TRY(Subtract(s, x, s));
        Halve(s);
      }
    }
    return Status::Ok();
  };
  // Only u can reach zero, since v is reduced only when it is larger than u; testing u first keeps
  // a zero out of `reduce`. For a = 3 and b = 7 the loop ends with v = 1 and s2 = -2, and adding 7
  // gives 5: 3 * 5 = 15, which is 1 modulo 7.
  while (!IsZero(u)) {
    VM_TRY(reduce(u, r1, s1));
    VM_TRY(reduce(v, r2, s2));
    if (CompareMagnitudes(u, v) >= 0) {
      VM_TRY(Subtract(u, v, u));
      VM_TRY(Subtract(r1, r2, r1));
      VM_TRY(Subtract(s1, s2, s1));
    } else {
      VM_TRY(Subtract(v, u, v));
      VM_TRY(Subtract(r2, r1, r2));
      VM_TRY(Subtract(s2, s1, s2));
    }
  }
  // Adding b leaves s2 * a the same modulo b, so this changes the sign of the coefficient and not
  // what it stands for.
  FixedBigInt modulus(0);
  Copy(modulus, b);
  modulus.non_negative = true;
  while (!s2.non_negative && !IsZero(s2)) VM_TRY(Add(s2, modulus, s2));
  VM_TRY(ShiftLeft(v, static_cast<unsigned>(doublings)));
  // Both outputs are written after the last step that can fail.
  Copy(gcd_out, v);
  Copy(coefficient_out, s2);
  return Status::Ok();
}

}  // namespace vellumark
