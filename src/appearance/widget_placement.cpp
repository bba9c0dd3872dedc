#include "appearance/widget_placement.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vellumark {
namespace {

constexpr double kAutoMarginX = 55;
constexpr double kAutoMarginY = 45;

// An automatic square holds six lines of section text, two of title and two of section title, each
// line 66/59 of its font size high, and a margin.
constexpr double kSectionTextLines = 6;
constexpr double kTitleLines = 2;
constexpr double kSectionTitleLines = 2;
constexpr double kSquareMargin = 4;

/// Counter-clockwise from the lower left one. Turning a page clockwise by a quarter brings the next
/// corner to each place.
int CornerIndex(PositionAnchor anchor) {
  if (anchor == PositionAnchor::kBottomLeft) return 0;
  if (anchor == PositionAnchor::kBottomRight) return 1;
  return anchor == PositionAnchor::kTopRight ? 2 : 3;
}

double AutomaticSide(const SignatureAppearance& a) {
  if (a.default_font_sizes) return SignatureAppearance::kDefaultSide;
  const double lines = kSectionTextLines * a.section_text_font_size +
                       kTitleLines * a.title_font_size +
                       kSectionTitleLines * a.section_title_font_size;
  // Multiplied first, so that a whole side stays whole.
  return std::ceil(lines * 66 / 59 + kSquareMargin);
}

}  // namespace

int ComputeWidgetFlags(const WidgetFlags& f) {
  return f.print << 2 | f.no_zoom << 3 | f.no_rotate << 4 | f.no_view << 5 | f.read_only << 6 |
         f.locked << 7 | f.toggle_no_view << 8 | f.locked_contents << 9;
}

WidgetBox SizeWidget(const SignatureAppearance& appearance, int page_rotation) {
  WidgetBox box;
  box.width = appearance.auto_size ? AutomaticSide(appearance) : appearance.width;
  box.height = appearance.auto_size ? AutomaticSide(appearance) : appearance.height;
  const int against = appearance.auto_rotate ? page_rotation : 0;
  box.rotation = (appearance.rotation % 360 - against + 720) % 360;
  if (box.rotation % 180 == 90) std::swap(box.width, box.height);
  return box;
}

void PlaceWidget(const SignatureAppearance& appearance, const VisibleBox& page, int page_rotation,
                 WidgetBox& box) {
  const double right = page.right - page.left;
  const double top = page.top - page.bottom;
  PositionAnchor anchor = appearance.position_anchor;
  double dx = appearance.offset_x;
  double dy = appearance.offset_y;
  int turns = page_rotation % 90 == 0 ? page_rotation / 90 : 0;
  if (appearance.auto_position) {
    anchor = PositionAnchor::kTopRight;
    dx = kAutoMarginX;
    dy = kAutoMarginY;
    if (!appearance.auto_rotate) turns = 0;
  }

  const double room_x = right - box.width;
  const double room_y = top - box.height;
  if (anchor == PositionAnchor::kNone) {
    box.x = dx;
    box.y = dy;
  } else if (anchor == PositionAnchor::kCenter) {
    for (int i = 0; i < turns; ++i) dx = -std::exchange(dy, dx);
    box.x = std::max(0.0, room_x / 2 + dx);
    box.y = std::max(0.0, room_y / 2 + dy);
  } else {
    if (turns % 2 == 1) std::swap(dx, dy);
    const int corner = (CornerIndex(anchor) + turns) % 4;
    box.x = corner == 1 || corner == 2 ? std::max(0.0, room_x - dx) : dx;
    box.y = corner >= 2 ? std::max(0.0, room_y - dy) : dy;
  }
  if (anchor != PositionAnchor::kNone) {
    box.x += page.left;
    box.y += page.bottom;
  }
}

}  // namespace vellumark
