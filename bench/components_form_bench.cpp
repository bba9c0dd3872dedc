// Flattens forms of 1,000 and 10,000 text fields, ten on each page, and reports how the time grows
// with the fields: linear work gives a ratio of ten, and the aim is at most twelve.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include "components/form/form_engine.h"
#include "support/tools.h"

namespace vellumark {
namespace {

/// A form of n text fields with values, ten to a page, written by pikepdf.
constexpr std::string_view kMakeForm = R"(
import sys, pikepdf
from pikepdf import Array, Dictionary, Name, String
n = int(sys.argv[1])
pdf = pikepdf.new()
fields = []
for p in range(n // 10):
    pdf.add_blank_page(page_size=(612, 792))
    page = pdf.pages[-1]
    annots = Array()
    for i in range(10):
        f = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx,
            T=String(f'f{p}_{i}'), V=String(f'value {p} {i}'), P=page.obj, F=4,
            Rect=Array([50, 700 - 60 * i, 250, 720 - 60 * i])))
        annots.append(f)
        fields.append(f)
    page.Annots = annots
pdf.Root.AcroForm = Dictionary(Fields=Array(fields), DA=String('/Helv 10 Tf 0 g'))
pdf.save(sys.argv[2])
)";

double FlattenSeconds(const std::string& path) {
  PdfFormEngine engine;
  engine.settings().document.enforce_pdfa = false;
  engine.settings().document.input_file.Assign(path);
  const auto start = std::chrono::steady_clock::now();
  if (!engine.Open().ok() || !engine.FlattenForm().ok() || !engine.Close().ok())
    throw std::runtime_error(engine.last_error_text().c_str());
  benchmark::DoNotOptimize(engine.settings().document.output_data);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void FlattenTenThousandFields(benchmark::State& state) {
  const test::TempDir dir;
  for (const char* n : {"1000", "10000"}) {
    dir.Run("/usr/bin/python3 -c " + test::Quote(kMakeForm) + " " + n + " form-" + n + ".pdf");
  }
  // The fastest of the runs, since a busy machine only ever adds time.
  double small = 1e9, large = 1e9;
  for (auto _ : state) {
    small = std::min(small, FlattenSeconds(dir.Path("form-1000.pdf")));
    large = std::min(large, FlattenSeconds(dir.Path("form-10000.pdf")));
  }
  state.counters["seconds_1k"] = small;
  state.counters["seconds_10k"] = large;
  state.counters["ratio"] = large / small;
}
BENCHMARK(FlattenTenThousandFields)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark
