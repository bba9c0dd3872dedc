#pragma once

#include "document/document.h"

/// What PDF/A (ISO 19005) asks of a document's catalog.
namespace vellumark {

/// Declares sRGB for a condition such as "GTS_PDFA1", unless the document has an intent for it.
Status AddOutputIntent(std::string_view condition, PdfDocument& document);

/// XMP metadata that claims conformance level B of that part of the standard.
Status AddPdfaMetadata(int part, PdfDocument& document);

}  // namespace vellumark
