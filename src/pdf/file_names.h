#pragma once

#include <string_view>

namespace vellumark::PdfHelpers {

/// What follows the last slash.
std::string_view FileNameOf(std::string_view path);

/// From the last point of the file name on, or nothing.
std::string_view FileExtensionOf(std::string_view path);

}  // namespace vellumark::PdfHelpers
