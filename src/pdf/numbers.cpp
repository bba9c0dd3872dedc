/*
 * Converts between PDF number text and C++ values, and computes trigonometry by series instead of
 * the math library. The parsers differ in strictness: some refuse a text with a stray character,
 * while ParseIntegerBase in base 8 stops at it. Sine and Tangent both rest on Cosine, so its
 * reduction of the angle serves all three.
 */
#include "pdf/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/number_util.h"
#include "core/string_util.h"
#include "pdf/objects/characters.h"

namespace vellumark::PdfHelpers {
namespace {

// Rounded as they are, these decide the last digits of every rotation matrix that is written.
constexpr double kPi = 3.14159265359;
constexpr double kHalfPi = 1.570796326795;

void SkipSign(std::string_view& text) {
  if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
}

}  // namespace

std::optional<double> ParseNumber(std::string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  const bool negative = text.starts_with('-');
  SkipSign(text);
  // The sign is gone by now, so "-" and "-." are refused as well.
  if (text.empty() || text == ".") return std::nullopt;

  // Without a point this is npos. The digit loop then skips nothing and the dividing loop does not
  // run. A second point fails the digit test.
  const size_t point = text.find('.');
  double value = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == point) continue;
    if (!IsDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  // Divides once for each digit after the point: "-12.5" gathers 125, is divided once to 12.5, and
  // then gets its sign back.
  for (size_t i = text.size() - 1; i > point; --i) value /= 10;
  return negative ? -value : value;
}

bool IsInteger(std::string_view text) {
  if (text.empty()) return false;
  SkipSign(text);
  return std::all_of(text.begin(), text.end(), [](char c) { return IsDigit(c); });
}

int ParseIntOr(std::string_view text, int fallback) {
  return IsInteger(text) ? TextToInt(text) : fallback;
}

std::optional<int64_t> ParseLongInteger(std::string_view text) {
  // The largest int64_t has 19 digits, so any 18 digits fit without an overflow check.
  constexpr size_t kLongDigits = 18;
  text = StringUtil::Trim(text);
  std::string_view digits = text;
  SkipSign(digits);
  // The sign does not count towards the limit. The test for no digits is needed because IsInteger
  // accepts a lone sign.
  if (digits.empty() || digits.size() > kLongDigits || !IsInteger(text)) return std::nullopt;
  return TextToLong(text);
}

std::optional<int> ParseIntegerBase(std::string_view text, int base) {
  if (base == 10) return TextToInt(text);
  if (base == 16) return HexTextToInt(text);
  if (base != 8) return std::nullopt;
  // Unsigned, so that a long text wraps instead of overflowing an int. "178" stops at the 8 and
  // gives 15; no octal digit at all gives 0.
  uint32_t value = 0;
  for (size_t i = 0; i < text.size() && IsOctalDigit(text[i]); ++i) {
    value = value * 8 + static_cast<uint32_t>(text[i] - '0');
  }
  return static_cast<int>(value);
}

Status FormatNumber(double value, ByteString& out) {
  out.Clear();
  return out.AppendNumber(value);
}

int64_t RoundToInt(double value) {
  if (std::isnan(value)) return 0;
  // Casting a double outside the range of int64_t is undefined, so these values, infinities
  // included, are settled before the cast.
  if (std::fabs(value) >= 0x1p63) return value > 0 ? INT64_MAX : INT64_MIN;
  // The cast cuts towards zero, so the half is added away from it: 2.5 becomes 3 and -2.5 becomes
  // -3.
  return static_cast<int64_t>(value + (value > 0 ? 0.5 : -0.5));
}

double Cosine(double x, int terms) {
  // Taking out whole half turns keeps y between -pi and pi, where the series converges quickly. An
  // odd number of them flips the sign at the end: 4 leaves about 0.858, whose cosine 0.654 becomes
  // -0.654.
  const double half_turns = std::trunc(x / kPi);
  const double y = x - half_turns * kPi;
  double sum = 1;
  double term = 1;
  for (int i = 1; i <= terms; ++i) {
    // Each term comes from the one before, without factorials: -y²/2, then y⁴/24, and so on.
    term = -term * (y * y) / ((2.0 * i - 1) * (2.0 * i));
    sum += term;
  }
  return std::fmod(half_turns, 2) == 0 ? sum : -sum;
}

double Sine(double x, int terms) { return Cosine(x - kHalfPi, terms); }

double Tangent(double x, int terms) {
  const double cosine = Cosine(x, terms);
  // An exact zero gives the largest double rather than a division by zero.
  return cosine == 0 ? std::numeric_limits<double>::max() : Sine(x, terms) / cosine;
}

}  // namespace vellumark::PdfHelpers
