#include "document/indirect_objects.h"

#include "pdf/filters.h"
#include "pdf/object_helpers.h"

namespace vellumark::PdfHelpers {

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

Status AddCompressedStreamEntry(PdfDictionary& dictionary, PdfDocument& document,
                                std::string_view data, std::string_view key) {
  PdfStream& stream = PdfStream::Create(document.file());
  CreateStreamDictionary(stream);
  VM_TRY(stream.SetData(data));
  VM_TRY(FlateEncodeStream(stream));
  SetIndirectEntry(dictionary, document, stream, key);
  return Status::Ok();
}

}  // namespace vellumark::PdfHelpers
