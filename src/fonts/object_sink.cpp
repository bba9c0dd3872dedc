#include "fonts/object_sink.h"

#include "pdf/filters.h"
#include "pdf/object_helpers.h"
#include "pdf/objects/stream.h"

namespace vellumark {

Status ObjectSink::AddEntry(PdfDictionary& dictionary, std::string_view key, PdfObject& value) {
  ObjectId id;
  VM_TRY(AddObject(value, id));
  dictionary.SetReference(key, id);
  return Status::Ok();
}

Status ObjectSink::CreateStream(std::string_view data, PdfStream*& out) {
  out = &PdfStream::Create(file());
  PdfHelpers::CreateStreamDictionary(*out);
  VM_TRY(out->SetData(data));
  if (deflates()) return PdfHelpers::FlateEncodeStream(*out);
  // Plain however a save that encrypts the document compresses its other streams.
  out->set_stays_plain(true);
  return Status::Ok();
}

}  // namespace vellumark
