#include "crypto/bignum/montgomery.h"

#include <algorithm>

#include "crypto/bignum/constant_time.h"

namespace vellumark {
namespace {

constexpr size_t kWindowBits = 4;
constexpr size_t kWindowValues = size_t{1} << kWindowBits;
constexpr Word kOne[] = {1};

/// The sum of one column of a product, three words wide.
struct Column {
  void Add(Word a, Word b) {
    const DoubleWord product = DoubleWord{a} * b;
    low += product;
    high += low < product;
  }
  /// Takes the lowest word out, leaving the carry into the next column.
  Word Shift() {
    const auto word = static_cast<Word>(low);
    low = low >> kWordBits | DoubleWord{high} << kWordBits;
    high = 0;
    return word;
  }

  DoubleWord low = 0;
  Word high = 0;
};

/// x += m where `mask` is all ones.
void AddMasked(MutableWordSpan x, WordSpan m, Word mask) {
  Word carry = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    const DoubleWord sum = DoubleWord{x[i]} + (m[i] & mask) + carry;
    x[i] = static_cast<Word>(sum);
    carry = static_cast<Word>(sum >> kWordBits);
  }
}

/// Brings x, which with `carry` on top is below 2m, below m.
void ReduceOnce(MutableWordSpan x, Word carry, WordSpan m) {
  AddMasked(x, m, ~MaskIfZero(words::Subtract(x, m) ^ carry));
}

}  // namespace

Montgomery::Montgomery(const BigInteger& odd_modulus)
    : modulus_(odd_modulus.words().begin(), odd_modulus.words().end()),
      negated_inverse_(NegatedInverse(modulus_[0])),
      r_squared_(2 * modulus_.size() + 2) {
  r_squared_[2 * modulus_.size()] = 1;
  words::Divide(r_squared_, modulus_, {});
  r_squared_.resize(modulus_.size());
}

Word Montgomery::NegatedInverse(Word odd) {
  // An odd number is its own inverse modulo 8, and each of Newton's steps doubles the good bits.
  Word inverse = odd;
  for (int i = 0; i < 5; ++i) inverse *= 2 - odd * inverse;
  return -inverse;
}

// Column by column, adding to a * b the multiple of m that clears its low half. The words of that
// multiplier wait in `out`, each until the result needs its place.
void Montgomery::Product(Word* out, const Word* a, const Word* b, WordSpan m,
                         Word negated_inverse) {
  const size_t n = m.size();
  Column column;
  for (size_t k = 0; k < n; ++k) {
    for (size_t i = 0; i < k; ++i) {
      column.Add(a[i], b[k - i]);
      column.Add(out[i], m[k - i]);
    }
    column.Add(a[k], b[0]);
    out[k] = static_cast<Word>(column.low) * negated_inverse;
    column.Add(out[k], m[0]);
    column.Shift();
  }
  for (size_t k = n; k < 2 * n; ++k) {
    for (size_t i = k - n + 1; i < n; ++i) {
      column.Add(a[i], b[k - i]);
      column.Add(out[i], m[k - i]);
    }
    out[k - n] = column.Shift();
  }
  ReduceOnce({out, n}, column.Shift(), m);
}

WordArray Montgomery::Multiply(WordSpan a, WordSpan b) const {
  WordArray product(modulus_.size());
  Product(product.data(), a.data(), b.data(), modulus_, negated_inverse_);
  return product;
}

void Montgomery::MultiplyBy(WordArray& x, WordSpan factor, WordArray& scratch) const {
  Product(scratch.data(), x.data(), factor.data(), modulus_, negated_inverse_);
  x.swap(scratch);
}

WordArray Montgomery::Enter(WordSpan number) const {
  // Horner's rule, with digits in base R.
  const size_t n = modulus_.size();
  WordArray residue(n);
  WordArray scratch(n);
  for (size_t index = (number.size() + n - 1) / n; index-- > 0;) {
    const WordSpan rest = number.subspan(index * n);
    if (rest.size() > n) MultiplyBy(residue, r_squared_, scratch);
    WordArray digit(n);
    std::copy_n(rest.begin(), std::min(n, rest.size()), digit.begin());
    MultiplyBy(digit, r_squared_, scratch);
    residue = Add(residue, digit);
  }
  return residue;
}

WordArray Montgomery::Leave(WordSpan residue) const {
  WordArray one(modulus_.size());
  one[0] = 1;
  return Multiply(residue, one);
}

WordArray Montgomery::Add(WordSpan a, WordSpan b) const {
  WordArray sum(a.begin(), a.end());
  ReduceOnce(sum, words::Add(sum, b), modulus_);
  return sum;
}

WordArray Montgomery::Subtract(WordSpan a, WordSpan b) const {
  WordArray difference(a.begin(), a.end());
  AddMasked(difference, modulus_, ~MaskIfZero(words::Subtract(difference, b)));
  return difference;
}

WordArray Montgomery::Pow(WordSpan base, WordSpan exponent) const {
  const size_t n = modulus_.size();
  WordArray powers[kWindowValues] = {Enter(kOne)};
  for (size_t i = 1; i < kWindowValues; ++i) powers[i] = Multiply(powers[i - 1], base);

  WordArray result = powers[0];
  WordArray factor(n);
  WordArray scratch(n);
  for (size_t bit = exponent.size() * kWordBits; bit > 0;) {
    bit -= kWindowBits;
    for (size_t i = 0; i < kWindowBits; ++i) MultiplyBy(result, result, scratch);

    // Every power is read, so that the cache does not tell which one was wanted.
    const Word window = exponent[bit / kWordBits] >> bit % kWordBits & (kWindowValues - 1);
    std::fill(factor.begin(), factor.end(), 0);
    for (size_t i = 0; i < kWindowValues; ++i) {
      const Word mask = MaskIfZero(window ^ i);
      for (size_t j = 0; j < n; ++j) factor[j] |= powers[i][j] & mask;
    }
    MultiplyBy(result, factor, scratch);
  }
  return result;
}

WordArray Montgomery::PowPublic(WordSpan base, WordSpan exponent) const {
  const size_t bits = words::BitLength(exponent);
  if (bits == 0 || bits > kWordBits) return Pow(base, exponent);

  WordArray result(base.begin(), base.end());
  WordArray scratch(modulus_.size());
  for (size_t bit = bits - 1; bit-- > 0;) {
    MultiplyBy(result, result, scratch);
    if ((exponent[0] >> bit & 1) != 0) MultiplyBy(result, base, scratch);
  }
  return result;
}

}  // namespace vellumark
