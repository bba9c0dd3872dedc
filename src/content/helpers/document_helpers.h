#pragma once

#include <string_view>

#include "document/indirect_objects.h"

/// Helpers that make objects of a document beside those of document/indirect_objects.h:
/// reference entries and compressed streams.
namespace vellumark::PdfHelpers {

/// Appends `key` with a reference to the object, without looking for the key first.
void SetReferenceEntry(PdfDictionary& dictionary, PdfDocument& document, ObjectId id,
                       std::string_view key);
/// A new Flate-compressed stream of the data as an indirect object, referred to under `key`.
Status AddCompressedStreamEntry(PdfDictionary& dictionary, PdfDocument& document,
                                std::string_view data, std::string_view key);
/// "number generation obj".
ByteString ObjectHeaderText(const PdfReference& reference);
ByteString FormatInt(int64_t value);
/// Four random bytes as eight lower-case hexadecimal digits, for new resource names.
Status MakeRandomId(ByteString& out);

}  // namespace vellumark::PdfHelpers
