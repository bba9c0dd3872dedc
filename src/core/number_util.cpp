/*
 * Reads numbers from text, writes them padded and resizes big-endian integers. The integer readers
 * share ReadInteger and differ in base and result type, while TextToDouble collects digits and a
 * decimal exponent separately and joins them at the end.
 */
#include "core/number_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/string_util.h"

namespace vellumark {
namespace {

/// Removes a leading sign and says whether it was a minus.
bool TakeSign(std::string_view& text) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  return negative;
}

int64_t ReadInteger(std::string_view text, int base) {
  const bool negative = TakeSign(text);
  // Unsigned arithmetic makes overflow wrap instead of being undefined, and lets the smallest
  // negative number be read as well.
  uint64_t value = 0;
  for (const char c : text) {
    const int digit = HexDigitValue(c);
    // The base check stops a decimal number at a hex letter: "1a" gives 1 in base 10.
    if (digit < 0 || digit >= base) break;
    value = value * base + digit;
  }
  return static_cast<int64_t>(negative ? 0 - value : value);
}

// Beyond this every double is zero or infinite.
constexpr int64_t kMaxExponent = 511;

/// Removes an exponent such as "e-3" and returns it; an "e" without digits stays.
int64_t TakeExponent(std::string_view& text) {
  if (!StartsWithNoCase(text, "e")) return 0;
  std::string_view rest = text.substr(1);
  const bool negative = TakeSign(rest);
  int64_t exponent = 0;
  // `text` advances only after a digit has been read, so "e-" is left in place as a whole.
  for (; !rest.empty() && IsDigit(rest.front()); text = rest) {
    // The cap keeps the next multiplication by ten within 64 bits, however many digits follow.
    exponent = std::min<int64_t>(exponent * 10 + (rest.front() - '0'), INT32_MAX);
    rest.remove_prefix(1);
  }
  return negative ? -exponent : exponent;
}

}  // namespace

int TextToInt(std::string_view text) { return static_cast<int>(ReadInteger(text, 10)); }

int64_t TextToLong(std::string_view text) { return ReadInteger(text, 10); }

int HexTextToInt(std::string_view text) { return static_cast<int>(ReadInteger(text, 16)); }

int64_t HexTextToLong(std::string_view text) { return ReadInteger(text, 16); }

double TextToDouble(std::string_view text, size_t* used) {
  constexpr uint64_t kEighteenDigits = 100'000'000'000'000'000;
  std::string_view rest = text;
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  const bool negative = TakeSign(rest);

  uint64_t mantissa = 0;
  int64_t exponent = 0;
  bool has_digit = false;
  for (bool in_fraction = false; !rest.empty(); rest.remove_prefix(1)) {
    if (rest.front() == '.' && !in_fraction) {
      in_fraction = true;
      continue;
    }
    if (!IsDigit(rest.front())) break;
    has_digit = true;
    if (in_fraction) --exponent;
    // The mantissa takes at most 18 digits, which fit 64 bits. Later digits only raise the
    // exponent, and in a fraction that cancels the decrement above. "12.5e1" gives 125 with
    // exponent -1 + 1 = 0.
    if (mantissa < kEighteenDigits) {
      mantissa = mantissa * 10 + (rest.front() - '0');
    } else {
      ++exponent;
    }
  }
  if (has_digit) exponent += TakeExponent(rest);
  // The count includes leading blanks and the sign, but is 0 when no digit was found.
  if (used) *used = has_digit ? text.size() - rest.size() : 0;
  // Returning early avoids zero times infinity for a text such as "0e999", which would not be a
  // number.
  if (mantissa == 0) return 0;

  const double scale =
      std::pow(10.0, static_cast<double>(std::min(std::abs(exponent), kMaxExponent)));
  const auto digits = static_cast<double>(mantissa);
  const double value = exponent < 0 ? digits / scale : digits * scale;
  return negative ? -value : value;
}

void WritePaddedNumber(StringBase& out, uint64_t value, size_t width, char pad) {
  char buffer[20];
  const std::string_view digits(buffer, std::to_chars(buffer, std::end(buffer), value).ptr);
  // The minimum prevents the unsigned difference from wrapping; a number wider than `width` is
  // written in full.
  out.AppendRepeated(width - std::min(width, digits.size()), pad);
  out.Append(digits);
}

std::string_view StripLeadingZeros(std::string_view value) {
  return value.substr(std::min(value.find_first_not_of('\0'), value.size()));
}

Status PadInteger(size_t width, StringBase& value, bool strict) {
  if (value.empty() || value.size() == width) return Status::Ok();
  if (value.size() < width) {
    value.Insert(0, ByteString(width - value.size(), '\0'));
    return Status::Ok();
  }
  const size_t excess = value.size() - width;
  // The first byte kept decides the sign. With width 2, 00 12 34 shrinks to 12 34, but 00 80 00
  // would turn negative and 01 00 00 would lose a digit. Width 0 keeps no byte, hence the guard.
  const bool turns_negative = width > 0 && ByteAt(value, excess) >= 0x80;
  if (strict && (StripLeadingZeros(value).size() > width || turns_negative)) {
    return error::kDerMalformed;
  }
  value.RemoveFirst(excess);
  return Status::Ok();
}

Status NumberUtil::Base64Decode(std::string_view text, ByteString& out) {
  // Decoding a copy leaves `out` untouched on failure.
  ByteString bytes = text;
  VM_TRY(bytes.DecodeBase64({.strict = true}));
  out = std::move(bytes);
  return Status::Ok();
}

uint32_t NumberUtil::ParseHex(std::string_view text) {
  uint32_t value = 0;
  for (const char c : text) {
    // Older digits are shifted out at the top, so "123456789" gives 0x23456789.
    value = value << 4 | static_cast<uint32_t>(IsHexDigit(c) ? HexDigitValue(c) : c & 0xF);
  }
  return value;
}

}  // namespace vellumark
