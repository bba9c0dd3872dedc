/*
 * Fills the description of an image from a source or from an image XObject's dictionary, and
 * writes the image's data out. Load works from the general to the specific: the filter suggests a
 * type, colour space and depth, explicit entries replace them, and a true ImageMask has the last
 * word. SaveMedia reads the stream that Load stored, and without one it succeeds and writes
 * nothing.
 */
#include "content/edit/image_item.h"

#include "content/edit/text_style.h"
#include "pdf/filters.h"
#include "pdf/numbers.h"

namespace vellumark {

void ImageItem::InitFromSource(const ImageSource* source) {
  if (!source) return;
  image.width = source->GetWidth();
  image.height = source->GetHeight();
}

Status ImageItem::Load(PdfStream* stream) {
  source_stream_ = stream;
  if (!stream) return Status::Ok();
  const PdfDictionary& dictionary = stream->dictionary();
  // The present value is the fallback, so a dictionary without Width or Height keeps the size
  // already set.
  image.width = dictionary.FindInteger("Width", image.width);
  image.height = dictionary.FindInteger("Height", image.height);

  if (PdfHelpers::NamesFilter(dictionary, "JPXDecode")) {
    image.type = PdfImage::Type::kJpeg2000;
    image.color_space = PdfImage::ColorSpace::kNone;
    image.bits_per_component = 0;
  } else if (PdfHelpers::NamesFilter(dictionary, "DCTDecode")) {
    image.type = PdfImage::Type::kJpeg;
    image.color_space = PdfImage::ColorSpace::kRgb;
    image.bits_per_component = 8;
  }
  // Comes after the filter's defaults: a JPXDecode image that states 8 bits ends with 8, not 0.
  if (const auto* bits = dictionary.Find<PdfNumber>("BitsPerComponent"))
    image.bits_per_component = static_cast<int>(PdfHelpers::RoundToInt(bits->GetValue()));
  // The status is dropped, so a name that cannot be set does not fail the load.
  if (const auto* space = dictionary.Find<PdfName>("ColorSpace"))
    image.SetColorSpaceName(space->GetText()).Ignore();
  if (const auto* interpolate = dictionary.Find<PdfBoolean>("Interpolate"))
    image.interpolate = interpolate->IsTrue();
  const auto* mask = dictionary.Find<PdfBoolean>("ImageMask");
  if (mask && mask->IsTrue()) {
    image.color_space = PdfImage::ColorSpace::kNone;
    image.bits_per_component = 1;
    // Without Decode a stencil mask paints where its bits are 0 (ISO 32000-1, 8.9.6.2); only a
    // Decode of [1 0] inverts it.
    const auto* decode = dictionary.Find<PdfArray>("Decode");
    const auto* first = decode && decode->Count() == 2 ? decode->Find<PdfNumber>(0) : nullptr;
    // [0 1] has a first number of 0 and stays kStencilMask; [1 0] has 1 and becomes kSoftMask.
    const bool inverted = decode && !(first && PdfHelpers::RoundToInt(first->GetValue()) == 0);
    image.type = inverted ? PdfImage::Type::kSoftMask : PdfImage::Type::kStencilMask;
  }
  return Status::Ok();
}

Status ImageItem::SaveMedia(PdfDataStream& out) {
  if (!source_stream_) return Status::Ok();
  const PdfDictionary& dictionary = source_stream_->dictionary();
  // A filter array of one element is that filter; a chain of them cannot be written as one file.
  if (const auto* filters = dictionary.Find<PdfArray>("Filter"); filters && filters->Count() > 1) {
    return error::kUnsupportedFilter;
  }
  std::string_view filter;
  VM_TRY(source_stream_->GetFirstFilter(filter));
  ByteString data;
  if (filter == "FlateDecode") {
    VM_TRY(source_stream_->GetDecodedData(data));
  } else if (filter.empty() || filter == "JPXDecode" || filter == "DCTDecode" ||
             filter == "JBIG2Decode") {
    // DCT and JPX data is a complete image in its codec's format, so it is copied without
    // decoding.
    VM_TRY(source_stream_->GetRawData(data));
  } else {
    return error::kUnsupportedFilter;
  }
  return out.Write(data);
}

}  // namespace vellumark
