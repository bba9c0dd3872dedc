#pragma once

#include <array>
#include <string_view>

#include "core/data_stream.h"
#include "core/owned_object.h"

namespace vellumark {

class EditEngineListener;
class ImageItem;

/// The font, size, style, colour and opacity with which an engine adds text.
class TextStyle : public OwnedObject {
 public:
  explicit TextStyle(ConfigurableObject* owner = nullptr) : OwnedObject(owner) { Reset(); }
  void Reset();

  const ByteString& font_name() const { return font_name_; }
  void SetFontName(std::string_view name) { font_name_.Assign(name); }
  double size() const { return size_; }
  void SetSize(double size) { size_ = size; }
  const ByteString& style() const { return style_; }
  void SetStyle(std::string_view style) { style_.Assign(style); }
  /// The size as PDF number text.
  const char* GetSizeText();

  double red() const { return red_; }
  double green() const { return green_; }
  double blue() const { return blue_; }
  void SetRgb(double red, double green, double blue);
  /// #RRGGBB.
  const char* GetColorText();
  void SetCmyk(double cyan, double magenta, double yellow, double black);
  /// Cyan, magenta, yellow and black, derived from the RGB colour.
  std::array<double, 4> GetCmyk() const;

  double fill_opacity() const { return fill_opacity_; }
  double stroke_opacity() const { return stroke_opacity_; }
  /// 0 for both applies no transparency.
  void SetOpacity(double fill, double stroke);

 private:
  ByteString font_name_;
  double size_ = 12;
  ByteString style_;
  double red_ = 0;
  double green_ = 0;
  double blue_ = 0;
  ByteString size_text_;
  ByteString color_text_;
  double fill_opacity_ = 0;
  double stroke_opacity_ = 0;
};

/// The insertion point of an engine: a page and a point on it, in user space.
class PagePosition : public OwnedObject {
 public:
  using OwnedObject::OwnedObject;
  void Reset();
  double x() const { return x_; }
  double y() const { return y_; }
  void set_x(double x) { x_ = x; }
  void set_y(double y) { y_ = y; }
  int GetPageIndex() const { return page_index_; }
  void SetPageIndex(int index) { page_index_ = index; }
  /// x and y as PDF number text.
  const char* GetXText();
  const char* GetYText();

 private:
  double x_ = 0;
  double y_ = 0;
  int page_index_ = 0;
  ByteString x_text_;
  ByteString y_text_;
};

/// One image input of an engine (a media entry): its loaded image, or a size, a stream and the
/// placement settings copied from the engine.
class ImageSource : public OwnedObject {
 public:
  using OwnedObject::OwnedObject;

  ImageItem* GetImage() const { return image_; }
  void SetImage(ImageItem* image) { image_ = image; }
  int GetWidth() const;
  int GetHeight() const;
  void SetWidth(int width);
  void SetHeight(int height);
  /// The host's stream that holds what an entry without an image is to show.
  DataStream* GetInputStream() const { return input_stream_; }
  void SetInputStream(DataStream* stream) { input_stream_ = stream; }
  /// The host's stream that saving the image's data writes to; passed on to the image.
  DataStream* GetOutputStream() const { return output_stream_; }
  void SetOutputStream(DataStream* stream);
  /// The image's data; empty without an image.
  std::string_view GetData() const;
  /// Replaces the image's data; does nothing without an image.
  void SetData(std::string_view data);
  /// Takes the position and placement of the engine, when it is the one that places images.
  void ApplyEngineSettings(EditEngineListener* engine);
  /// "JPEG2000", "JPEG", "Mask", "MaskInverted", "Custom", or "".
  std::string_view GetImageTypeName() const;

  PagePosition position;
  int horizontal_alignment = 0;
  int vertical_alignment = 0;
  ByteString scale_x;
  ByteString scale_y;
  ByteString rotation;
  ByteString skew_a;
  ByteString skew_b;

 private:
  ImageItem* image_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  DataStream* input_stream_ = nullptr;
  DataStream* output_stream_ = nullptr;
};

}  // namespace vellumark
