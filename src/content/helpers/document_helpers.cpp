/*
 * Builds small objects and texts for a document. A compressed stream is filled and encoded first,
 * then made an indirect object, and referred to from the dictionary last, so a failure on the way
 * leaves the dictionary without the entry.
 */
#include "content/helpers/document_helpers.h"

#include <array>

#include "crypto/random/random_source.h"
#include "pdf/filters.h"
#include "pdf/object_helpers.h"

namespace vellumark::PdfHelpers {

void SetReferenceEntry(PdfDictionary& dictionary, PdfDocument& document, ObjectId id,
                       std::string_view key) {
  dictionary.AddEntry(key, PdfReference::Create(document.file(), id));
}

Status AddCompressedStreamEntry(PdfDictionary& dictionary, PdfDocument& document,
                                std::string_view data, std::string_view key) {
  PdfStream& stream = PdfStream::Create(document.file());
  CreateStreamDictionary(stream);
  VM_TRY(stream.SetData(ByteString(data)));
  VM_TRY(FlateEncodeStream(stream));
  // The object has to be added before the reference is made, since adding it gives the id that the
  // entry names.
  SetReferenceEntry(dictionary, document, document.AddIndirectObject(stream).id(), key);
  return Status::Ok();
}

ByteString ObjectHeaderText(const PdfReference& reference) {
  return Concat(reference.number(), ' ', reference.generation(), " obj");
}

ByteString FormatInt(int64_t value) { return Concat(value); }

Status MakeRandomId(ByteString& out) {
  std::array<uint8_t, 4> bytes{};
  VM_TRY(RandomSource::Shared().Fill(bytes));
  // Cleared only once the random bytes are there, so a failure leaves the caller's text as it was.
  out.Clear();
  out.AppendHex({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  return Status::Ok();
}

}  // namespace vellumark::PdfHelpers
