// Copies the 1,000 pages of one document after the page of another, and reports the time against
// qpdf's --pages doing the same in this run: the aim is a ratio of at most one.

#include "edit_timing.h"

namespace vellumark {
namespace {

/// n pages of text and an image, sharing one font and the image, written by pikepdf.
constexpr std::string_view kMakePages = R"(
import sys, zlib, pikepdf
from pikepdf import Array, Dictionary, Name
n = int(sys.argv[1])
pdf = pikepdf.new()
font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
image = pikepdf.Stream(pdf, zlib.compress(bytes(range(256)) * 48))
image.Type, image.Subtype, image.Width, image.Height = Name.XObject, Name.Image, 64, 64
image.ColorSpace, image.BitsPerComponent, image.Filter = Name.DeviceRGB, 8, Name.FlateDecode
image = pdf.make_indirect(image)
for i in range(n):
    pdf.add_blank_page(page_size=(612, 792))
    page = pdf.pages[-1]
    page.Resources = Dictionary(Font=Dictionary(F1=font), XObject=Dictionary(Im1=image))
    page.Contents = pdf.make_stream(b'BT /F1 12 Tf 72 700 Td (Page %d of the source) Tj ET '
                                    b'q 64 0 0 64 72 72 cm /Im1 Do Q' % i)
pdf.save(sys.argv[2])
)";

void CopyThousandPages(benchmark::State& state) {
  const test::TempDir dir;
  dir.Run("/usr/bin/python3 -c " + test::Quote(kMakePages) + " 1000 source.pdf");
  dir.Run("/usr/bin/python3 -c " + test::Quote(kMakePages) + " 1 target.pdf");
  TimeBesideQpdf(
      state, dir,
      [&] {
        PdfEditEngine source, target;
        OpenIn(source, dir, "source.pdf");
        OpenIn(target, dir, "target.pdf", "ours.pdf");
        for (int i = 0; i < 1000; ++i) {
          Check(source, source.SelectPage(i));
          Check(target, target.SetNewPageHandle(source.selected_page_handle()));
          Check(target, target.InsertPage(-1));
        }
        Check(target, target.Close());
      },
      "target.pdf --pages target.pdf source.pdf -- theirs.pdf", 1001);
}
BENCHMARK(CopyThousandPages)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark
