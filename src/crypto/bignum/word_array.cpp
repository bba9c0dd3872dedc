/*
 * Does arithmetic on spans of 64-bit words, lowest word first, with 128-bit intermediates that
 * hold each product or sum together with its carry. The functions work in place or in memory that
 * the caller passes, and build on each other: the modular reduction subtracts and then adds back
 * under a mask, and the long division shifts, estimates, subtracts and corrects. Those meant for
 * secret values pick by masks rather than branches. At the end, big-endian bytes of a secret
 * number become words without its leading zeros.
 */
#include "crypto/bignum/word_array.h"

#include <algorithm>
#include <bit>

#include "core/declassify.h"
#include "crypto/bignum/constant_time.h"

namespace vellumark::words {
namespace {

Word High(DoubleWord value) { return static_cast<Word>(value >> kWordBits); }

/// a -= b * factor, where `a` has one word more. Says whether that went below zero.
bool SubtractMultiple(MutableWordSpan a, WordSpan b, Word factor) {
  Word carry = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    const DoubleWord product = DoubleWord{b[i]} * factor + carry;
    const auto low = static_cast<Word>(product);
    // This cannot overflow: the product with its carry is at most (2^64 - 1) * 2^64, and there the
    // low word is zero, so nothing is added to the high word.
    carry = High(product) + (a[i] < low);
    a[i] -= low;
  }
  const bool borrowed = a.back() < carry;
  a.back() -= carry;
  return borrowed;
}

/// The next quotient word, or one more, from the top words of `a` and of a scaled divisor.
Word EstimateQuotient(WordSpan a, WordSpan divisor) {
  const size_t n = divisor.size();
  const DoubleWord top = DoubleWord{a[n]} << kWordBits | a[n - 1];
  DoubleWord estimate = top / divisor[n - 1];
  DoubleWord rest = top - estimate * divisor[n - 1];
  // The second divisor word corrects the estimate while it is too large. With top words 1 and 0
  // over 2^63 the estimate is 2 and the rest 0; if the next words are 0 in `a` and 1 in the
  // divisor, 2 > 0 lowers it to 1. Once the rest outgrows a word the test cannot hold, and the
  // shift would lose bits.
  while (High(estimate) != 0 ||
         (n > 1 && High(rest) == 0 && estimate * divisor[n - 2] > (rest << kWordBits | a[n - 2]))) {
    --estimate;
    rest += divisor[n - 1];
  }
  return static_cast<Word>(estimate);
}

}  // namespace

Word Add(MutableWordSpan a, WordSpan b) {
  Word carry = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Words that b lacks count as zero, so that the carry still travels to the end of `a`.
    const DoubleWord sum = DoubleWord{a[i]} + (i < b.size() ? b[i] : 0) + carry;
    a[i] = static_cast<Word>(sum);
    carry = High(sum);
  }
  return carry;
}

Word Subtract(MutableWordSpan a, WordSpan b) {
  Word borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const DoubleWord difference = DoubleWord{a[i]} - (i < b.size() ? b[i] : 0) - borrow;
    a[i] = static_cast<Word>(difference);
    // A difference below zero wraps around, which sets all the high bits; one of them is the
    // borrow.
    borrow = High(difference) & 1;
  }
  return borrow;
}

void Multiply(MutableWordSpan out, WordSpan a, WordSpan b) {
  std::fill(out.begin(), out.end(), 0);
  for (size_t i = 0; i < a.size(); ++i) {
    Word carry = 0;
    for (size_t j = 0; j < b.size(); ++j) {
      // The largest value, (2^64 - 1)^2 + 2 * (2^64 - 1), is 2^128 - 1 and just fits.
      const DoubleWord sum = DoubleWord{a[i]} * b[j] + out[i + j] + carry;
      out[i + j] = static_cast<Word>(sum);
      carry = High(sum);
    }
    // No earlier row has reached this word, so it is set rather than added to.
    out[i + b.size()] = carry;
  }
}

void ShiftLeft(MutableWordSpan a, size_t bits) {
  const size_t skip = bits / kWordBits;
  // From the top down, since each word is made from itself or lower ones, which must still be
  // unshifted. For 68 bits, word i takes the low 60 bits of word i - 1 and the top 4 of word i -
  // 2. Shifting a pair of words also avoids a shift by 64 when bits is a multiple of 64.
  for (size_t i = a.size(); i-- > 0;) {
    const DoubleWord high = i >= skip ? a[i - skip] : 0;
    const Word low = i > skip ? a[i - skip - 1] : 0;
    a[i] = High((high << kWordBits | low) << bits % kWordBits);
  }
}

void ShiftRight(MutableWordSpan a, size_t bits) {
  const size_t skip = bits / kWordBits;
  // From the bottom up, since here the sources lie at or above the word written.
  for (size_t i = 0; i < a.size(); ++i) {
    const DoubleWord high = i + skip + 1 < a.size() ? a[i + skip + 1] : 0;
    const Word low = i + skip < a.size() ? a[i + skip] : 0;
    a[i] = static_cast<Word>((high << kWordBits | low) >> bits % kWordBits);
  }
}

void AddMasked(MutableWordSpan a, WordSpan m, Word mask) {
  Word carry = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    const DoubleWord sum = DoubleWord{a[i]} + (m[i] & mask) + carry;
    a[i] = static_cast<Word>(sum);
    carry = High(sum);
  }
}

void ReduceOnce(MutableWordSpan a, Word carry, WordSpan m) {
  // m is added back only where the subtraction borrowed and no carry was there to cover it. Borrow
  // and carry both 1 cancel out, and a carry without a borrow would mean a value of 2m or more.
  AddMasked(a, m, ~MaskIfZero(Subtract(a, m) ^ carry));
}

void FromBytes(std::string_view bytes, MutableWordSpan out) {
  std::fill(out.begin(), out.end(), 0);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Byte 9 from the end, for example, goes to word 1, shifted by 8 bits.
    out[i / 8] |= Word{ByteAt(bytes, bytes.size() - 1 - i)} << i % 8 * 8;
  }
}

void ToBytes(WordSpan a, MutableByteSpan out) {
  for (size_t i = 0; i < out.size(); ++i) {
    out[out.size() - 1 - i] = static_cast<uint8_t>(i / 8 < a.size() ? a[i / 8] >> i % 8 * 8 : 0);
  }
}

WordSpan Trim(WordSpan a) {
  while (!a.empty() && a.back() == 0) a = a.first(a.size() - 1);
  return a;
}

size_t BitLength(WordSpan a) {
  a = Trim(a);
  return a.empty() ? 0 : a.size() * kWordBits - static_cast<size_t>(std::countl_zero(a.back()));
}

int Compare(WordSpan a, WordSpan b) {
  a = Trim(a);
  b = Trim(b);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

Word DivideOneWord(MutableWordSpan a, Word divisor) {
  Word remainder = 0;
  for (size_t i = a.size(); i-- > 0;) {
    const Word low = a[i];
    a[i] = static_cast<Word>((DoubleWord{remainder} << kWordBits | low) / divisor);
    // Computed modulo 2^64, which is enough because the remainder is below the divisor. That also
    // keeps the next quotient within one word.
    remainder = low - a[i] * divisor;
  }
  return remainder;
}

// Knuth, The Art of Computer Programming, section 4.3.1, algorithm D.
void Divide(MutableWordSpan a, MutableWordSpan divisor, MutableWordSpan quotient) {
  const size_t n = divisor.size();
  // With a zero top word and no more words than the divisor, `a` is already the remainder.
  if (a.size() <= n) return;

  // Scaling sets the divisor's top bit, which keeps the estimates close. The zero top word of `a`
  // catches the bits shifted out. The quotient is unchanged, and the remainder is scaled back at
  // the end.
  const auto scale = static_cast<size_t>(std::countl_zero(divisor.back()));
  ShiftLeft(a, scale);
  ShiftLeft(divisor, scale);
  for (size_t i = a.size() - n; i-- > 0;) {
    const MutableWordSpan window = a.subspan(i, n + 1);
    Word digit = EstimateQuotient(window, divisor);
    if (SubtractMultiple(window, divisor, digit)) {
      // The digit was one too large. The carry out of this addition cancels the borrow and is
      // dropped.
      Add(window, divisor);
      --digit;
    }
    if (!quotient.empty()) quotient[i] = digit;
  }
  ShiftRight(a, scale);
  ShiftRight(divisor, scale);
}

}  // namespace vellumark::words

namespace vellumark {

std::string_view StripSecretLeadingZeros(std::string_view bytes) {
  uint64_t seen = 0;
  size_t leading = 0;
  for (const char byte : bytes) {
    seen |= static_cast<uint8_t>(byte);
    // Counts on only while no nonzero byte has been seen, without leaving the loop early: 00 00 05
    // 00 gives 2. If all bytes are zero, the result is empty.
    leading += MaskIfZero(seen) & 1;
  }
  return bytes.substr(Declassified(leading));
}

WordArray SecretWords(std::string_view bytes) {
  bytes = StripSecretLeadingZeros(bytes);
  // Rounds up to whole words, so 9 bytes take 2; a number that is zero gets no words.
  WordArray words((bytes.size() + 7) / 8);
  words::FromBytes(bytes, words);
  return words;
}

}  // namespace vellumark
