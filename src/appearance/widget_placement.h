#pragma once

#include "appearance/signature_appearance.h"

namespace vellumark {

/// A widget's rectangle in the coordinates of its page, and how far its content is turned clockwise
/// in them.
struct WidgetBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  int rotation = 0;
};

/// The annotation's F.
int ComputeWidgetFlags(const WidgetFlags& flags);

/// The extents and the rotation that the settings ask for, at the origin.
WidgetBox SizeWidget(const SignatureAppearance& appearance, int page_rotation);
/// The part of a page that a viewer shows, in the page's own coordinates.
struct VisibleBox {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
};
/// Moves the box to its place on the visible part of a page: an anchor and its offsets count from
/// that box's corners, which need not be at the origin; without an anchor the offsets are the
/// page's coordinates.
void PlaceWidget(const SignatureAppearance& appearance, const VisibleBox& page, int page_rotation,
                 WidgetBox& box);

}  // namespace vellumark
