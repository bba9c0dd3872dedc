#pragma once

#include <string_view>

#include "document/document.h"

/// Ways to make a value a new indirect object of a document and to refer to it.
namespace vellumark::DocumentHelpers {

PdfReference& MakeIndirectReference(PdfDocument& document, PdfObject& value);
void SetIndirectEntry(PdfDictionary& dictionary, PdfDocument& document, PdfObject& value,
                      std::string_view key);
void AppendIndirect(PdfArray& array, PdfDocument& document, PdfObject& value);

}  // namespace vellumark::DocumentHelpers
