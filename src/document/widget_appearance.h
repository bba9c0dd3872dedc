#pragma once

#include "appearance/widget_placement.h"
#include "document/document.h"

namespace vellumark {

/// Sets the AP of a visible signature's widget. The signature has its document and its time, and a
/// handler unless it is an empty field.
Status BuildSignatureAppearance(const SignatureDictionary& signature, PdfDictionary& widget,
                                const WidgetBox& box);

}  // namespace vellumark
