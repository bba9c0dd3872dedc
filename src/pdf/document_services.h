#pragma once

#include "core/status.h"

namespace vellumark {

class PdfObject;

/// What the objects of a file need from the document around it.
class PdfDocumentServices {
 public:
  /// Decrypts a string or a stream. The file calls it each time that it needs the data of a stream
  /// that lies in the input: read it with GetRawData and deliver the result with SetData. Without
  /// that call the stored bytes stand.
  virtual Status DecryptObject(PdfObject& object) = 0;

 protected:
  ~PdfDocumentServices() = default;
};

}  // namespace vellumark
