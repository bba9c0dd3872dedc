#pragma once

#include <memory>
#include <vector>

#include "fonts/standard_fonts.h"

namespace vellumark {

class FontFile;

/// A place on the page as it is displayed.
enum class PositionAnchor {
  kNone = 1,
  kBottomLeft = 2,
  kBottomRight = 3,
  kTopLeft = 4,
  kTopRight = 5,
  kCenter = 6,
};

/// The annotation flags of a widget (ISO 32000-1, table 165).
struct WidgetFlags {
  bool print = true;
  bool no_zoom = false;
  bool no_rotate = false;
  bool no_view = false;
  bool read_only = false;
  bool locked = true;
  bool toggle_no_view = false;
  bool locked_contents = false;
};

/// Where a signature's widget goes and how it looks. Lengths are in points. Of a signature that was
/// read, only the rectangle and the page are known.
struct SignatureAppearance {
  static constexpr double kDefaultSide = 70;

  double width = kDefaultSide;
  double height = kDefaultSide;
  /// From the anchor; without one, the lower left corner of the widget.
  double offset_x = 0;
  double offset_y = 0;
  PositionAnchor position_anchor = PositionAnchor::kNone;
  /// Zero-based. The first is the page that the widget belongs to.
  std::vector<int> pages = {0};
  /// In degrees.
  int rotation = 0;

  /// While set, these three overrule the size, the position and the font sizes.
  bool auto_size = true;
  bool auto_position = true;
  bool default_font_sizes = true;
  /// Turns the appearance against the page's rotation, so that it reads upright.
  bool auto_rotate = true;
  /// Rebuilds the widget of an existing field, which is otherwise left as it is.
  bool ignore_existing_appearance = false;
  WidgetFlags flags;

  double title_font_size = 0;
  double section_title_font_size = 0;
  double section_text_font_size = 0;
  double date_font_size = 0;
  StandardFont standard_font = StandardFont::kHelvetica;
  /// Embedded, if set, in place of a standard font.
  std::shared_ptr<const FontFile> font_file;
};

}  // namespace vellumark
