// Shows that opening a document, attaching files, adding a field and saving cost linear time.

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "document/document.h"
#include "pdf/fixtures.h"

namespace vellumark {
namespace {

void Check(Status status) {
  if (!status.ok()) throw std::runtime_error("status " + std::to_string(status.code()));
}

/// Each page has an empty signature field that does not name it.
std::string MakeDocument(int64_t pages) {
  // Places 0 and 1 are kept for the catalog and the page tree, objects 1 and 2, which are filled
  // in last because Kids is known after the loop.
  std::vector<std::string> bodies(2);
  std::string kids;
  for (int64_t i = 0; i < pages; ++i) {
    // The sizes are read before each push: the first page is object 3 with its widget as object 4,
    // the second is 5 with 6.
    kids += std::to_string(bodies.size() + 1) + " 0 R ";
    bodies.push_back("<</Type/Page/Parent 2 0 R/Annots[" + std::to_string(bodies.size() + 2) +
                     " 0 R]>>");
    bodies.push_back("<</Subtype/Widget/FT/Sig/T(Signature" + std::to_string(i + 1) + ")>>");
  }
  bodies[0] = "<</Type/Catalog/Pages 2 0 R>>";
  bodies[1] = "<</Type/Pages/MediaBox[0 0 612 792]/Kids[" + kids + "]>>";
  return test::AssemblePdf(bodies);
}

void OpenChangeAndSave(benchmark::State& state) {
  const std::string pdf = MakeDocument(state.range(0));
  for (auto _ : state) {
    // The streams are declared before the document and so are destroyed after it.
    PdfDataStream input;
    PdfDataStream output;
    PdfDocument document;
    input.OpenView(pdf);
    output.OpenMemory();
    Check(document.Open(input));
    // The attachments grow with the pages, 51 for 512 pages, so a cost per attachment that rises
    // with their number would also bend the fitted curve.
    for (int64_t i = 0; i < state.range(0) / 10; ++i) {
      document.AddAttachment(EmbeddedFile()).SetData("attached");
    }
    document.AddSignature(SignatureDictionary()).empty_field = true;
    Check(document.Save(output));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(OpenChangeAndSave)->Range(512, 32768)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace vellumark
