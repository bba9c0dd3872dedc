// Parses page content into items and writes it back, beside pikepdf's parse_content_stream and
// unparse_content_stream on the same pages.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/edit/edit_document.h"
#include "content/model/content_parser.h"
#include "support/tools.h"

namespace vellumark {
namespace {

void Check(Status status) {
  if (!status.ok()) throw std::runtime_error("status " + std::to_string(status.code()));
}

/// Gives the page, so that a caller can keep its tree in memory.
std::unique_ptr<PageContent> ParseAndWrite(std::string_view content, EditDocument& document) {
  auto page = std::make_unique<PageContent>();
  page->Init(&document);
  Check(ContentParser::Parse(content, &page->GetRectangles(), page.get(), page.get(), &document));
  ByteString out;
  Check(page->WriteContent(out));
  benchmark::DoNotOptimize(out);
  return page;
}

// Writes the decoded content of every page of the plain corpus into the folder, and keeps the
// names of the largest.
constexpr std::string_view kExtractScript = R"(
import glob, os, sys, pikepdf
sizes = []
for n, path in enumerate(sorted(glob.glob(sys.argv[1] + '/*.pdf'))):
    try:
        with pikepdf.open(path) as pdf:
            for i, page in enumerate(pdf.pages):
                data = b'\n'.join(s.read_bytes() for s in
                                  (page.Contents if isinstance(page.Contents, pikepdf.Array)
                                   else [page.Contents]))
                name = f'page-{n}-{i}'
                open(name, 'wb').write(data)
                sizes.append((len(data), name))
    except Exception:
        pass
sizes.sort(reverse=True)
keep = [name for _, name in sizes[:int(sys.argv[2])]]
for _, name in sizes[int(sys.argv[2]):]: os.remove(name)
print('\n'.join(keep))
)";

constexpr std::string_view kPeerScript = R"(
import sys, time, warnings, pikepdf
warnings.simplefilter('ignore')
pdf = pikepdf.new()
data = [open(name, 'rb').read() for name in sys.stdin.read().split()]
start = time.process_time()
for content in data:
    try:
        pikepdf.unparse_content_stream(pikepdf.parse_content_stream(pikepdf.Stream(pdf, content)))
    except Exception:
        pass
print(time.process_time() - start)
)";

void LargestCorpusPages(benchmark::State& state) {
  if (test::DataDir().empty()) {
    state.SkipWithError("VELLUMARK_TEST_DATA is not set");
    return;
  }
  const test::TempDir dir;
  const std::string names = dir.Run("/usr/bin/python3 -c " + test::Quote(kExtractScript) + " " +
                                    test::Quote(test::DataDir() + "/pdf/plain") + " 1000");
  std::vector<std::string> contents;
  size_t bytes = 0;
  for (size_t start = 0; start < names.size();) {
    const size_t end = names.find('\n', start);
    const std::string name = names.substr(start, end - start);
    if (!name.empty()) {
      contents.push_back(test::ReadFile(dir.Path(name)));
      bytes += contents.back().size();
    }
    start = end == std::string::npos ? names.size() : end + 1;
  }
  EditDocument document;
  double ours = -test::CpuSeconds();
  for (auto _ : state) {
    for (const std::string& content : contents) {
      try {
        ParseAndWrite(content, document);
      } catch (const std::runtime_error&) {
        // A page that the parser refuses (an ET without BT) costs what it cost.
      }
    }
  }
  ours = (ours + test::CpuSeconds()) / static_cast<double>(state.iterations());
  const double peer = std::stod(dir.Python(std::string(kPeerScript), names));
  state.counters["pages"] = static_cast<double>(contents.size());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["time_vs_pikepdf"] = ours / peer;
}

/// Content of about `size` bytes: text objects, paths and images in the proportions of a page.
std::string Synthetic(size_t size) {
  const std::string block =
      "q 1 0 0 1 72 700 cm BT /F1 12 Tf 0 -14 Td (A line of text \\(escaped\\)) Tj "
      "[(Kern) -20 (ed)] TJ ET 0.5 0 0 rg 10 10 100 50 re f /Im1 Do Q\n";
  std::string content;
  content.reserve(size + block.size());
  while (content.size() < size) content += block;
  return content;
}

void LinearInPageSize(benchmark::State& state) {
  const std::string small = Synthetic(10'000);
  const std::string large = Synthetic(10'000'000);
  EditDocument document;
  double small_time = 0;
  double fresh_time = 0;
  double large_time = 0;
  for (auto _ : state) {
    double start = test::CpuSeconds();
    for (int i = 0; i < 1000; ++i) ParseAndWrite(small, document);
    small_time += test::CpuSeconds() - start;
    // The same pages kept until all are parsed: like the large one, their trees take memory that
    // no page used before, so this row and the large one differ in page size alone.
    std::vector<std::unique_ptr<PageContent>> kept;
    start = test::CpuSeconds();
    for (int i = 0; i < 1000; ++i) kept.push_back(ParseAndWrite(small, document));
    kept.clear();
    fresh_time += test::CpuSeconds() - start;
    start = test::CpuSeconds();
    ParseAndWrite(large, document);
    large_time += test::CpuSeconds() - start;
  }
  const double runs = static_cast<double>(state.iterations());
  const double small_per_byte = small_time / (runs * 1000.0 * static_cast<double>(small.size()));
  const double fresh_per_byte = fresh_time / (runs * 1000.0 * static_cast<double>(small.size()));
  const double large_per_byte = large_time / (runs * static_cast<double>(large.size()));
  state.counters["ns_per_byte_10KB"] = small_per_byte * 1e9;
  state.counters["ns_per_byte_10KB_kept"] = fresh_per_byte * 1e9;
  state.counters["ns_per_byte_10MB"] = large_per_byte * 1e9;
  state.counters["10MB_vs_10KB_per_byte"] = large_per_byte / small_per_byte;
  state.counters["10MB_vs_10KB_kept_per_byte"] = large_per_byte / fresh_per_byte;
}

BENCHMARK(LargestCorpusPages)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(LinearInPageSize)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark
