// Copies the 1,000 pages of one document after the page of another, and reports the time against
// qpdf's --pages doing the same in this run: the aim is a ratio of at most one.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include "components/edit/edit_engine.h"
#include "support/tools.h"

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

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Check(ConfigurableObject& engine, Status status) {
  if (!status.ok()) throw std::runtime_error(engine.last_error_text().c_str());
}

double CopySeconds(const test::TempDir& dir) {
  const auto start = Clock::now();
  PdfEditEngine source, target;
  for (PdfEditEngine* engine : {&source, &target}) engine->settings().document.enforce_pdfa = false;
  source.settings().document.input_file.Assign(dir.Path("source.pdf"));
  target.settings().document.input_file.Assign(dir.Path("target.pdf"));
  target.settings().document.output_file.Assign(dir.Path("ours.pdf"));
  target.settings().document.overwrite = true;
  Check(source, source.Open());
  Check(target, target.Open());
  for (int i = 0; i < 1000; ++i) {
    Check(source, source.SelectPage(i));
    Check(target, target.SetNewPageHandle(source.selected_page_handle()));
    Check(target, target.InsertPage(-1));
  }
  Check(target, target.Close());
  return Seconds(start);
}

double QpdfSeconds(const test::TempDir& dir) {
  const auto start = Clock::now();
  dir.Run("qpdf target.pdf --pages target.pdf source.pdf -- theirs.pdf");
  return Seconds(start);
}

void CopyThousandPages(benchmark::State& state) {
  const test::TempDir dir;
  dir.Run("/usr/bin/python3 -c " + test::Quote(kMakePages) + " 1000 source.pdf");
  dir.Run("/usr/bin/python3 -c " + test::Quote(kMakePages) + " 1 target.pdf");
  // The fastest of the runs, since a busy machine only ever adds time.
  double ours = 1e9, theirs = 1e9;
  for (auto _ : state) {
    ours = std::min(ours, CopySeconds(dir));
    theirs = std::min(theirs, QpdfSeconds(dir));
  }
  if (dir.Run("qpdf --show-npages ours.pdf") != "1001\n") throw std::runtime_error("page count");
  state.counters["seconds"] = ours;
  state.counters["qpdf_seconds"] = theirs;
  state.counters["ratio"] = ours / theirs;
}
BENCHMARK(CopyThousandPages)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark
