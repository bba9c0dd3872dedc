#pragma once

#include "document/document.h"

namespace vellumark {

/// Builds all that surrounds one new signature in the next revision: the form, the field with its
/// lock and widget, the signature dictionary and the certification entries. Doing so again, after a
/// save that failed or is repeated, replaces what the last time made.
class FieldPreparation {
 public:
  FieldPreparation(PdfDocument& document, SignatureDictionary& signature)
      : document_(document), file_(document.file()), signature_(signature) {}

  Status PrepareSignatureField();

 private:
  Status PrepareForm();
  Status PrepareField();
  Status NameField();
  ByteString MakeUniqueFieldName() const;
  Status WriteLock();
  Status WriteValue();
  Status WriteCertification(ObjectId value);
  Status WriteLegalAttestation(const LegalAttestationRecord& record);

  // widget.cpp
  Status PrepareWidget();
  Status WriteWidget(PdfDictionary& widget, const PageRecord& page);
  const SignatureField* FindUnsignedField() const;
  /// The pages that have Annots, in order, found without reading the others. A walk that fails
  /// leaves those found so far, as the list of pages does.
  PointerList<PdfDictionary> AnnotatedPages() const;
  void UnshareAnnotsArray(const PdfDictionary& page);
  void AddToPageAnnots(PdfDictionary& page);

  PdfDocument& document_;
  PdfFile& file_;
  SignatureDictionary& signature_;
  PdfDictionary* catalog_ = nullptr;
  PdfArray* fields_ = nullptr;
  PdfDictionary* field_ = nullptr;
};

}  // namespace vellumark
