#pragma once

#include <string_view>

#include "pdf/objects/stream.h"

namespace vellumark::PdfHelpers {

/// Gives the stream an empty dictionary, which it returns, and a line break before "endstream".
PdfDictionary& CreateStreamDictionary(PdfStream& stream);

/// The dictionary under `key`, added as a direct one when there is none. A value of another kind is
/// an error, and is left as it is.
Status GetOrAddDictionary(PdfDictionary& parent, std::string_view key, PdfDictionary*& out);

/// The value of `key` in a page or in its nearest ancestor that has one, or null.
PdfObject* GetInheritedPageAttribute(PdfDictionary* node, std::string_view key,
                                     bool follow_reference = true);

/// The root list's reference to the indirect object whose value `object` is, or null. Put a new
/// reference with its id into a container, not this one.
PdfReference* GetObjectReference(PdfObject* object);

}  // namespace vellumark::PdfHelpers
