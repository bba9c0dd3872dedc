#pragma once

#include <string_view>

#include "core/inline_string.h"

/// The content octets of primitive elements, as values.
namespace vellumark {

/// Two's complement of at most eight octets; none at all is 0.
int64_t DecodeInteger(std::string_view content);

inline constexpr size_t kMaxOidSubidentifiers = 253;
enum class OidFault { kNone, kArcTooLarge, kTooManyArcs };

/// Into dotted text. Each subidentifier must fit 32 bits.
OidFault DecodeOid(std::string_view content, StringBase& dotted);
/// The reverse; kDerEncode for a text that is no OID or exceeds those limits.
Status EncodeOid(std::string_view dotted, StringBase& content);

/// Latin-1 when every character fits that, else UTF-8. kDerMalformed for an odd length,
/// kInvalidEncoding for a lone surrogate.
Status BmpStringToText(std::string_view content, StringBase& text);

}  // namespace vellumark
