#pragma once

#include <optional>
#include <string_view>

#include "fonts/pdf_image.h"

namespace vellumark {

/// Why the bytes of an image to be placed cannot be what the caller says they are, or nothing: a
/// size of no pixels, raw samples fewer than the size asks, or JPEG or JPEG 2000 data that is
/// not, or whose own size or colours differ. A viewer would draw none of it, or fail on the page.
/// `colors` is "Gray", "RGB" or "CMYK".
std::optional<std::string_view> BitmapProblem(PdfImage::Type type, std::string_view colors,
                                              int width, int height, std::string_view data);

}  // namespace vellumark
