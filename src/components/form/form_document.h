#pragma once

#include "document/document.h"

namespace vellumark {

/// The document of PDFForm: every document it opens or creates gets an interactive form
/// dictionary with a Fields array (ISO 32000-1, 12.7.2), so that fields can be listed and added.
class FormDocument final : public PdfDocument {
 public:
  using PdfDocument::PdfDocument;

  /// Null while the document is encrypted and not decrypted.
  PdfDictionary* form() const { return form_; }
  PdfArray* fields() const { return form_ ? form_->Find<PdfArray>("Fields") : nullptr; }

 private:
  Status OnLoaded() override;

  PdfDictionary* form_ = nullptr;
};

}  // namespace vellumark
