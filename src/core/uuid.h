#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// The 16 bytes of a UUID, in the order of its text (RFC 4122).
using Uuid = std::array<uint8_t, 16>;

/// The lower-case 8-4-4-4-12 form.
ByteString UuidToText(const Uuid& uuid);

/// Skips everything but hexadecimal digits. Groups that the text does not complete are zero.
Uuid UuidFromText(std::string_view text);

}  // namespace vellumark
