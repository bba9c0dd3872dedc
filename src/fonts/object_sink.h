#pragma once

#include <string_view>

#include "pdf/file.h"

namespace vellumark {

/// Where fonts, images and appearances put their indirect objects. The document implements it,
/// since it gives out the object numbers.
class ObjectSink {
 public:
  virtual PdfFile& file() = 0;
  /// Makes `value` a new indirect object.
  virtual Status AddObject(PdfObject& value, ObjectId& id) = 0;

  /// AddObject, and a reference to it under `key`.
  Status AddEntry(PdfDictionary& dictionary, std::string_view key, PdfObject& value);
  /// A stream that is not yet part of the document: deflated, unless the sink keeps its streams
  /// plain.
  Status CreateStream(std::string_view data, PdfStream*& out);
  /// Whether CreateStream deflates. A document that was asked for plain streams keeps the new
  /// ones plain too.
  virtual bool deflates() const { return true; }

 protected:
  ~ObjectSink() = default;
};

}  // namespace vellumark
