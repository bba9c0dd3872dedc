// Loads a document, resolves every object and saves it in full, beside qpdf doing the same.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <stdexcept>
#include <string>

#include "pdf/file.h"
#include "support/tools.h"

namespace vellumark {
namespace {

void Check(Status status) {
  if (!status.ok()) throw std::runtime_error("status " + std::to_string(status.code()));
}

/// Pages with a content stream each, about `count` objects in all.
void WriteDocument(const std::string& path, int count) {
  PdfFile file;
  int next = 0;
  // Gives the object the next number, from 1 up, and returns its id for others to refer to. The
  // catalog, the page tree and each page's parent link all rest on these ids.
  const auto add = [&](PdfObject& value) {
    Check(file.AddIndirectObject(PdfIndirectObject::Create(file, {++next, 0}, value)));
    return ObjectId{next, 0};
  };
  PdfDictionary& catalog = PdfDictionary::Create(file);
  PdfDictionary& pages = PdfDictionary::Create(file);
  const ObjectId pages_id = add(pages);
  file.set_trailer(PdfDictionary::Create(file));
  // The catalog is added before its entries are set, so the lines below rely on the file holding
  // this same object.
  file.trailer()->SetReference("Root", add(catalog));
  catalog.SetName("Type", "Catalog");
  catalog.SetReference("Pages", pages_id);
  pages.SetName("Type", "Pages");
  PdfArray& kids = pages.AddArray("Kids");
  // Two objects are added a turn, content then page, after the two made above: a count of 40,000
  // gives 19,999 pages, and an odd count is passed by one.
  while (next < count) {
    PdfStream& content = PdfStream::Create(file);
    Check(content.SetData("0 0 1 rg 10 10 50 50 re f\n"));
    PdfDictionary& page = PdfDictionary::Create(file);
    page.SetName("Type", "Page");
    page.SetReference("Parent", pages_id);
    page.SetReference("Contents", add(content));
    page.AddDictionary("Resources");
    Check(page.SetRectangle("MediaBox", 0, 0, 595.28, 841.89));
    kids.Append(PdfReference::Create(file, add(page)));
  }
  pages.SetInteger("Count", kids.Count());

  PdfDataStream out;
  Check(out.OpenFile(path, OpenMode::kCreate));
  Check(file.Save(out, SaveMode::kFull));
}

void LoadAndRewrite(benchmark::State& state) {
  const test::TempDir dir;
  WriteDocument(dir.Path("in.pdf"), static_cast<int>(state.range(0)));

  // Starts as minus the clock, so adding the clock after the loop leaves the time between.
  double ours = -test::CpuSeconds();
  for (auto _ : state) {
    PdfDataStream in;
    PdfDataStream out;
    PdfFile file;
    Check(in.OpenFile(dir.Path("in.pdf"), OpenMode::kRead));
    Check(out.OpenFile(dir.Path("out.pdf"), OpenMode::kCreate));
    file.SetInputStream(in);
    Check(file.Load());
    Check(file.Save(out, SaveMode::kFull));
    state.PauseTiming();
    // Taken while the loaded file is still in scope, so it shows the heap with the document held.
    // The last iteration's figure is the one that stays.
    state.counters["heap_MB"] = static_cast<double>(mallinfo2().uordblks) / 1e6;
    state.ResumeTiming();
  }
  ours = (ours + test::CpuSeconds()) / static_cast<double>(state.iterations());

  const double before = test::ChildCpuSeconds();
  // Preserving stream data keeps qpdf from decoding and recompressing the streams.
  dir.Run("qpdf --stream-data=preserve in.pdf peer.pdf");
  state.counters["time_vs_qpdf"] = ours / (test::ChildCpuSeconds() - before);
}
// The second size is ten times the first, so comparing the two shows how time and heap grow with
// the number of objects.
BENCHMARK(LoadAndRewrite)->Arg(40'000)->Arg(400'000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark
