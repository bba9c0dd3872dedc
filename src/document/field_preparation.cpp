/*
 * Turns a signature record into the form entries that carry it: a field listed in the AcroForm,
 * its lock, and the signature dictionary as its value. PrepareSignatureField runs the steps in a
 * fixed order, since each builds on earlier ones: PrepareForm finds catalog_ and fields_,
 * PrepareField sets field_, and NameField settles the name that the lock may list. A certification
 * also adds entries to the catalog and names annotations. A failing step ends the run, and what
 * was changed before it stays.
 */
#include "document/field_preparation.h"

#include <algorithm>

#include "document/failures.h"
#include "document/form.h"
#include "document/indirect_objects.h"
#include "document/object_graph.h"
#include "document/signature_value.h"
#include "pdf/object_helpers.h"
#include "pdf/text_string.h"
#include "pdf/uuid_generator.h"

namespace vellumark {
namespace {

/// SignaturesExist and AppendOnly.
constexpr int kSigFlags = 3;

/// The value of `key` for changing it, which is a new indirect object if it was missing.
template <typename T>
Status GetForUpdate(PdfDocument& document, PdfDictionary& parent, std::string_view key, T*& out) {
  PdfObject* value = nullptr;
  VM_TRY(parent.GetValue(key, value));
  if (IsMissing(value)) {
    value = &T::Create(document.file());
    DocumentHelpers::SetIndirectEntry(parent, document, *value, key);
  }
  out = As<T>(value);
  // A value of another type is reported and not replaced, so that existing form data is not
  // overwritten.
  if (!out) return BadAcroForm(document);
  out->MarkEnclosingChanged();
  return Status::Ok();
}

/// Names let a reader tell annotations apart from one revision to the next.
Status NameAnnotations(const PointerList<PdfDictionary>& pages) {
  for (const PdfDictionary* page : pages) {
    PointerList<PdfDictionary> annotations;
    VM_TRY(AppendDictionaries(page->Find<PdfArray>("Annots"), annotations));
    for (PdfDictionary* annotation : annotations) {
      // A present NM is kept, as a new one would make the same annotation look like another.
      if (annotation->FindName("FT") == "Sig" || annotation->HasKey("NM")) continue;
      annotation->SetString("NM", UuidGenerator::Generate());
      annotation->MarkEnclosingChanged();
    }
  }
  return Status::Ok();
}

}  // namespace

Status FieldPreparation::PrepareSignatureField() {
  file_.set_line_break("\r\n");
  if (signature_.signing_time == DateTime()) signature_.signing_time = DateTime::Now();
  VM_TRY(PrepareForm());
  // An empty field needs no handler. Otherwise the handler prepares before the field is touched,
  // so its failure leaves only the form changed.
  if (!signature_.empty_field) {
    if (!signature_.handler) {
      return document_.SetError(error::kPdfInternal, "Security handler is not assigned.");
    }
    VM_TRY(signature_.handler->PrepareSignature());
  }
  VM_TRY(PrepareField());
  VM_TRY(NameField());
  VM_TRY(WriteLock());
  VM_TRY(PrepareWidget());
  return signature_.empty_field ? Status::Ok() : WriteValue();
}

Status FieldPreparation::PrepareForm() {
  VM_TRY(file_.trailer()->GetDictionary("Root", catalog_));
  if (!catalog_) return document_.SetError(error::kBadRootEntry, "Invalid Root entry.");
  catalog_->MarkEnclosingChanged();

  PdfDictionary* form = nullptr;
  VM_TRY(GetForUpdate(document_, *catalog_, "AcroForm", form));
  if (!form->Find<PdfString>("DA")) form->SetString("DA", kDefaultAppearance);
  VM_TRY(GetForUpdate(document_, *form, "Fields", fields_));
  fields_->SetSeparator(' ');
  PdfObject* flags = form->Find("SigFlags");
  if (!IsMissing(flags) && !As<PdfNumber>(flags)) return BadAcroForm(document_);
  // An existing number is replaced and not merged: 1 becomes 3.
  form->SetValue("SigFlags", PdfNumber::Create(file_, kSigFlags));
  if (document_.settings().assembly_options & kAssemblyFormResources) {
    AddFormDefaultResources(document_, *form);
  }
  return Status::Ok();
}

Status FieldPreparation::PrepareField() {
  field_ = signature_.dictionary_object;
  if (!field_) {
    // Also noted in the signature, so that a repeated run finds this field and does not append a
    // second one.
    field_ = signature_.dictionary_object = &PdfDictionary::Create(file_);
    DocumentHelpers::AppendIndirect(*fields_, document_, *field_);
    return Status::Ok();
  }
  field_->MarkEnclosingChanged();
  PointerList<PdfDictionary> listed;
  VM_TRY(ExpandFieldKids(fields_, listed));
  PdfIndirectObject* holder = HolderOf(field_);
  // A field found among the kids of a listed one counts as listed. One without a holder has no
  // object to refer to and is not appended.
  if (holder && std::find(listed.begin(), listed.end(), field_) == listed.end()) {
    fields_->Append(PdfReference::Create(*holder));
  }
  return Status::Ok();
}

ByteString FieldPreparation::MakeUniqueFieldName() const {
  const StringArray& names = document_.loaded_.field_names;
  // The set holds views into field_names, which must not change while it lives. With Signature1
  // and Signature2 taken the result is Signature3; with Signature2 alone it is Signature1.
  const std::unordered_set<std::string_view> taken(names.begin(), names.end());
  for (int number = 1;; ++number) {
    ByteString name = Concat("Signature", number);
    if (!taken.contains(name)) return name;
  }
}

Status FieldPreparation::NameField() {
  ByteString& name = signature_.field_name;
  ByteString present;
  VM_TRY(GetPartialFieldName(*field_, present));
  if (!signature_.uses_existing_field) field_->SetName("FT", "Sig");
  // A name that the signature already has wins. Next come the present name of an existing field,
  // then full_field_name if it is not taken, and last a generated one.
  if (name.empty() && signature_.uses_existing_field) {
    name = present;
  } else if (name.empty() && document_.loaded_.field_names.Find(signature_.full_field_name) < 0) {
    // Fields of one name are one field, so a second signature would take the place of the first.
    name = signature_.full_field_name;
  }
  if (name.empty()) name = MakeUniqueFieldName();
  // Nothing is written for an unchanged name, which also keeps it from entering field_names twice.
  if (name == present) return Status::Ok();

  ByteString text;
  VM_TRY(PdfHelpers::ToPdfTextString(name, text));
  field_->SetString("T", text);
  document_.loaded_.field_names.Append(name);
  return Status::Ok();
}

Status FieldPreparation::WriteLock() {
  StringArray& names = signature_.lock_fields;
  for (int i = names.Find(""); i >= 0; i = names.Find("", static_cast<size_t>(i) + 1)) {
    // An empty item stands for this signature's own field, whose name is known only after
    // NameField. The search goes on behind the item just set.
    VM_TRY(names.SetItem(i, signature_.field_name));
  }
  const bool locks = signature_.lock_action != LockAction::kNone;
  const bool approves = signature_.reference_kind == ReferenceKind::kApproval;
  // An approval needs a lock action to get a lock, a certification gets one even with kNone, and
  // other kinds get none.
  if (approves ? !locks : signature_.reference_kind != ReferenceKind::kCertification) {
    return Status::Ok();
  }

  // A certification locks at least its own field.
  PdfDictionary& lock = PdfDictionary::Create(file_);
  SetLockAction(lock, locks ? signature_.lock_action : LockAction::kInclude);
  VM_TRY(SetLockFields(lock, locks ? names : StringArray{signature_.field_name}));
  if (approves && signature_.lock_permission) {
    lock.SetInteger("P", PFromLockPermission(*signature_.lock_permission));
  }
  lock.SetName("Type", "SigFieldLock");
  DocumentHelpers::SetIndirectEntry(*field_, document_, lock, "Lock");
  return Status::Ok();
}

Status FieldPreparation::WriteValue() {
  // The dictionary of an earlier attempt gives up its object.
  PdfIndirectObject* object =
      signature_.contents ? signature_.contents->EnclosingObject() : nullptr;
  PdfDictionary& value = PdfDictionary::Create(file_);
  // Reusing the object keeps its number, so a reference to it now leads to the new dictionary.
  if (object) object->SetValue(value);
  VM_TRY(WriteSignatureDictionary(signature_, value));
  // A new object is added only once the dictionary has been written, so a failure above adds none.
  if (!object) object = &document_.AddIndirectObject(value);
  field_->SetReference("V", object->id());
  if (signature_.reference_kind != ReferenceKind::kCertification) return Status::Ok();
  return WriteCertification(object->id());
}

Status FieldPreparation::WriteCertification(ObjectId value) {
  PdfDictionary* permissions = nullptr;
  VM_TRY(PdfHelpers::GetOrAddDictionary(*catalog_, "Perms", permissions));
  permissions->SetReference("DocMDP", value);
  permissions->MarkEnclosingChanged();
  if (const auto& legal = document_.settings().legal_attestation) {
    VM_TRY(WriteLegalAttestation(*legal));
  }
  return NameAnnotations(AnnotatedPages());
}

Status FieldPreparation::WriteLegalAttestation(const LegalAttestationRecord& record) {
  PdfDictionary& legal = catalog_->AddDictionary("Legal");
  for (size_t i = 0; i < record.counters.size(); ++i) {
    // Counters and names are matched by index, so both must keep the same order. A zero counter is
    // left out.
    if (record.counters[i] != 0) legal.SetInteger(record.kCounterNames[i], record.counters[i]);
  }
  ByteString text;
  VM_TRY(PdfHelpers::ToPdfTextString(record.attestation, text));
  if (!text.empty()) legal.SetString("Attestation", text);
  return Status::Ok();
}

}  // namespace vellumark
