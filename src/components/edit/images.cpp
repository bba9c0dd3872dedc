// Bitmaps and drawings placed on the selected page.

#include "components/edit/edit_engine.h"
#include "components/edit_base/bitmap_check.h"
#include "components/pdf_engine/pdfa.h"
#include "content/edit/image_item.h"
#include "content/model/content_item.h"
#include "core/string_util.h"

namespace vellumark {

// The format, colours and size are checked before the first token goes into the page, so a refused
// bitmap leaves the content as it was. SelectedPageContent comes first, as there must be a page to
// draw on.
Status PdfEditEngine::AddBitmap(std::string_view format, std::string_view data, int width,
                                int height) {
  PageContent* page = nullptr;
  VM_TRY(SelectedPageContent(page));
  ByteString kind(format);
  kind.ToLower();
  const auto has = [&](std::string_view word) {
    return kind.view().find(word) != std::string_view::npos;
  };
  // The words are looked for anywhere in the lower-cased format, and the first hit wins:
  // "Custom;Gray" gives raw samples in Gray, and a format with both "gray" and "cmyk" is Gray.
  const PdfImage::Type type = has("jpeg2000") ? PdfImage::Type::kJpeg2000
                              : has("custom") ? PdfImage::Type::kRaw
                                              : PdfImage::Type::kJpeg;
  const std::string_view colors = has("gray") ? "Gray" : has("cmyk") ? "CMYK" : "RGB";
  if (const auto problem = BitmapProblem(type, colors, width, height, data))
    return SetError(error::kInvalidParameter, *problem);
  // The q here and the Q at the end confine the matrix to this image; without them it would also
  // move whatever is drawn later on the page.
  page->AddRawToken("q");
  // With no rotation or skew and a scale of 1, a 200 by 100 bitmap ends up with 200 0 0 100 and
  // its position.
  std::array<double, 6> matrix = ComputePlacementMatrix(width, height);
  // Only the axes scale to the image's size, as an image fills the unit square.
  matrix[0] *= width;
  matrix[3] *= height;
  page->AddChild<MatrixItem>()->Init(std::vector<double>(matrix.begin(), matrix.end()));

  ImageItem* image = nullptr;
  VM_TRY(page->AddImageResource("", nullptr, &image));
  image->image.type = type;
  image->image.width = width;
  image->image.height = height;
  image->image.bits_per_component = 8;
  VM_TRY(image->image.SetColorSpaceName(colors));
  image->image.data.Assign(data);
  page->AddChild<XObjectItem>()->SetImage(image);
  page->AddRawToken("Q");
  SetModified();
  return Status::Ok();
}

Status PdfEditEngine::AddDrawing(std::string_view data) {
  PageContent* page = nullptr;
  VM_TRY(SelectedPageContent(page));
  // The extent of the operators is not known here, so the placement is computed for a box of no
  // size.
  const std::array<double, 6> matrix = ComputePlacementMatrix(0, 0);
  page->AddChild<MatrixItem>()->Init(std::vector<double>(matrix.begin(), matrix.end()));
  page->AddRawToken(data.substr(0, data.find('\0')));
  // The result of adding the output intent is dropped on purpose: the drawing is already on the
  // page, and the call still succeeds.
  if (settings().document.enforce_pdfa && ContainsRgbOperator(data))
    (void)AddOutputIntent("GTS_PDFA1", document());
  SetModified();
  return Status::Ok();
}

// PlaceNewMedia copies the same values back into the engine when it draws the entry, so the order
// of the five transform texts must agree in both places.
void PdfEditEngine::ApplyImageSettings(ImageSource& source) {
  source.position.set_x(position().x());
  source.position.set_y(position().y());
  source.position.SetPageIndex(position().GetPageIndex());
  source.horizontal_alignment = horizontal_alignment_;
  source.vertical_alignment = vertical_alignment_;
  source.scale_x = transform_[0];
  source.scale_y = transform_[1];
  source.rotation = transform_[2];
  source.skew_a = transform_[3];
  source.skew_b = transform_[4];
}

}  // namespace vellumark
