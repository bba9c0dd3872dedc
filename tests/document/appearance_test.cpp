/*
 * Signs a one-page document with a visible signature for several names, fonts, page rotations and
 * box sizes, then has other programs judge the saved file. Each case issues a certificate, signs
 * with a fixed time and box, and saves once. The renderers then show whether the ink fills the
 * box, and the text extractors whether the wording is complete, upright and inside it. InkBox and
 * the Python script turn what those programs print into values to compare.
 */
#include <algorithm>
#include <sstream>

#include "document/fixtures.h"
#include "fonts/font_library.h"
#include "security/public_key_handler.h"
#include "support/certificates.h"

namespace vellumark::test {
namespace {

/// The left, top, right and bottom of what is not white in a PGM picture.
std::array<int, 4> InkBox(const std::string& picture) {
  std::istringstream header(picture.substr(2, 20));
  int width = 0, height = 0;
  header >> width >> height;
  // The box starts inside out, so the first dark pixel sets all four sides: one at column 10, row
  // 20 gives {10, 20, 11, 21}. A blank picture keeps {width, height, 0, 0}.
  std::array<int, 4> box = {width, height, 0, 0};
  for (int i = 0; i < width * height; ++i) {
    // Pixels are counted back from the end, one byte each, so the header's length does not matter.
    if (picture[picture.size() - width * height + i] == '\xFF') continue;
    box = {std::min(box[0], i % width), std::min(box[1], i / width),
           std::max(box[2], i % width + 1), std::max(box[3], i / width + 1)};
  }
  return box;
}

/// Prints the characters that MuPDF finds upright and inside the box with a margin.
constexpr std::string_view kTextInBox = R"(
import sys, xml.etree.ElementTree as tree
left, top, right, bottom = map(float, input().split())
for line in tree.parse("text.xml").iter("line"):
    for c in line.iter("char"):
        quad = list(map(float, c.get("quad").split()))
        if (line.get("dir") == "1 0" and all(left + 2 < x < right - 2 for x in quad[::2]) and
                all(top + 2 < y < bottom - 2 for y in quad[1::2])):
            sys.stdout.buffer.write(c.get("c").strip().encode())
)";

std::string WithoutBlanks(std::string text) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
  return text;
}

TEST(Appearance, ReadsUprightInsideItsBox) {
  const struct {
    std::string name;
    const char* font;
    int page_rotation;
    double width, height;
  } kCases[] = {
      {"Zoë Müller", nullptr, 0, 70, 70},
      {"Zoë Müller", nullptr, 90, 300, 60},
      {"Zoë Müller", nullptr, 180, 200, 90},
      {"Жанна Щербакова", "DejaVu Sans", 0, 300, 60},
      {"Łucja Wałęsa-Dvořák", "DejaVu Serif", 270, 70, 70},
      {std::string(64, 'W'), nullptr, 0, 60, 120},
  };
  FontLibrary fonts(nullptr);
  fonts.SetFontPaths("/usr/share/fonts/truetype/dejavu");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name + " at " + std::to_string(c.page_rotation));
    Tools().Issue("shown", {.key = KeyKind::kRsa1024, .subject = "/C=DE/O=Example/CN=" + c.name});
    Certificate signer = PrivateCertificate(Tools(), "shown");
    Engine engine(OnePage("", "/Rotate " + std::to_string(c.page_rotation)));
    SignatureDictionary& signature = engine.Sign();
    signature.SetHandler(&engine.NewHandler<PublicKeySecurityHandler>());
    signature.handler->set_certificate(&signer);
    // 2024-01-02 03:04:05 UTC in milliseconds, the time that the text below must show.
    signature.signing_time = {1704164645000};
    signature.appearance = {.width = c.width,
                            .height = c.height,
                            .offset_x = 10,
                            .offset_y = 20,
                            .position_anchor = PositionAnchor::kTopLeft,
                            .auto_size = false,
                            .auto_position = false};
    if (c.font) {
      ASSERT_OK(fonts.ResolveFontFile(c.font, signature.appearance.font_file));
    }
    const std::string pdf = engine.Save();
    EXPECT_TRUE(IsSound(pdf));
    EXPECT_LT(pdf.size(), 30000);

    // At 72 dots per inch a point is a pixel, so a box of 70 by 70 at offset 10, 20 must show ink
    // from {10, 20} to {80, 90}, counted on the page as turned.
    const std::array<int, 4> box = {10, 20, 10 + int(c.width), 20 + int(c.height)};
    for (const char* renderer : {"pdftoppm -r 72 -gray in.pdf", "mutool draw -F pgm -o - in.pdf"}) {
      const std::array<int, 4> ink = InkBox(Tools().Run(renderer));
      for (size_t i = 0; i < ink.size(); ++i) EXPECT_NEAR(ink[i], box[i], 1) << renderer;
    }
    const std::string text =
        WithoutBlanks("Digitally signed by" + c.name + "2024-01-02 03:04:05 UTC CN=" + c.name +
                      "C=DE O=Example RSA/1024 bits");
    EXPECT_EQ(WithoutBlanks(Tools().Run("pdftotext -raw -nopgbrk in.pdf -")), text);
    Tools().Run("mutool draw -F stext -o text.xml in.pdf");
    EXPECT_EQ(Tools().Python(kTextInBox, Concat("10 20 ", box[2], ' ', box[3])), text);
    // The columns tell embedded, subset and Unicode map; without a named font no row may have all
    // three.
    EXPECT_EQ(CountOf(Tools().Run("pdffonts in.pdf"), "yes yes yes"), c.font != nullptr);
  }
}

}  // namespace
}  // namespace vellumark::test
