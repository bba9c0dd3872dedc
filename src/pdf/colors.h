#pragma once

#include <optional>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// Components from 0 to 1.
struct RgbColor {
  double red = 0;
  double green = 0;
  double blue = 0;

  friend bool operator==(const RgbColor&, const RgbColor&) = default;
};

namespace PdfHelpers {

/// "#rrggbb" for a colour name of CSS, in any case.
std::optional<ByteString> ColorNameToHex(std::string_view name);

/// A colour name, or "#" and six characters, which are not checked to be digits.
std::optional<RgbColor> ParseColor(std::string_view text);

/// "#RRGGBB".
ByteString FormatHexColor(RgbColor color);

}  // namespace PdfHelpers
}  // namespace vellumark
