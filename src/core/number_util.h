#pragma once

#include <cstdint>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

// The readers never fail: they take an optional sign and the digits up to the first other byte,
// and give 0 when there are none. A number too large for its type wraps around.

int TextToInt(std::string_view text);
int64_t TextToLong(std::string_view text);
int HexTextToInt(std::string_view text);
int64_t HexTextToLong(std::string_view text);

/// Reads a decimal number with an optional exponent after any blanks. `used`, when given, receives
/// the count of bytes that belong to it.
double TextToDouble(std::string_view text, size_t* used = nullptr);

/// Appends `value`, with `pad` in front up to `width` characters.
void WritePaddedNumber(StringBase& out, uint64_t value, size_t width, char pad = '0');

/// A big-endian integer without its leading zero bytes; empty for zero.
std::string_view StripLeadingZeros(std::string_view value);

/// Brings a big-endian integer to exactly `width` bytes; an empty one stays empty. With `strict`,
/// cutting must leave the same non-negative two's-complement value, else kDerMalformed. Without it
/// leading bytes are dropped whatever they hold.
Status PadInteger(size_t width, StringBase& value, bool strict);

namespace NumberUtil {

/// The last eight digits. A byte that is no digit counts as its own low four bits.
uint32_t ParseHex(std::string_view text);

/// Strict standard base64 in which white space is skipped; kFailed for anything else.
Status Base64Decode(std::string_view text, ByteString& out);

}  // namespace NumberUtil
}  // namespace vellumark
