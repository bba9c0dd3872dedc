#include "components/edit_base/bitmap_check.h"

#include <cstdint>

namespace vellumark {
namespace {

int ComponentsOf(std::string_view colors) {
  return colors == "Gray" ? 1 : colors == "CMYK" ? 4 : 3;
}

struct JpegFrame {
  int width = 0;
  int height = 0;
  int components = 0;
};

/// The frame header of a JPEG stream (ITU-T T.81, B.2.2): the first SOFn marker after SOI, found
/// by walking the segments and their lengths.
std::optional<JpegFrame> ReadJpegFrame(std::string_view data) {
  const auto byte = [&](size_t at) { return static_cast<uint8_t>(data[at]); };
  if (data.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
  for (size_t at = 2; at + 4 <= data.size();) {
    if (byte(at) != 0xFF) return std::nullopt;
    const uint8_t marker = byte(at + 1);
    if (marker == 0xFF) {
      ++at;  // A fill byte (B.1.1.2).
      continue;
    }
    const size_t length = (size_t{byte(at + 2)} << 8) | byte(at + 3);
    if (length < 2) return std::nullopt;
    // SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 8 || at + 10 > data.size()) return std::nullopt;
      return JpegFrame{(byte(at + 7) << 8) | byte(at + 8), (byte(at + 5) << 8) | byte(at + 6),
                       byte(at + 9)};
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

/// A JP2 file's signature box (ISO/IEC 15444-1, I.5.1) or a bare codestream's SOC and SIZ markers
/// (A.4.1).
bool IsJpeg2000(std::string_view data) {
  constexpr std::string_view kSignature("\0\0\0\x0CjP  \r\n\x87\n", 12);
  constexpr std::string_view kCodestream("\xFF\x4F\xFF\x51", 4);
  return data.starts_with(kSignature) || data.starts_with(kCodestream);
}

}  // namespace

std::optional<std::string_view> BitmapProblem(PdfImage::Type type, std::string_view colors,
                                              int width, int height, std::string_view data) {
  if (width <= 0 || height <= 0) return "Bitmap width and height must be above 0.";
  switch (type) {
    case PdfImage::Type::kRaw: {
      // Eight bits a sample, each row whole.
      const uint64_t size = uint64_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height) *
                            ComponentsOf(colors);
      if (data.size() < size) return "Bitmap data is shorter than its width and height ask.";
      return std::nullopt;
    }
    case PdfImage::Type::kJpeg2000:
      if (!IsJpeg2000(data)) return "Bitmap data is not JPEG 2000.";
      return std::nullopt;
    default: {
      const std::optional<JpegFrame> frame = ReadJpegFrame(data);
      if (!frame) return "Bitmap data is not JPEG.";
      if (frame->width != width || frame->height != height)
        return "JPEG size differs from the bitmap's width and height.";
      if (frame->components != ComponentsOf(colors))
        return "JPEG colours differ from the bitmap's format.";
      return std::nullopt;
    }
  }
}

}  // namespace vellumark
