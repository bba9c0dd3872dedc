#pragma once

#include <memory>
#include <string_view>

#include "fonts/object_sink.h"

namespace vellumark {

/// An image XObject (ISO 32000-1, 8.9.5). The data is taken as it is and never decoded.
class PdfImage : public OwnedObject {
 public:
  enum class Type {
    kNone = 0,
    kJpeg2000 = 1,
    kJpeg = 2,
    /// One bit a sample, saying where paint goes.
    kStencilMask = 3,
    /// Grey samples that give the opacity.
    kSoftMask = 4,
    kRaw = 5,
  };
  enum class ColorSpace { kNone = 1, kGray = 2, kRgb = 3, kCmyk = 4 };

  using OwnedObject::OwnedObject;

  /// "none", or "Gray", "RGB" or "CMYK" with or without "Device", in any case.
  Status SetColorSpaceName(std::string_view name);
  /// Adds the image and its mask as new indirect objects.
  Status AddToDocument(ObjectSink& document, ObjectId& id) const;

  Type type = Type::kNone;
  ColorSpace color_space = ColorSpace::kNone;
  int width = 0;
  int height = 0;
  int bits_per_component = 0;
  bool interpolate = false;
  ByteString data;
  /// An image of one of the two mask types, or null.
  std::shared_ptr<const PdfImage> mask;

 private:
  Status CreateStream(ObjectSink& document, PdfStream*& stream) const;
  Status WriteSampleFormat(PdfDictionary& dictionary) const;
};

}  // namespace vellumark
