#pragma once

#include "document/document.h"
#include "fonts/object_sink.h"

namespace vellumark {

/// Lets the font and appearance code add its objects to a document as new indirect objects.
class DocumentSink final : public ObjectSink {
 public:
  /// `deflate` false keeps the streams that it creates plain.
  explicit DocumentSink(PdfDocument& document, bool deflate = true)
      : document_(document), deflate_(deflate) {}

  PdfFile& file() override { return document_.file(); }

  Status AddObject(PdfObject& value, ObjectId& id) override {
    id = document_.AddIndirectObject(value).id();
    return Status::Ok();
  }
  bool deflates() const override { return deflate_; }

 private:
  PdfDocument& document_;
  const bool deflate_;
};

}  // namespace vellumark
