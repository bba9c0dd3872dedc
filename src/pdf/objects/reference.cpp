#include "pdf/objects/reference.h"

#include "pdf/file.h"
#include "pdf/objects/output.h"

namespace vellumark {
namespace {

bool EndsWithDelimiter(const PdfObject& object) {
  return object.kind() == PdfKind::kArray || object.kind() == PdfKind::kDictionary ||
         object.kind() == PdfKind::kString;
}

}  // namespace

PdfIndirectObject& PdfIndirectObject::Create(PdfFile& file, ObjectId id, PdfObject& value) {
  auto& object = file.Adopt<PdfIndirectObject>(id, value);
  object.MarkChanged();
  return object;
}

PdfIndirectObject::PdfIndirectObject(PdfFile& file, ObjectId id, PdfObject& value)
    : PdfCompositeObject(file, kKind), id_(id), value_(&value) {
  value.set_parent(this);
}

void PdfIndirectObject::SetValue(PdfObject& value) {
  value_ = &value;
  value.set_parent(this);
  MarkChanged();
}

void PdfIndirectObject::MarkChanged() { file().RecordChange({id_, true}); }

void PdfIndirectObject::MarkUnchanged() { file().RecordChange({id_, false}); }

void PdfIndirectObject::KeepOutOfUpdate() { file().ForgetChange(id_); }

bool PdfIndirectObject::IsChanged() const {
  const ChangedObject* record = file().FindChanged(id_);
  return record && record->changed;
}

Status PdfIndirectObject::WriteText(PdfOutput& out) {
  // Without white space the keywords would merge with a value such as 42.
  out.Append(id_.number, ' ', id_.generation, " obj", lead_text().empty() ? "\n" : lead_text());
  VM_TRY(value_->Write(out));
  if (value_->trailing_text().empty() && !EndsWithDelimiter(*value_)) out.Append('\n');
  out.Append("endobj");
  return Status::Ok();
}

PdfReference& PdfReference::Create(PdfFile& file, ObjectId id) {
  return file.Adopt<PdfReference>(id);
}

PdfReference& PdfReference::Create(PdfIndirectObject& target) {
  PdfReference& reference = Create(target.file(), target.id());
  reference.SetTarget(target);
  return reference;
}

void PdfReference::SetNumber(ObjectId id) {
  id_ = id;
  target_ = nullptr;
}

void PdfReference::SetTarget(PdfIndirectObject& target) {
  id_ = target.id();
  target_ = &target;
}

Status PdfReference::Resolve(PdfIndirectObject*& out) {
  out = target_;
  if (!out) VM_TRY(file().ResolveObject(id_, out));
  target_ = out;
  return Status::Ok();
}

bool PdfReference::IsResolvable() {
  PdfIndirectObject* target = nullptr;
  return Resolve(target).ok() && target;
}

Status PdfReference::GetValue(PdfObject*& out) {
  PdfIndirectObject* target = nullptr;
  const Status status = Resolve(target);
  out = target ? &target->value() : nullptr;
  return status;
}

Status PdfReference::GetValueForUpdate(PdfObject*& out) {
  VM_TRY(GetValue(out));
  if (target_) target_->MarkChanged();
  return Status::Ok();
}

Status PdfReference::GetValueAndMarkUnchanged(PdfObject*& out) {
  VM_TRY(GetValue(out));
  if (target_) target_->MarkUnchanged();
  return Status::Ok();
}

Status PdfReference::WriteText(PdfOutput& out) {
  out.Append(id_.number, ' ', id_.generation, " R");
  return Status::Ok();
}

}  // namespace vellumark
