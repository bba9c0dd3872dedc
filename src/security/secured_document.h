#pragma once

#include "pdf/file.h"

namespace vellumark {

/// A document as its security handlers see it. PdfDocument is the one implementation.
class SecuredDocument {
 public:
  virtual PdfFile& file() = 0;
  /// Null when the trailer has no Root; kBadCatalog when that is no dictionary.
  virtual Status GetCatalog(PdfDictionary*& out) = 0;
  /// The trailer's ID, made now if there is none. An encrypted file without one gives null, since
  /// the ID takes part in its key.
  virtual Status GetDocumentId(PdfArray*& out) = 0;
  /// Makes `value` an object of the next update, under the next free number.
  virtual PdfIndirectObject& AddIndirectObject(PdfObject& value) = 0;
  /// Whether streams without a filter are compressed before they are encrypted.
  virtual bool compress_streams() const = 0;

 protected:
  ~SecuredDocument() = default;
};

}  // namespace vellumark
