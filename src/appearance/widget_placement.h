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
/// Moves the box to its place on a page that reaches from the origin to `right` and `top`.
void PlaceWidget(const SignatureAppearance& appearance, double right, double top, int page_rotation,
                 WidgetBox& box);

}  // namespace vellumark
