/*
 * Tests how the images of a document are read, taken off a page and written, with outside programs
 * judging what was saved. Documents come from pikepdf scripts and are opened in an EditEngine, and
 * the tests then work on ImageItem objects reached through a page. The two tests of existing
 * images use one document whose pages share their resources, so they also show what work on one
 * page means for the other. The tests that change a document save it and have it read back from
 * the written bytes.
 */
#include <gtest/gtest.h>

#include "content/fixtures.h"

namespace vellumark::test {
namespace {

/// Two pages that share one Resources dictionary with three image XObjects, the first shown at the
/// top level and inside marked content.
constexpr std::string_view kSharedImages = R"(
def image(**entries):
    return pdf.make_stream(b'\xff\xd8\xff\xd9', Type=pikepdf.Name.XObject,
                           Subtype=pikepdf.Name.Image, Width=1, Height=1, **entries)
resources = pdf.make_indirect(pikepdf.Dictionary(XObject=pikepdf.Dictionary(
    Photo=image(Filter=pikepdf.Name.DCTDecode, ColorSpace=pikepdf.Name.DeviceGray),
    Mask=image(ImageMask=True),
    Inverted=image(ImageMask=True, Decode=pikepdf.Array([1, 0]), Filter=pikepdf.Array(
        [pikepdf.Name.DCTDecode, pikepdf.Name.JBIG2Decode])))))
for content in (b'q 9 0 0 9 0 0 cm /Photo Do Q /P BMC q /Photo Do Q EMC /Mask Do',
                b'/Photo Do'):
    page = pdf.add_blank_page()
    page.obj.Resources = resources
    page.obj.Contents = pdf.make_stream(content)
)";

TEST(ImageItem, ReadsTheKindOfEachImage) {
  EditEngine engine;
  // Set before Open, which is why the engine starts empty here: the constructor that takes bytes
  // would open the document at once.
  engine.document.set_load_media(true);
  ASSERT_OK(engine.Open(MakeWithPikepdf(kSharedImages))) << engine.error_text();
  PageContent& page = engine.Page(0);
  ImageItem* photo = page.GetImage("Photo");
  ImageItem* mask = page.GetImage("Mask");
  ImageItem* inverted = page.GetImage("Inverted");
  ASSERT_TRUE(photo && mask && inverted);
  EXPECT_EQ(photo->image.type, PdfImage::Type::kJpeg);
  EXPECT_EQ(photo->image.color_space, PdfImage::ColorSpace::kGray);
  // A stencil mask without Decode paints where its samples are 0: no inverted mask.
  EXPECT_EQ(mask->image.type, PdfImage::Type::kStencilMask);
  // Inverted is an ImageMask like Mask, but its Decode of [1 0] swaps the meaning of the samples,
  // so it gets another type.
  EXPECT_EQ(inverted->image.type, PdfImage::Type::kSoftMask);
  // Both pages share the images, and the document holds each once.
  EXPECT_EQ(engine.Page(1).GetImage("Photo"), photo);
  // Holding the images per page would give 6 here, three names on each of two pages.
  EXPECT_EQ(engine.document.images().size(), 3u);
  EXPECT_EQ(engine.document.image_sources().size(), 3u);

  PdfDataStream out;
  out.OpenMemory();
  // The data comes out as it is stored, still encoded: these four bytes are just the start and end
  // markers of a JPEG, with no picture to decode.
  ASSERT_OK(photo->SaveMedia(out));
  EXPECT_EQ(out.data(), "\xff\xd8\xff\xd9");
  // Its filters are a chain of DCTDecode and JBIG2Decode, so saving reports an error instead of
  // writing one of the two formats.
  EXPECT_EQ(inverted->SaveMedia(out), error::kUnsupportedFilter);
}

TEST(ImageItem, RemovesAnImageFromOnePageOnly) {
  EditEngine engine;
  engine.document.set_load_media(true);
  ASSERT_OK(engine.Open(MakeWithPikepdf(kSharedImages))) << engine.error_text();
  // Page 0 shows Photo at the top level and inside marked content, and both Do operators must go.
  // The Resources dictionary is shared, so the name may leave only page 0's view of it: page 1
  // still runs /Photo Do.
  ASSERT_OK(engine.Page(0).RemoveImage(engine.Page(0).GetImage("Photo")));
  Scratch().Write("out.pdf", engine.Save());
  EXPECT_EQ(Scratch().Python("import pikepdf\n"
                             "pdf = pikepdf.open('out.pdf')\n"
                             "for page in pdf.pages:\n"
                             "    print(sorted(page.Resources.XObject.keys()),\n"
                             "          pikepdf.unparse_content_stream(\n"
                             "              pikepdf.parse_content_stream(page)).decode())\n"),
            "['/Inverted', '/Mask'] q\nq\n9 0 0 9 0 0 cm\nQ\n/P BMC\nq\nQ\nEMC\n/Mask Do\nQ\n"
            "['/Inverted', '/Mask', '/Photo'] /Photo Do\n");
}

TEST(ImageItem, WritesANewImageWhereverItIsShown) {
  EditEngine engine(MakeWithPikepdf("pdf.add_blank_page()"));
  PageContent& page = engine.Page(0);
  ImageSource source;
  source.SetWidth(2);
  source.SetHeight(1);
  ImageItem* image = nullptr;
  ASSERT_OK(page.AddImage(&source, &image));
  image->image.type = PdfImage::Type::kRaw;
  image->image.color_space = PdfImage::ColorSpace::kRgb;
  image->image.bits_per_component = 8;
  image->image.data = "\xff\x00\x00\x00\x00\xff";
  // Shown inside a group, which a first write would not have named.
  MarkedContent* group = page.AddChild<MarkedContent>();
  group->Init("BMC", "Figure");
  group->AddChild<OperatorItem>()->Init("q", {});
  // An image fills the unit square, so this matrix shows it 100 wide and 50 high with its lower
  // left corner at 10, 10.
  group->AddChild<MatrixItem>()->Init(std::vector<double>{100, 0, 0, 50, 10, 10});
  group->AddChild<XObjectItem>()->SetImage(image);
  group->AddChild<OperatorItem>()->Init("Q", {});
  const std::string saved = engine.Save();
  EXPECT_TRUE(IsSound(saved));
  const std::string list = Judge("pdfimages -list in.pdf", saved).out;
  // The columns are type, width, height, colour, components, bits, encoding and interpolation, so
  // the blanks between them count in the match.
  EXPECT_NE(list.find("image       2     1  rgb     3   8  image  no"), std::string::npos) << list;
}

}  // namespace
}  // namespace vellumark::test
