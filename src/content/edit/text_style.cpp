#include "content/edit/text_style.h"

#include <algorithm>

#include "content/edit/edit_document.h"
#include "content/edit/image_item.h"
#include "pdf/colors.h"
#include "pdf/numbers.h"

namespace vellumark {
namespace {

const char* FormatInto(double value, ByteString& text) {
  if (!PdfHelpers::FormatNumber(value, text).ok()) text.Clear();
  return text.c_str();
}

}  // namespace

void TextStyle::Reset() {
  font_name_ = "Arial";
  size_ = 12;
  style_.Clear();
  red_ = green_ = blue_ = 0;
  size_text_ = "12";
  color_text_.Clear();
  fill_opacity_ = stroke_opacity_ = 0;
}

const char* TextStyle::GetSizeText() { return FormatInto(size_, size_text_); }

void TextStyle::SetRgb(double red, double green, double blue) {
  red_ = red;
  green_ = green;
  blue_ = blue;
}

const char* TextStyle::GetColorText() {
  color_text_ = PdfHelpers::FormatHexColor({red_, green_, blue_});
  return color_text_.c_str();
}

void TextStyle::SetCmyk(double cyan, double magenta, double yellow, double black) {
  SetRgb((1 - cyan) * (1 - black), (1 - magenta) * (1 - black), (1 - yellow) * (1 - black));
}

std::array<double, 4> TextStyle::GetCmyk() const {
  if (red_ == 0 && green_ == 0 && blue_ == 0) return {0, 0, 0, 1};
  const double black = 1 - std::max({red_, green_, blue_});
  if (black == 1) return {0, 0, 0, 1};
  return {(1 - red_ - black) / (1 - black), (1 - green_ - black) / (1 - black),
          (1 - blue_ - black) / (1 - black), black};
}

void TextStyle::SetOpacity(double fill, double stroke) {
  fill_opacity_ = fill;
  stroke_opacity_ = stroke;
}

void PagePosition::Reset() {
  x_ = y_ = 0;
  page_index_ = 0;
}

const char* PagePosition::GetXText() { return FormatInto(x_, x_text_); }
const char* PagePosition::GetYText() { return FormatInto(y_, y_text_); }

int ImageSource::GetWidth() const { return image_ ? image_->image.width : width_; }
int ImageSource::GetHeight() const { return image_ ? image_->image.height : height_; }

void ImageSource::SetWidth(int width) {
  width_ = width;
  if (image_) image_->image.width = width;
}

void ImageSource::SetHeight(int height) {
  height_ = height;
  if (image_) image_->image.height = height;
}

std::string_view ImageSource::GetData() const {
  return image_ ? image_->image.data.view() : std::string_view();
}

void ImageSource::SetData(std::string_view data) {
  if (image_) image_->image.data.Assign(data);
}

void ImageSource::SetOutputStream(DataStream* stream) {
  output_stream_ = stream;
  if (image_) image_->output_stream = stream;
}

void ImageSource::ApplyEngineSettings(EditEngineListener* engine) {
  if (engine) engine->ApplyImageSettings(*this);
}

std::string_view ImageSource::GetImageTypeName() const {
  if (!image_) return {};
  switch (image_->image.type) {
    case PdfImage::Type::kJpeg2000:
      return "JPEG2000";
    case PdfImage::Type::kJpeg:
      return "JPEG";
    case PdfImage::Type::kStencilMask:
      return "Mask";
    case PdfImage::Type::kSoftMask:
      return "MaskInverted";
    case PdfImage::Type::kRaw:
      return "Custom";
    case PdfImage::Type::kNone:
      break;
  }
  return {};
}

}  // namespace vellumark
