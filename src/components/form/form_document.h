#pragma once

#include "content/edit/edit_document.h"

namespace vellumark {

/// The document of PDFForm: every document it opens or creates gets an interactive form
/// dictionary with a Fields array (ISO 32000-1, 12.7.2), so that fields can be listed and added.
class FormDocument final : public EditDocument {
 public:
  using EditDocument::EditDocument;

  /// Null while the document is encrypted and not decrypted.
  PdfDictionary* form() const { return form_; }
  PdfArray* fields() const { return form_ ? form_->Find<PdfArray>("Fields") : nullptr; }

 private:
  Status OnLoaded() override;

  PdfDictionary* form_ = nullptr;
};

}  // namespace vellumark
