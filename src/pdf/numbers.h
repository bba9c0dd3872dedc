#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark::PdfHelpers {

/// White space, a sign, and digits with at most one point. No exponent, and nothing after it.
std::optional<double> ParseNumber(std::string_view text);

/// Digits after an optional sign; a lone sign counts.
bool IsInteger(std::string_view text);
/// The low 32 bits of such a text, or `fallback` for any other.
int ParseIntOr(std::string_view text, int fallback);
/// A whole number of at most 18 digits after an optional sign, or nothing: an offset or a length
/// in a file of 2 GiB and more, which an int does not hold.
std::optional<int64_t> ParseLongInteger(std::string_view text);
/// The leading digits in base 8, 10 or 16; nothing for another base.
std::optional<int> ParseIntegerBase(std::string_view text, int base);

/// Fixed point with at most 8 decimals, a whole number without a point;
/// kNumberTooLarge from 2^63 on.
Status FormatNumber(double value, ByteString& out);

/// Halves go away from zero; what does not fit gives the nearest that does, and NaN gives 0.
int64_t RoundToInt(double value);

/// Taylor series of `terms` terms, so that a matrix has the same digits on every platform.
double Cosine(double x, int terms);
double Sine(double x, int terms);
double Tangent(double x, int terms);

}  // namespace vellumark::PdfHelpers
