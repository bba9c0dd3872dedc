#pragma once

#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// RFC 3492, from and to UTF-8. Both append to `out`, and only on success: broken UTF-8 gives
/// kInvalidEncoding, a bad digit or an overflow kFailed.
Status PunycodeEncode(std::string_view utf8, StringBase& out);
Status PunycodeDecode(std::string_view text, StringBase& out);

/// kInvalidEncoding for an ASCII host name that DNS cannot carry: a label of more than 63 octets
/// (RFC 1035 2.3.4, RFC 5890 2.3.2.1) or a name of more than 253 characters before an optional
/// final dot, which with the length octets makes the 255 octets of RFC 1035 3.1.
Status CheckDnsHostLength(std::string_view host);

}  // namespace vellumark
