#pragma once

#include <string_view>

#include "document/document.h"

// The interactive form (ISO 32000-1, 12.7), as far as signatures need it.
namespace vellumark {

inline constexpr std::string_view kDefaultAppearance = "/Helv 0 Tf 0 g ";

/// Appends the items of a Fields array, which may be null, and all their descendants, each once.
Status ExpandFieldKids(const PdfArray* fields, PointerList<PdfDictionary>& out);
/// Appends the fields of the form, and then those that only a page leads to.
Status CollectFields(PdfDocument& document, PointerList<PdfDictionary>& out);

/// Whether FT is Sig. A node without a name or a value is a mere widget, and inherits nothing.
Status IsSignatureField(PdfDictionary& node, bool& is_signature);
/// In UTF-8, as is the next.
Status GetPartialFieldName(const PdfDictionary& field, ByteString& out);
Status GetFullFieldName(PdfDictionary& field, ByteString& out);
/// The field itself or the first of its kids that is an annotation; null when there is none.
PdfDictionary* FindWidget(PdfDictionary& field);

/// Gives the form a default appearance and the two fonts that readers expect, unless it has them.
void AddFormDefaultResources(PdfDocument& document, PdfDictionary& form);
/// Gives the form a copy of its resources if a page uses the same object.
Status SeparateFormResources(PdfDocument& document);

}  // namespace vellumark
