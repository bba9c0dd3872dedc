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
  return PdfHelpers::FlateEncodeStream(*out);
}

}  // namespace vellumark
