#include "crypto/bignum/montgomery.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "core/declassify.h"
#include "crypto/bignum/constant_time.h"
#include "crypto/bignum/internal/montgomery52.h"
#include "crypto/bignum/internal/montgomery_kernels.h"

namespace vellumark {
namespace {

constexpr size_t kWindowBits = 5;
constexpr size_t kWindowValues = size_t{1} << kWindowBits;
constexpr Word kOne[] = {1};

/// The sum of one column of a product, three words wide.
struct Column {
  void Add(Word a, Word b) {
    const DoubleWord product = DoubleWord{a} * b;
    // g++ 13 and 14 see the carry of the addition in the comparison and make a branch of it; past
    // the barrier the sum is a number like any other, compared without a branch.
    low = ValueBarrier(low + product);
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

/// The `width` bits of `exponent` from `bit` on, zero past its end. Which bits is public; what they
/// are is not.
Word WindowAt(WordSpan exponent, size_t bit, size_t width) {
  const size_t word = bit / kWordBits;
  const size_t shift = bit % kWordBits;
  if (word >= exponent.size()) return 0;
  Word value = exponent[word] >> shift;
  if (shift + width > kWordBits && word + 1 < exponent.size()) {
    value |= exponent[word + 1] << (kWordBits - shift);
  }
  return value & ((Word{1} << width) - 1);
}

/// factor = table[window] of the `kCount` entries, reading every one, so that the cache does not
/// tell which was wanted. Two words at a time, which every processor with vectors of 128 bits does
/// in one step.
template <size_t kCount>
void SelectPower(const Word* table, Word window, MutableWordSpan factor) {
  using Pair = Word __attribute__((vector_size(2 * sizeof(Word))));
  const size_t n = factor.size();
  Pair masks[kCount];
  for (size_t i = 0; i < kCount; ++i) {
    const Word mask = MaskIfZero(window ^ i);
    masks[i] = Pair{mask, mask};
  }
  size_t j = 0;
  for (; j + 2 <= n; j += 2) {
    Pair sum = {0, 0};
    for (size_t i = 0; i < kCount; ++i) {
      Pair power;
      std::memcpy(&power, &table[i * n + j], sizeof power);
      sum |= power & masks[i];
    }
    std::memcpy(&factor[j], &sum, sizeof sum);
  }
  for (; j < n; ++j) {
    Word sum = 0;
    for (size_t i = 0; i < kCount; ++i) sum |= table[i * n + j] & masks[i][0];
    factor[j] = sum;
  }
}

#ifdef VM_X86_KERNELS
using Quad = Word __attribute__((vector_size(4 * sizeof(Word))));

/// factor = kQuads groups of four words of the entry that `wanted` names, from `table` on among
/// kCount entries `stride` words apart, reading every one. The masks come from comparisons of
/// vectors, not branches.
template <size_t kCount, size_t kQuads>
[[gnu::target("avx2"), gnu::always_inline]] inline void SelectQuads(const Word* table,
                                                                    size_t stride, Quad wanted,
                                                                    Word* factor) {
  Quad sums[kQuads] = {};
  Quad index = {0, 0, 0, 0};
  for (size_t i = 0; i < kCount; ++i) {
    const auto mask = reinterpret_cast<Quad>(index == wanted);
#pragma GCC unroll 4
    for (size_t k = 0; k < kQuads; ++k) {
      Quad power;
      std::memcpy(&power, &table[i * stride + 4 * k], sizeof power);
      sums[k] |= power & mask;
    }
    index += 1;
  }
#pragma GCC unroll 4
  for (size_t k = 0; k < kQuads; ++k) std::memcpy(&factor[4 * k], &sums[k], sizeof sums[k]);
}

/// As SelectPower for a length that is a multiple of 4, four words a step on AVX2: each entry's
/// mask is taken over sixteen words of the factor at once, held in registers.
template <size_t kCount>
[[gnu::target("avx2")]] void SelectPowerWide(const Word* table, Word window,
                                             MutableWordSpan factor) {
  const size_t n = factor.size();
  const Quad wanted = {window, window, window, window};
  size_t j = 0;
  for (; j + 16 <= n; j += 16) SelectQuads<kCount, 4>(&table[j], n, wanted, &factor[j]);
  for (; j < n; j += 4) SelectQuads<kCount, 1>(&table[j], n, wanted, &factor[j]);
}
#endif

/// SelectPower on the widest code that the ring's length and this processor take.
template <size_t kCount>
void Select(bool wide, const Word* table, Word window, MutableWordSpan factor) {
#ifdef VM_X86_KERNELS
  if (wide) return SelectPowerWide<kCount>(table, window, factor);
#else
  (void)wide;
#endif
  SelectPower<kCount>(table, window, factor);
}

/// The next of a fixed sequence (splitmix64), for the numbers of the check below.
Word NextFixed(Word& state) {
  Word z = state += 0x9e3779b97f4a7c15;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

std::atomic<Montgomery::PairKernel> kernel_for_testing{nullptr};

#ifdef VM_X86_KERNELS
/// Whether the processor has AVX-512 IFMA and its kernel agreed with Pow, which is asked once in a
/// process; the choice goes to the debug log.
bool UsePairKernel() {
  if (!platform::GetCpuFeatures().multiply_52) return false;
  static const bool agrees = [] {
    const bool result = Montgomery::PairKernelAgrees(lanes52::PowPairNative);
    platform::NoteKernelChoice(
        result ? "RSA: the CRT halves on AVX-512 IFMA, two at once"
               : "RSA: the AVX-512 IFMA products failed their check; the other products serve");
    return result;
  }();
  return agrees;
}
#endif

}  // namespace

// A processor or a system that runs the instructions wrongly keeps the process off them. Two fixed
// moduli of each length, with the top bit set and not, and exponents of four words, which reach
// every product and window of the kernel.
bool Montgomery::PairKernelAgrees(PairKernel kernel) {
  Word state = 0x7ea5;
  for (const size_t n : {16, 24, 32}) {
    WordArray moduli[2], bases[2], exponents[2];
    for (size_t s = 0; s < 2; ++s) {
      for (WordArray* number : {&moduli[s], &bases[s]}) {
        number->resize(n);
        for (Word& word : *number) word = NextFixed(state);
      }
      moduli[s][0] |= 1;
      if (s == 0) moduli[s][n - 1] |= Word{1} << 63;
      moduli[s][n - 1] |= Word{1} << 60;
      bases[s][n - 1] >>= 4;
      exponents[s].resize(4);
      for (Word& word : exponents[s]) word = NextFixed(state);
    }
    const Montgomery a{BigInteger(moduli[0])};
    const Montgomery b{BigInteger(moduli[1])};
    WordArray out_a, out_b;
    PowPairOn(kernel, a, bases[0], exponents[0], out_a, b, bases[1], exponents[1], out_b);
    if (out_a != a.Pow(bases[0], exponents[0]) || out_b != b.Pow(bases[1], exponents[1])) {
      return false;
    }
  }
  return true;
}

void Montgomery::UsePairKernelForTesting(PairKernel kernel) { kernel_for_testing = kernel; }

Montgomery::Montgomery(WordArray modulus)
    : modulus_(std::move(modulus)),
      negated_inverse_(NegatedInverse(modulus_[0])),
      multiply_carry_(platform::GetCpuFeatures().multiply_carry &&
                      modulus_.size() <= montgomery::kMaxKernelWords && modulus_.size() % 4 == 0),
      // For a prime of a key, its length in bits: the key's size gives it away anyway.
      steps_below_r_(multiply_carry_ && Declassified(modulus_.back() >> (kWordBits - 1)) != 0),
      wide_select_(platform::GetCpuFeatures().avx2 && modulus_.size() % 4 == 0) {}

Montgomery::Montgomery(const BigInteger& odd_modulus)
    : Montgomery(WordArray(odd_modulus.words().begin(), odd_modulus.words().end())) {
  r_squared_.resize(2 * size() + 2);
  r_squared_[2 * size()] = 1;
  words::Divide(r_squared_, modulus_, {});
  r_squared_.resize(size());
}

Montgomery Montgomery::ForSecretModulus(WordSpan odd_modulus) {
  Montgomery ring(WordArray(odd_modulus.begin(), odd_modulus.end()));
  // Division would take a time of the modulus's value. With 64n = s * 2^j for an odd s, doubling
  // 1 64n + s times gives R * 2^s, the residue of 2^s, and j squarings of that the residue of
  // 2^(64n) = R, which is R^2.
  const size_t bits = kWordBits * ring.size();
  const size_t squarings = static_cast<size_t>(std::countr_zero(bits));
  WordArray x(ring.size());
  x[0] = 1;
  for (size_t i = 0; i < bits + (bits >> squarings); ++i) {
    words::ReduceOnce(x, words::Add(x, x), ring.modulus_);
  }
  WordArray scratch(ring.size());
  for (size_t i = 0; i < squarings; ++i) ring.Square(x, scratch);
  ring.r_squared_ = std::move(x);
  return ring;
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
  words::ReduceOnce({out, n}, column.Shift(), m);
}

void Montgomery::ProductInto(Word* out, const Word* a, const Word* b, bool below_modulus) const {
#ifdef VM_X86_KERNELS
  if (multiply_carry_) {
    return montgomery::ProductMultiplyCarry(out, a, b, modulus_.data(), size(), negated_inverse_,
                                            below_modulus);
  }
#endif
  Product(out, a, b, modulus_, negated_inverse_);
}

WordArray Montgomery::Multiply(WordSpan a, WordSpan b) const {
  WordArray product(modulus_.size());
  ProductInto(product.data(), a.data(), b.data());
  return product;
}

void Montgomery::MultiplyBy(WordArray& x, WordSpan factor, WordArray& scratch,
                            bool below_modulus) const {
  ProductInto(scratch.data(), x.data(), factor.data(), below_modulus);
  x.swap(scratch);
}

void Montgomery::Square(WordArray& x, WordArray& scratch, bool below_modulus) const {
#ifdef VM_X86_KERNELS
  if (multiply_carry_) {
    montgomery::SquareMultiplyCarry(scratch.data(), x.data(), modulus_.data(), size(),
                                    negated_inverse_, below_modulus);
    x.swap(scratch);
    return;
  }
#endif
  MultiplyBy(x, x, scratch, below_modulus);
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
  words::ReduceOnce(sum, words::Add(sum, b), modulus_);
  return sum;
}

WordArray Montgomery::Subtract(WordSpan a, WordSpan b) const {
  WordArray difference(a.begin(), a.end());
  words::AddMasked(difference, modulus_, ~MaskIfZero(words::Subtract(difference, b)));
  return difference;
}

WordArray Montgomery::Pow(WordSpan base, WordSpan exponent) const {
  const size_t n = size();
  const bool exact = !steps_below_r_;
  const WordArray one = Enter(kOne);
  WordArray table(kWindowValues * n);
  std::copy(one.begin(), one.end(), table.begin());
  std::copy_n(base.begin(), n, table.begin() + static_cast<ptrdiff_t>(n));
  for (size_t i = 2; i < kWindowValues; ++i) {
    ProductInto(&table[i * n], &table[(i - 1) * n], base.data(), exact);
  }

  // The top window takes what is left over, so that the others line up with bit 0.
  const size_t bits = exponent.size() * kWordBits;
  const size_t top = bits % kWindowBits == 0 ? kWindowBits : bits % kWindowBits;
  WordArray result = one;
  WordArray factor(n);
  WordArray scratch(n);
  for (size_t bit = bits; bit > 0;) {
    const size_t width = bit == bits ? top : kWindowBits;
    bit -= width;
    Select<kWindowValues>(wide_select_, table.data(), WindowAt(exponent, bit, width), factor);
    if (bit + width == bits) {
      result.swap(factor);
      continue;
    }
    for (size_t i = 0; i < width; ++i) Square(result, scratch, exact);
    MultiplyBy(result, factor, scratch, exact);
  }
  // Below R, which is below 2m.
  if (!exact) words::ReduceOnce(result, 0, modulus_);
  return result;
}

void Montgomery::PowPair(const Montgomery& a, WordSpan base_a, WordSpan exponent_a,
                         WordArray& out_a, const Montgomery& b, WordSpan base_b,
                         WordSpan exponent_b, WordArray& out_b) {
  if (const PairKernel kernel = kernel_for_testing.load(std::memory_order_relaxed);
      kernel != nullptr && a.size() == b.size() && lanes52::TakesPair(a.size())) {
    return PowPairOn(kernel, a, base_a, exponent_a, out_a, b, base_b, exponent_b, out_b);
  }
#ifdef VM_X86_KERNELS
  if (a.size() == b.size() && lanes52::TakesPair(a.size()) && UsePairKernel()) {
    return PowPairOn(lanes52::PowPairNative, a, base_a, exponent_a, out_a, b, base_b, exponent_b,
                     out_b);
  }
#endif
  out_a = a.Pow(base_a, exponent_a);
  out_b = b.Pow(base_b, exponent_b);
}

void Montgomery::PowPairOn(PairKernel kernel, const Montgomery& a, WordSpan base_a,
                           WordSpan exponent_a, WordArray& out_a, const Montgomery& b,
                           WordSpan base_b, WordSpan exponent_b, WordArray& out_b) {
  const size_t n = a.size();
  // 2^(104 L - 64n) = R64 * 2^(104 L - 128n), by doubling, whose time the value does not change.
  const size_t doublings = 104 * lanes52::LimbsForWords(n) - 128 * n;
  const Montgomery* rings[2] = {&a, &b};
  const WordSpan bases[2] = {base_a, base_b};
  const WordSpan given[2] = {exponent_a, exponent_b};
  WordArray* outs[2] = {&out_a, &out_b};
  // The exponents as long as the longer; the top windows are then powers of zero. At least one
  // word, so that the kernel reads a window, which for an empty exponent is x^0 = 1 as in Pow.
  const size_t exponent_words = std::max({exponent_a.size(), exponent_b.size(), size_t{1}});
  WordArray ones[2], enters[2], exponents[2];
  Word carries[2] = {};
  lanes52::PowSide sides[2];
  for (size_t s = 0; s < 2; ++s) {
    const Montgomery& ring = *rings[s];
    ones[s] = ring.Enter(kOne);
    enters[s] = ones[s];
    for (size_t i = 0; i < doublings; ++i) {
      words::ReduceOnce(enters[s], words::Add(enters[s], enters[s]), ring.modulus_);
    }
    exponents[s].resize(exponent_words);
    std::copy(given[s].begin(), given[s].end(), exponents[s].begin());
    outs[s]->assign(n, 0);
    sides[s] = {.modulus = ring.modulus_.data(),
                .negated_inverse = ring.negated_inverse_,
                .one = ones[s].data(),
                .enter = enters[s].data(),
                .base = bases[s].data(),
                .exponent = exponents[s].data(),
                .out = outs[s]->data(),
                .out_carry = &carries[s]};
  }
  kernel(sides, n, exponent_words);
  for (size_t s = 0; s < 2; ++s) words::ReduceOnce(*outs[s], carries[s], rings[s]->modulus_);
}

WordArray Montgomery::PowOfTwo(WordSpan exponent) const {
  WordArray result = Enter(kOne);
  WordArray doubled(size());
  WordArray scratch(size());
  for (size_t bit = exponent.size() * kWordBits; bit-- > 0;) {
    Square(result, scratch);
    std::copy(result.begin(), result.end(), doubled.begin());
    words::ReduceOnce(doubled, words::Add(doubled, doubled), modulus_);
    const Word take = ~MaskIfZero(exponent[bit / kWordBits] >> (bit % kWordBits) & 1);
    for (size_t i = 0; i < result.size(); ++i) result[i] ^= (result[i] ^ doubled[i]) & take;
  }
  return result;
}

// With w-bit windows e_i of the exponent and rows four windows apart, b^e is the product over the
// four phases j of (the product over the rows k of b^(e_(4k+j) * 2^(16k)))^(2^(wj)), taken from
// the last phase to the first with w squares between them (the fixed-base comb of Lim and Lee,
// CRYPTO 1994, in one dimension).
WordArray Montgomery::PowFromTable(WordSpan table, WordSpan exponent, size_t bits) const {
  constexpr size_t kEntries = size_t{1} << kTableWindowBits;
  const size_t n = size();
  const size_t row = kEntries * n;
  const size_t windows = (bits + kTableWindowBits - 1) / kTableWindowBits;
  WordArray result = Enter(kOne);
  WordArray factor(n);
  WordArray scratch(n);
  // Until the first factor, the result is 1, whatever the exponent: which step that is, is public.
  bool is_one = true;
  for (size_t phase = kTableInterleave; phase-- > 0;) {
    for (size_t i = 0; i < kTableWindowBits && !is_one; ++i) Square(result, scratch);
    for (size_t k = 0; k * kTableInterleave + phase < windows; ++k) {
      const size_t bit = (k * kTableInterleave + phase) * kTableWindowBits;
      Select<kEntries>(wide_select_, &table[k * row], WindowAt(exponent, bit, kTableWindowBits),
                       factor);
      if (is_one) {
        result.swap(factor);
        is_one = false;
      } else {
        MultiplyBy(result, factor, scratch);
      }
    }
  }
  return result;
}

WordArray Montgomery::PowPublic(WordSpan base, WordSpan exponent) const {
  const size_t bits = words::BitLength(exponent);
  if (bits == 0 || bits > kWordBits) return Pow(base, exponent);

  WordArray result(base.begin(), base.end());
  WordArray scratch(modulus_.size());
  for (size_t bit = bits - 1; bit-- > 0;) {
    Square(result, scratch);
    if ((exponent[0] >> bit & 1) != 0) MultiplyBy(result, base, scratch);
  }
  return result;
}

}  // namespace vellumark
