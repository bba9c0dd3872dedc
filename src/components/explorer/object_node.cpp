#include "components/explorer/object_node.h"

#include <algorithm>

#include "core/string_util.h"
#include "pdf/file.h"
#include "pdf/numbers.h"
#include "pdf/objects/stream.h"
#include "pdf/text_string.h"

namespace vellumark {
namespace {

NodeType TypeOf(const PdfObject* object) {
  if (!object) return NodeType::kNone;
  switch (object->kind()) {
    case PdfKind::kName:
      return NodeType::kName;
    case PdfKind::kString:
      return NodeType::kString;
    case PdfKind::kNumber:
      return static_cast<const PdfNumber*>(object)->IsInteger() ? NodeType::kInteger
                                                                : NodeType::kReal;
    case PdfKind::kBoolean:
      return NodeType::kBoolean;
    case PdfKind::kArray:
      return NodeType::kArray;
    case PdfKind::kDictionary:
      return NodeType::kDictionary;
    case PdfKind::kStream:
      return NodeType::kStream;
    case PdfKind::kOpaque:
      return NodeType::kOpaque;
    default:
      return NodeType::kNone;
  }
}

/// Up to the first NUL, as the host's texts end there.
std::string_view BeforeNul(std::string_view text) { return text.substr(0, text.find('\0')); }

/// UTF-16BE after its marker becomes UTF-8; any other bytes are shown as they are.
ByteString TextForm(std::string_view bytes) {
  const bool utf16 = bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes.starts_with("\xFE\xFF");
  return utf16 ? PdfHelpers::FromPdfTextString(bytes) : ByteString(bytes);
}

}  // namespace

namespace EngineHelpers {

bool DecodeHexValue(std::string_view text, ByteString& bytes) {
  const ByteString lower = StringUtil::ToLower(StringUtil::Trim(text));
  if (!lower.view().starts_with("hex:")) return false;
  bytes = StringUtil::HexDecode(lower.view().substr(4));
  return true;
}

bool IsTrueText(std::string_view text) {
  return EqualsNoCase(text, "Yes") || EqualsNoCase(text, "true") || text == "1";
}

}  // namespace EngineHelpers

ObjectNode::ObjectNode(PdfObject* object, std::string_view path, StringEncoding encoding)
    : object_(object), path_(path), encoding_(encoding) {}

PdfObject* ObjectNode::ResolvedObject() const {
  PdfReference* reference = As<PdfReference>(object_);
  if (!reference) return object_;
  PdfIndirectObject* target = nullptr;
  if (!reference->Resolve(target).ok() || !target) return nullptr;
  return &target->value();
}

Status ObjectNode::Load() {
  if (!object_) return Status::Ok();
  PdfObject* resolved = ResolvedObject();
  type_ = TypeOf(resolved);
  if (const PdfReference* reference = As<PdfReference>(object_)) {
    object_number_ = reference->number();
    generation_ = reference->generation();
    disposition_ = object_->file().root_objects().FindReference(reference->id()) == reference
                       ? Disposition::kReferenceInFile
                       : Disposition::kReferenceInContainer;
  }
  BuildKeys();
  if (resolved) {
    offset_ = resolved->output_offset();
    size_known_ = false;
  }
  switch (type_) {
    case NodeType::kName:
      value_ = BeforeNul(static_cast<PdfName*>(resolved)->GetText());
      break;
    case NodeType::kString:
      BuildStringValue();
      break;
    case NodeType::kReal:
      VM_TRY(PdfHelpers::FormatNumber(static_cast<PdfNumber*>(resolved)->GetValue(), value_));
      break;
    case NodeType::kInteger:
      value_ = Concat(static_cast<PdfNumber*>(resolved)->GetInteger());
      break;
    case NodeType::kBoolean:
      value_ = static_cast<PdfBoolean*>(resolved)->IsTrue() ? "true" : "false";
      break;
    case NodeType::kOpaque:
      value_ = static_cast<PdfOpaque*>(resolved)->raw_text();
      break;
    default:
      value_.Clear();
  }
  return Status::Ok();
}

void ObjectNode::BuildKeys() {
  PdfObject* resolved = ResolvedObject();
  if (!resolved) return;
  keys_.Clear();
  keys_built_ = false;
  size_known_ = false;
  element_count_ = 0;
  if (const PdfArray* array = As<PdfArray>(resolved)) {
    element_count_ = array->Count();
  } else if (const PdfStream* stream = As<PdfStream>(resolved)) {
    element_count_ = stream->dictionary().Count();
  } else if (const PdfDictionary* dictionary = As<PdfDictionary>(resolved)) {
    element_count_ = dictionary->Count();
  }
}

int64_t ObjectNode::size() const {
  if (size_known_) return size_;
  size_known_ = true;
  if (PdfObject* resolved = ResolvedObject()) size_ = resolved->GetSize();
  return size_;
}

const ByteString& ObjectNode::keys() const {
  if (keys_built_) return keys_;
  keys_built_ = true;
  PdfObject* resolved = ResolvedObject();
  if (const PdfArray* array = As<PdfArray>(resolved)) {
    for (int i = 0; i < array->Count(); ++i) {
      if (i > 0) keys_.Append("\r\n");
      keys_.AppendInt(i);
    }
    return keys_;
  }
  const PdfDictionary* dictionary = As<PdfDictionary>(resolved);
  if (const PdfStream* stream = As<PdfStream>(resolved)) dictionary = &stream->dictionary();
  if (!dictionary) return keys_;
  for (const PdfDictionaryEntry& entry : dictionary->entries()) {
    if (!keys_.empty()) keys_.Append("\r\n");
    keys_.Append(entry.key());
  }
  return keys_;
}

void ObjectNode::BuildStringValue() {
  const PdfString* string = As<PdfString>(ResolvedObject());
  if (!string) return;
  const ByteString bytes = string->GetValue();
  const ByteString text = TextForm(bytes);
  const bool high = std::any_of(text.begin(), text.end(),
                                [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (encoding_ == StringEncoding::kHex || (encoding_ == StringEncoding::kAuto && high)) {
    value_ = "hex:";
    value_.Append(StringUtil::HexEncode(bytes, /*lower_case=*/false));
  } else {
    value_ = BeforeNul(text);
  }
}

PdfObject* ObjectNode::GetParentContainer() const {
  if (!object_ || disposition_ == Disposition::kReferenceInFile) return nullptr;
  PdfObject* parent = object_->parent();
  // A value of an indirect object stands in the container of the reference that led to it.
  if (PdfIndirectObject* holder = As<PdfIndirectObject>(parent)) parent = holder->parent();
  return parent;
}

void ObjectNode::SetValue(std::string_view text) {
  value_.Assign(text);
  changed_ = true;
}

Status ObjectNode::Commit() {
  PdfObject* resolved = object_ && changed_ ? ResolvedObject() : nullptr;
  if (!resolved) return Status::Ok();
  switch (resolved->kind()) {
    case PdfKind::kName:
      static_cast<PdfName*>(resolved)->SetValue(value_);
      break;
    case PdfKind::kNumber:
      VM_TRY(
          static_cast<PdfNumber*>(resolved)->SetValue(PdfHelpers::ParseNumber(value_).value_or(0)));
      break;
    case PdfKind::kString: {
      ByteString bytes;
      if (!EngineHelpers::DecodeHexValue(value_, bytes))
        VM_TRY(PdfHelpers::ToPdfTextString(value_, bytes));
      static_cast<PdfString*>(resolved)->SetValue(bytes);
      break;
    }
    case PdfKind::kBoolean:
      static_cast<PdfBoolean*>(resolved)->SetValue(EngineHelpers::IsTrueText(value_));
      break;
    case PdfKind::kOpaque:
      static_cast<PdfOpaque*>(resolved)->SetRawText(value_);
      break;
    default:
      return Status::Ok();
  }
  resolved->MarkEnclosingChanged();
  ClearChanged();
  return Status::Ok();
}

}  // namespace vellumark
