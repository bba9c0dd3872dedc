/*
 * Turns a filled-in PdfImage into an image XObject. AddToDocument drives the work: CreateStream
 * stores the data under the filter that the type calls for, WriteSampleFormat describes the
 * samples, and a mask goes through the same steps as an object of its own. The image itself is
 * added last, so an error in an earlier step leaves it without an object number.
 */
#include "fonts/pdf_image.h"

#include "core/string_util.h"
#include "pdf/errors.h"
#include "pdf/object_helpers.h"
#include "pdf/objects/stream.h"

namespace vellumark {
namespace {

constexpr std::string_view kDevicePrefix = "Device";

constexpr struct {
  PdfImage::ColorSpace space;
  std::string_view name;
} kColorSpaces[] = {
    {PdfImage::ColorSpace::kGray, "DeviceGray"},
    {PdfImage::ColorSpace::kRgb, "DeviceRGB"},
    {PdfImage::ColorSpace::kCmyk, "DeviceCMYK"},
};

}  // namespace

Status PdfImage::SetColorSpaceName(std::string_view name) {
  for (const auto& row : kColorSpaces) {
    // The second comparison skips the six letters of the prefix, so "rgb" matches the row of
    // "DeviceRGB".
    if (EqualsNoCase(name, row.name) || EqualsNoCase(name, row.name.substr(kDevicePrefix.size()))) {
      color_space = row.space;
      return Status::Ok();
    }
  }
  if (!EqualsNoCase(name, "none"))
    return SetError(error::kIndexOutOfBounds, "Invalid ImageColorSpace.");
  color_space = ColorSpace::kNone;
  return Status::Ok();
}

Status PdfImage::AddToDocument(ObjectSink& document, ObjectId& id) const {
  PdfStream* stream = nullptr;
  VM_TRY(CreateStream(document, stream));
  PdfDictionary& dictionary = stream->dictionary();
  dictionary.SetName("Type", "XObject");
  dictionary.SetName("Subtype", "Image");
  dictionary.SetInteger("Width", width);
  dictionary.SetInteger("Height", height);
  VM_TRY(WriteSampleFormat(dictionary));
  if (interpolate) dictionary.SetBoolean("Interpolate", true);
  // The mask is added first because the reference to it needs its object number.
  if (mask) {
    ObjectId mask_id;
    VM_TRY(mask->AddToDocument(document, mask_id));
    dictionary.SetReference(mask->type == Type::kStencilMask ? "Mask" : "SMask", mask_id);
  }
  return document.AddObject(*stream, id);
}

Status PdfImage::CreateStream(ObjectSink& document, PdfStream*& stream) const {
  switch (type) {
    case Type::kJpeg2000:
    case Type::kJpeg:
      // These two formats carry their own compression, so they bypass the sink's CreateStream,
      // which may deflate.
      stream = &PdfStream::Create(document.file());
      PdfHelpers::CreateStreamDictionary(*stream).SetName(
          "Filter", type == Type::kJpeg ? "DCTDecode" : "JPXDecode");
      return stream->SetData(data);
    case Type::kStencilMask:
    case Type::kSoftMask:
    case Type::kRaw:
      return document.CreateStream(data, stream);
    default:
      return SetError(error::kUnsupportedImageType, "Unsupported image type.");
  }
}

Status PdfImage::WriteSampleFormat(PdfDictionary& dictionary) const {
  if (type == Type::kStencilMask) {
    dictionary.SetBoolean("ImageMask", true);
    return Status::Ok();
  }
  // For a JPEG, a depth of 0 is written as 8; for the other types it leaves the entry out.
  if (bits_per_component > 0 || type == Type::kJpeg) {
    dictionary.SetInteger("BitsPerComponent", bits_per_component > 0 ? bits_per_component : 8);
  }
  const ColorSpace space = type == Type::kSoftMask ? ColorSpace::kGray : color_space;
  for (const auto& row : kColorSpaces) {
    if (row.space == space) dictionary.SetName("ColorSpace", row.name);
  }
  // The key is missing here when no row matched, which means a value outside the enumeration.
  if (space == ColorSpace::kNone || dictionary.HasKey("ColorSpace")) return Status::Ok();
  return SetError(error::kUnsupportedColorSpace, "Unsupported color space type.");
}

}  // namespace vellumark
