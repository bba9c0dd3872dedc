/*
 * Checks fonts and images by putting them into a small PDF and letting outside tools such as
 * Poppler, qpdf and fontTools judge the result. The fixture is itself the sink that fonts and
 * images write to, so AddToDocument adds objects straight to the loaded PDF. A drawing test
 * encodes its text, adds the font or image, saves a page that names it /R, and reads that page
 * back with a tool. Tests of loading go through the library into font_, and the library's error
 * texts are read from the PDF's owner.
 */
#include <cstdio>

#include "fonts/font_dictionary.h"
#include "fonts/font_library.h"
#include "fonts/pdf_image.h"
#include "pdf/fixtures.h"

namespace vellumark::test {
namespace {

const std::string kFolder = "/usr/share/fonts/truetype/dejavu";
const std::string kSans = kFolder + "/DejaVuSans.ttf";

class Fonts : public testing::Test, public ObjectSink {
 protected:
  PdfFile& file() override { return pdf_.file; }
  // Gives the value the next number, with generation 0, and hands that number back through id,
  // which WritePage needs to refer to the object.
  Status AddObject(PdfObject& value, ObjectId& id) override {
    id = {next_number_++, 0};
    PdfIndirectObject& object = PdfIndirectObject::Create(file(), id, value);
    return file().AddIndirectObject(object);
  }

  /// Writes out.pdf, whose page knows `resource` as /R.
  void WritePage(std::string_view kind, ObjectId resource, std::string_view content) {
    // Object 3 is the page, and next_number_ starts just above it.
    PdfDictionary& page = *pdf_.Get(3);
    page.AddDictionary("Resources").AddDictionary(kind).SetReference("R", resource);
    PdfStream* stream = nullptr;
    ASSERT_OK(CreateStream(content, stream));
    ASSERT_OK(AddEntry(page, "Contents", *stream));
    dir_.Write("out.pdf", pdf_.Save(SaveMode::kFull));
    dir_.Run("qpdf --check out.pdf");
  }

  /// Poppler must read the text back, and find it as wide as we say.
  void ExpectShown(FontDictionary& font, const std::string& word) {
    // At size 1 and x = 0 the right edge of the word is its width in points. Font widths count
    // thousandths of the size, so an xMax of 5.25 has to go with a GetTextWidth of 5250, give or
    // take 1.
    ByteString content = "BT/R 1 Tf 0 50 Td";
    ObjectId id;
    // Encoding comes before adding, so that a font embedded as a subset already knows which
    // characters it was used for.
    ASSERT_OK(font.EncodeTextHex(word, content));
    ASSERT_OK(font.AddToDocument(*this, id));
    WritePage("Font", id, Concat(content, "Tj ET"));
    const std::string boxes = dir_.Run("pdftotext -bbox out.pdf -");
    ASSERT_NE(boxes.find(">" + word + "<"), boxes.npos) << boxes;
    // The 6 skips the five characters of xMax= and the quote that opens the number.
    EXPECT_NEAR(std::stod(boxes.substr(boxes.find("xMax=") + 6)) * 1000, font.GetTextWidth(word),
                1);
  }

  // Each call uses the same path, so the library is reset first: a font remembered under that path
  // would hide the new bytes.
  Status Load(std::string_view bytes) {
    library_.Reset();
    // Some file systems flush a file that is overwritten, which is slow.
    std::remove(dir_.Path("font.ttf").c_str());
    return library_.ResolveFontFile("ttf:" + dir_.Write("font.ttf", bytes), font_);
  }

  TempDir dir_;
  LoadedPdf pdf_{MakePdf()};
  int next_number_ = 4;
  // Declared after pdf_, because it holds a pointer to the owner inside it and so has to be built
  // later and destroyed earlier.
  FontLibrary library_{&pdf_.owner};
  std::shared_ptr<const FontFile> font_;
};

TEST_F(Fonts, StandardOnesHaveTheWidthsThatPopplerKnows) {
  // The loop stops at the first symbolic font, so it relies on the fonts for text standing
  // together from 2 on.
  for (int id = 2; !IsSymbolic(static_cast<StandardFont>(id)); ++id) {
    SimpleFont font(static_cast<StandardFont>(id));
    // The parentheses and the backslash have a meaning of their own in PDF strings, and the
    // accented letters and the euro sign lie outside ASCII.
    ExpectShown(font, "Wizard(Zoë)@Škoda€ß0189\\œ");
  }
  EXPECT_EQ(StandardFontId("times-ROMAN"), StandardFont::kTimesRoman);
  EXPECT_FALSE(FitsWinAnsi("Łódź"));
  // Ł has no place in the encoding and a lone FF byte is not valid UTF-8, so each becomes a
  // question mark, while the euro sign becomes the single byte 80.
  EXPECT_EQ(EncodeWinAnsi("Ł\xFF€"), "??\x80");
}

TEST_F(Fonts, AreEmbeddedAsSubsetsWithAUnicodeMap) {
  ASSERT_OK(Load(ReadFile(kSans)));
  Type0Font font(font_, &pdf_.owner);
  // More characters than one block of the map holds.
  ExpectShown(font,
              "абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЭЮЯ"
              "abcdefghijklmnopqrstuvwxyz0123456789ŁódźỆǻ");
  const std::string listing = dir_.Run("pdffonts out.pdf");
  EXPECT_NE(listing.find("+DejaVuSans "), listing.npos);
  // The three columns say that the font is embedded, is a subset and has a Unicode map.
  EXPECT_NE(listing.find("yes yes yes"), listing.npos) << listing;
  EXPECT_LT(dir_.Read("out.pdf").size(), 30000);
}

// Past U+FFFF a character is looked up in the font's format 12 map and written in the ToUnicode
// map as its surrogate pair; those the font has no glyph for are named before anything is drawn.
TEST_F(Fonts, ShowLettersPastTheBasicPlaneAndNameThoseTheyLack) {
  ASSERT_OK(Load(ReadFile(kSans)));
  Type0Font font(font_, &pdf_.owner);
  EXPECT_NE(font_->GetGlyph(U'\U0001D538'), 0);
  // The tab and the newline have no glyph to show, yet they do not count as missing.
  EXPECT_EQ(font.FindMissing("\U0001D538\U0001F600 A\t\n"), std::nullopt);
  // Two kinds of characters are missing here, and the first in the text is the one named.
  EXPECT_EQ(font.FindMissing("CN=\U00020BB7\u91CE \u592A\u90CE"), U'\U00020BB7');
  EXPECT_EQ(font.FindMissing("CN=\u91CE"), U'\u91CE');
  ExpectShown(font, "\U0001D538\U0001F600");
  const std::string map =
      dir_.Run("qpdf --qdf --object-streams=disable out.pdf - | grep -a '^<0001>'");
  // U+1D538 less 10000 is D538. Its upper ten bits, 35, added to D800 give D835, and its lower
  // ten, 138, added to DC00 give DD38.
  EXPECT_EQ(map, "<0001> <D835DD38>\n");
}

TEST_F(Fonts, SubsetsKeepEveryOutlineAndAdvance) {
  for (const std::string name : {"DejaVuSans", "DejaVuSansMono", "DejaVuSerif-Bold"}) {
    const std::string path = kFolder + "/" + name + ".ttf";
    ASSERT_OK(Load(ReadFile(path)));
    std::vector<GlyphId> glyphs;
    // Every seventh code gives 1244 glyphs, many of them the same missing glyph, so the request
    // holds duplicates.
    for (char32_t c = 0; c < 0x2200; c += 7) glyphs.push_back(font_->GetGlyph(c));
    ByteString subset;
    size_t count = 0;
    ASSERT_OK(font_->BuildSubset(glyphs, &pdf_.owner, subset, count));
    // The subset has more glyphs than were asked for, as composite glyphs need their components
    // too.
    EXPECT_GT(count, glyphs.size());
    dir_.Write("subset.ttf", subset);
    // Glyph i of the subset must be the i-th one requested, duplicates included, so the script
    // names glyphs by position and walks the same codes in the same steps. getCoordinates resolves
    // composites, which also checks that their references to components were renumbered correctly.
    dir_.Python(R"(
from fontTools.ttLib import TTFont
full, part = TTFont(input()), TTFont("subset.ttf", checkChecksums=2)
part.setGlyphOrder(["g%d" % i for i in range(part["maxp"].numGlyphs)])
def shape(font, name):
    points, ends, _ = font["glyf"][name].getCoordinates(font["glyf"])
    return list(points), list(ends), font["hmtx"][name]
names = full.getBestCmap()
for i, c in enumerate(range(0, 0x2200, 7)):
    assert shape(part, "g%d" % i) == shape(full, names.get(c, ".notdef")), hex(c)
)",
                path);
  }
}

TEST_F(Fonts, AreFoundByAnyOfTheirNamesAfterOneScan) {
  // The link leads from fonts/deep back to fonts, so a scan that follows links without noticing
  // the loop would not end. The upper-case extension has to be accepted as well.
  dir_.Run("mkdir -p fonts/deep && ln -s .. fonts/deep/loop && cp " + kSans + " fonts/Plain.TTF");
  // The bold face comes first in the collection, so taking the first face of the family would give
  // the wrong answer for DejaVu Serif.
  dir_.Python(R"(
from fontTools.ttLib import TTFont, TTCollection
folder, both = input(), TTCollection()
both.fonts = [TTFont(f"{folder}/DejaVu{n}.ttf", recalcBBoxes=False) for n in ("Serif-Bold", "Serif")]
both.save("fonts/deep/both.ttc")
)",
              kFolder);
  library_.SetFontPaths(dir_.Path("fonts"));
  for (const auto& [name, found] : {std::pair("dejavu sans", "DejaVuSans"),
                                    {"plain", "DejaVuSans"},
                                    {"DejaVu Serif", "DejaVuSerif"},
                                    {"DejaVuSerif,Bold", "DejaVuSerif-Bold"}}) {
    ASSERT_OK(library_.ResolveFontFile(name, font_)) << name;
    EXPECT_EQ(font_->postscript_name(), found);
  }
  // The font arrives after the folder was scanned, so it stays unknown until the last argument
  // names another folder to search.
  dir_.Run("cp " + kFolder + "/DejaVuSansMono.ttf fonts");
  EXPECT_EQ(library_.ResolveFontFile("DejaVuSansMono", font_), error::kIndexOutOfBounds);
  EXPECT_EQ(pdf_.error_text(), "Font not found: DejaVuSansMono");
  EXPECT_OK(library_.ResolveFontFile("DejaVuSansMono", font_, kFolder));
  EXPECT_EQ(library_.ResolveFontFile("ttf:/no/such.ttf", font_), error::kIndexOutOfBounds);
  EXPECT_NE(library_.ResolveFontFile("ttf:" + kFolder, font_), Status::Ok());
}

TEST_F(Fonts, GiveACodeWhenDamaged) {
  dir_.Run("/usr/bin/python3 -m fontTools.subset --text=AÄéЖ --output-file=small.ttf " + kSans);
  const std::string font = dir_.Read("small.ttf");
  for (size_t size = 0; size < font.size() / 2; size += 37) {
    EXPECT_EQ(Load(font.substr(0, size)), error::kBadFont) << size;
  }
  // Both tags are four bytes long, so no offset in the file moves and only the kind of outlines
  // changes.
  EXPECT_EQ(Load(Replaced(font, "glyf", "CFF ")), error::kBadFont);
  EXPECT_EQ(pdf_.error_text(), "Fonts with CFF outlines are not supported.");

  for (size_t at = 0; at < font.size(); ++at) {
    std::string damaged = font;
    // A zero byte becomes FF and any other becomes zero, so every round really changes the font.
    damaged[at] = damaged[at] == 0 ? '\xFF' : '\0';
    Status status = Load(damaged);
    Type0Font embedded(font_, &pdf_.owner);
    ByteString text;
    ObjectId id;
    // The small font was cut down to AÄéЖ, so the z also takes encoding through a character
    // without a glyph. A damaged font may still work, but a failure has to be kBadFont.
    if (status.ok()) status = embedded.EncodeTextHex("AÄéЖz", text);
    if (status.ok()) status = embedded.AddToDocument(*this, id);
    EXPECT_TRUE(status.ok() || status == error::kBadFont) << at;
  }
}

using Images = Fonts;

TEST_F(Images, ShowThroughTheirMasks) {
  using enum PdfImage::Type;
  for (const auto type : {kSoftMask, kStencilMask}) {
    auto mask = std::make_shared<PdfImage>(&pdf_.owner);
    PdfImage image(&pdf_.owner);
    mask->type = type;
    // Both masks show the left pixel and hide the right one. A soft mask is opaque at FF and clear
    // at 00; in a stencil mask a 0 bit paints and a 1 bit hides, and 40 begins with the bits 0 and
    // 1.
    mask->data = FromHex(type == kSoftMask ? "FF00" : "40");
    image.type = kRaw;
    image.data = FromHex("FF0000 0000FF");
    for (PdfImage* each : {mask.get(), &image}) {
      each->width = 2;
      each->height = 1;
      each->bits_per_component = 8;
    }
    image.mask = mask;
    ObjectId id;
    ASSERT_OK(image.SetColorSpaceName("rgb"));
    ASSERT_OK(image.AddToDocument(*this, id));
    WritePage("XObject", id, "99 0 0 99 0 0 cm/R Do");
    // The image is 99 points wide, so x = 9 falls in its red left half and x = 90 in the right
    // half, where white paper must show instead of blue.
    for (const auto& [x, color] : {std::pair("9", "ff0000"), {"90", "ffffff"}}) {
      const std::string pixel =
          dir_.Run("pdftoppm -r 72 -y 50 -W 1 -H 1 -x " + std::string(x) + " out.pdf");
      // The picture is a single pixel, so its colour is the last three bytes of the output.
      EXPECT_EQ(ToHex(pixel.substr(pixel.size() - 3)), color);
    }
  }
}

}  // namespace
}  // namespace vellumark::test
