/*
 * Gives the loaded document's catalog an AcroForm dictionary with a Fields array where either is
 * absent, and stops before that while an encrypted document is not yet decrypted.
 */
#include "components/form/form_document.h"

namespace vellumark {

Status FormDocument::OnLoaded() {
  // Cleared first, so that an early return leaves no pointer into an earlier document.
  form_ = nullptr;
  VM_TRY(EditDocument::OnLoaded());
  if (IsEncrypted() && !IsDecrypted()) return Status::Ok();
  PdfDictionary* catalog = nullptr;
  VM_TRY(GetCatalog(catalog));
  VM_TRY(catalog->GetDictionary("AcroForm", form_));
  if (!form_) {
    form_ = &catalog->AddDictionary("AcroForm");
    form_->SetString("DA", "/Helv 10 Tf 0 g");
    catalog->MarkEnclosingChanged();
  }
  PdfArray* fields = nullptr;
  VM_TRY(form_->GetArray("Fields", fields));
  if (fields) return Status::Ok();
  form_->AddArray("Fields");
  form_->MarkEnclosingChanged();
  return Status::Ok();
}

}  // namespace vellumark
