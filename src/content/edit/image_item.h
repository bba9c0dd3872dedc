#pragma once

#include "content/model/content_item.h"
#include "fonts/pdf_image.h"
#include "pdf/parser/data_stream.h"

namespace vellumark {

class ImageSource;

/// An image as the editing code sees it: read from an image XObject of a page, or added by an
/// engine and written at the next write-back. Pages draw it through XObject items.
class ImageItem final : public ContentItem {
 public:
  /// The width and height of the source's image, else the source's own.
  void InitFromSource(const ImageSource* source);
  /// Reads type, size, bits, colour space, interpolation and mask kind from the stream's
  /// dictionary. A null stream makes an image still to be written.
  Status Load(PdfStream* stream);
  PdfStream* GetSourceStream() const { return source_stream_; }

  /// Writes the image's data: inflated for FlateDecode, as stored for no filter and for the
  /// image codecs (DCT, JPX, JBIG2), kUnsupportedFilter for anything else.
  Status SaveMedia(PdfDataStream& out);

  const ByteString& resource_name() const { return resource_name_; }
  void set_resource_name(std::string_view name) { resource_name_.Assign(name); }

  /// The XObject that is written for an image added by an engine.
  PdfImage image;
  /// The host's stream that saving the data without a file writes to, or null.
  DataStream* output_stream = nullptr;

 private:
  PdfStream* source_stream_ = nullptr;
  ByteString resource_name_;
};

namespace error {
inline constexpr Status kImageWithoutDictionary{817};
}

}  // namespace vellumark
