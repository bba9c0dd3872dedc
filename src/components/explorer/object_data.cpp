#include "components/explorer/explorer_engine.h"
#include "pdf/filters.h"
#include "pdf/objects/stream.h"

namespace vellumark {
namespace {

Status Unsupported(ConfigurableObject& engine) {
  return engine.SetError(error::kUnsupportedObjectType, "Unsupported object type.");
}

}  // namespace

Status PdfExplorerEngine::GetObjectData(std::string_view path, ByteString& data) {
  NodeList found;
  VM_TRY(ResolveOne(path, found));
  PdfObject* object = found.front().ResolvedObject();
  data.Clear();
  if (const PdfString* string = As<PdfString>(object)) {
    data = string->GetValue();
    return Status::Ok();
  }
  PdfStream* stream = As<PdfStream>(object);
  if (!stream) return Unsupported(*this);
  // The host gets what could be read, and the reason why there is no more; but data that grows
  // past its limit is an error of its own, and nothing of it is handed back.
  const size_t limit =
      max_object_data_size_ > 0 ? static_cast<size_t>(max_object_data_size_) : StringBase::kMaxSize;
  bool overran = false;
  if (!stream->GetDecodedData(data, limit, &overran).ok()) {
    if (overran) {
      return SetError(error::kDecompression,
                      Concat("Failed to unpack object data (", last_error_text().view(), ")"));
    }
    SetErrorText("Failed to unpack object data (0)");
  }
  return Status::Ok();
}

Status PdfExplorerEngine::SetObjectData(std::string_view path, std::string_view data) {
  NodeList found;
  VM_TRY(ResolveOne(path, found));
  PdfObject* object = found.front().ResolvedObject();
  if (PdfString* string = As<PdfString>(object)) {
    string->SetValue(data);
  } else if (PdfStream* stream = As<PdfStream>(object)) {
    VM_TRY(stream->SetData(ByteString(data)));
    PdfDictionary& dictionary = stream->dictionary();
    if (dictionary.FindEntry("Filter")) {
      // The parameters belong to the filters that are gone; a predictor left behind would have
      // readers garble the new data.
      dictionary.RemoveKey("Filter");
      dictionary.RemoveKey("DecodeParms");
      VM_TRY(PdfHelpers::FlateEncodeStream(*stream));
    }
  } else {
    return Unsupported(*this);
  }
  object->MarkEnclosingChanged();
  SetModified();
  return Status::Ok();
}

Status PdfExplorerEngine::GetObjectDataToStream(std::string_view path, DataStream* stream) {
  ByteString data;
  VM_TRY(GetObjectData(path, data));
  if (!stream) return Status::Ok();
  return stream->WriteAll(data).ok() ? Status::Ok() : error::kStreamTookLess;
}

Status PdfExplorerEngine::SetObjectDataFromStream(std::string_view path, DataStream& stream) {
  ByteString data;
  VM_TRY(stream.ReadAll(data));
  return SetObjectData(path, data);
}

}  // namespace vellumark
