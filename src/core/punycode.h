#pragma once

#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// RFC 3492, from and to UTF-8. Both append to `out`, and only on success: broken UTF-8 gives
/// kInvalidEncoding, a bad digit or an overflow kFailed.
Status PunycodeEncode(std::string_view utf8, StringBase& out);
Status PunycodeDecode(std::string_view text, StringBase& out);

}  // namespace vellumark
