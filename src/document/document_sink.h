#pragma once

#include "document/document.h"
#include "fonts/object_sink.h"

namespace vellumark {

/// Lets the font and appearance code add its objects to a document as new indirect objects.
class DocumentSink final : public ObjectSink {
 public:
  explicit DocumentSink(PdfDocument& document) : document_(document) {}

  PdfFile& file() override { return document_.file(); }

  Status AddObject(PdfObject& value, ObjectId& id) override {
    id = document_.AddIndirectObject(value).id();
    return Status::Ok();
  }

 private:
  PdfDocument& document_;
};

}  // namespace vellumark
