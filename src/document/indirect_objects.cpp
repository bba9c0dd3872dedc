#include "document/indirect_objects.h"

namespace vellumark::DocumentHelpers {

PdfReference& MakeIndirectReference(PdfDocument& document, PdfObject& value) {
  return PdfReference::Create(document.AddIndirectObject(value));
}

void SetIndirectEntry(PdfDictionary& dictionary, PdfDocument& document, PdfObject& value,
                      std::string_view key) {
  dictionary.SetValue(key, MakeIndirectReference(document, value));
}

void AppendIndirect(PdfArray& array, PdfDocument& document, PdfObject& value) {
  array.Append(MakeIndirectReference(document, value));
}

}  // namespace vellumark::DocumentHelpers
