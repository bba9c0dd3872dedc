#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/bytes.h"
#include "core/containers.h"

namespace vellumark {

using Word = uint64_t;
__extension__ using DoubleWord = unsigned __int128;
inline constexpr size_t kWordBits = 64;

/// The magnitude of a number, least significant word first.
using WordArray = ValueArray<Word>;
using WordSpan = std::span<const Word>;
using MutableWordSpan = std::span<Word>;

/// Arithmetic on magnitudes, in the caller's memory. Unless it says otherwise, a function takes a
/// time that depends only on the lengths.
namespace words {

/// a += b and a -= b, where `a` is at least as long. They return the carry or the borrow.
Word Add(MutableWordSpan a, WordSpan b);
Word Subtract(MutableWordSpan a, WordSpan b);
/// out = a * b, where `out` has the sum of the lengths and overlaps neither.
void Multiply(MutableWordSpan out, WordSpan a, WordSpan b);
/// By any number of bits; what leaves the span is lost.
void ShiftLeft(MutableWordSpan a, size_t bits);
void ShiftRight(MutableWordSpan a, size_t bits);
/// a += m where `mask` is all ones, and nothing where it is zero; `a` is as long as m.
void AddMasked(MutableWordSpan a, WordSpan m, Word mask);
/// Brings a, which with `carry` on top is below 2m, below m; `a` is as long as m.
void ReduceOnce(MutableWordSpan a, Word carry, WordSpan m);

/// From big-endian bytes, which must fit, and to them, keeping the low ones.
void FromBytes(std::string_view bytes, MutableWordSpan out);
void ToBytes(WordSpan a, MutableByteSpan out);

// The time of these depends on the values.

/// Without the zero words at the top.
WordSpan Trim(WordSpan a);
size_t BitLength(WordSpan a);
/// -1, 0 or 1.
int Compare(WordSpan a, WordSpan b);
/// a /= divisor; returns the remainder.
Word DivideOneWord(MutableWordSpan a, Word divisor);
/// Leaves the remainder in `a`, whose top word must be zero. The top word of `divisor` is not zero;
/// it is scaled during the call. `quotient` has a.size() - divisor.size() words, or none.
void Divide(MutableWordSpan a, MutableWordSpan divisor, MutableWordSpan quotient);

}  // namespace words

/// The bytes of a secret number without its leading zeros, and its words. Only how many bytes those
/// are shows in the time; the length of a key's numbers is no secret.
std::string_view StripSecretLeadingZeros(std::string_view bytes);
WordArray SecretWords(std::string_view bytes);

}  // namespace vellumark
