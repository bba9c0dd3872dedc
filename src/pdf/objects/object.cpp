#include "pdf/objects/object.h"

#include "core/string_util.h"
#include "pdf/file.h"
#include "pdf/objects/output.h"

namespace vellumark {
namespace {

bool MayHoldStreamData(PdfKind kind) {
  return kind == PdfKind::kStream || kind == PdfKind::kIndirect;
}

}  // namespace

PdfObject::PdfObject(PdfFile& file, PdfKind kind)
    : file_(file), trailing_text_(file.line_break()), kind_(kind) {}

std::string_view PdfObject::GetKindName(PdfKind kind) {
  switch (kind) {
    case PdfKind::kArray:
      return "Array";
    case PdfKind::kBoolean:
      return "Bool";
    case PdfKind::kComment:
      return "Comment";
    case PdfKind::kDictionary:
      return "Dictionary";
    case PdfKind::kIndirect:
      return "Indirect";
    case PdfKind::kName:
      return "Name";
    case PdfKind::kNull:
      return "Null";
    case PdfKind::kNumber:
      return "Real";
    case PdfKind::kReference:
      return "Ref";
    case PdfKind::kStream:
      return "Stream";
    case PdfKind::kString:
      return "String";
    case PdfKind::kOpaque:
      break;
  }
  return "Opaque";
}

ConfigurableObject* PdfObject::owner() const { return file_.owner(); }

Status PdfObject::SetError(Status status, std::string_view text) const {
  return file_.SetError(status, text);
}

PdfIndirectObject* PdfObject::EnclosingObject() {
  PdfObject* object = this;
  while (object && object->kind() != PdfKind::kIndirect) object = object->parent();
  return As<PdfIndirectObject>(object);
}

void PdfObject::MarkEnclosingChanged() {
  if (PdfIndirectObject* object = EnclosingObject()) object->MarkChanged();
}

int64_t PdfObject::GetSize() {
  if (written_size_ != 0 || MayHoldStreamData(kind_)) return written_size_;
  return static_cast<int64_t>(Text().size());
}

Status PdfObject::AppendText(StringBase& out) {
  PdfOutput output(out);
  return WriteText(output);
}

ByteString PdfObject::Text() {
  ByteString text;
  AppendText(text).Ignore();
  return text;
}

Status PdfObject::Write(PdfOutput& out) {
  const int64_t start = out.position();
  VM_TRY(WriteText(out));
  if (out.is_file()) {
    output_offset_ = start;
    written_size_ = out.position() - start;
  }
  out.Append(trailing_text());
  return out.FlushIfFull();
}

ByteString PdfObject::Dump() {
  constexpr size_t kMaxRawBytes = 100;
  ByteString text;
  if (auto* stream = As<PdfStream>(this)) text = Concat("stream", stream->lead_text());
  if (!MayHoldStreamData(kind_)) text = Text();

  ByteString dump =
      Concat("\"Type: ", GetKindName(kind_), ", Size: ", text.size(), ", Offset: ", input_offset_);
  if (Has8Bit(text)) {
    dump.Append(", Raw data: ");
    dump.AppendHex(text.view().substr(0, kMaxRawBytes));
  } else {
    dump.Append(Concat(", Data: ", StringUtil::UpToNul(text)));
  }
  dump.AppendChar('"');
  return dump;
}

Status FollowReference(PdfObject*& object) {
  auto* reference = As<PdfReference>(object);
  if (!reference) return Status::Ok();
  PdfObject* value = nullptr;
  VM_TRY(reference->GetValue(value));
  if (value) object = value;
  return Status::Ok();
}

PdfCompositeObject::PdfCompositeObject(PdfFile& file, PdfKind kind)
    : PdfObject(file, kind), lead_text_(file.line_break()) {}

}  // namespace vellumark
