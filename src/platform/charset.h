#pragma once

#include <functional>
#include <string_view>

namespace vellumark::platform {

inline constexpr std::string_view kUtf8 = "UTF-8";

/// The charset that a code page number stands for, or "" for an unknown one. 0 is UTF-8; the other
/// numbers are the customary Windows ones (1252, 28591, 932, 65001).
std::string_view CharsetOfCodePage(int code_page);

/// Converts between two charsets given by their IANA names, handing the result to `sink` in pieces.
/// False for an unknown charset or text that is not valid in it; discard what the sink received.
[[nodiscard]] bool ConvertCharset(std::string_view text, std::string_view from, std::string_view to,
                                  const std::function<void(std::string_view)>& sink);

}  // namespace vellumark::platform
