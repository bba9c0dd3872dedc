#pragma once

#include <cstdint>
#include <string_view>

#include "core/inline_string.h"

/// The words that HTTP/2 errors and status lines are reported with.
namespace vellumark::Http2Texts {

/// "0x3 (FLOW_CONTROL_ERROR)" for an error code of RFC 9113 7.
ByteString ErrorCodeName(uint32_t code);
std::string_view ErrorDescription(uint32_t code);
/// The reason phrase that an HTTP/2 status line shows for a status, which HTTP/2 does not carry.
std::string_view ReasonPhrase(int status);
/// The name that log lines give a frame type: "DataFrame" for 0, "UnKnownFrame" past 9.
std::string_view FrameTypeName(int type);

}  // namespace vellumark::Http2Texts
