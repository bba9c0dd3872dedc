// Removes all but the first page of a document of 20,000 and of 100,000 pages, and reports each
// time against qpdf's --pages keeping that page alone in this run. The aim: a time that follows the
// pages (the larger removal about five times the smaller), not their square, and a ratio of at most
// one.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include "components/edit/edit_engine.h"
#include "support/tools.h"

namespace vellumark {
namespace {

/// n pages, each with a content stream of its own, in one flat Kids array: the widest a parent's
/// Kids gets.
constexpr std::string_view kMakePages = R"(
import sys
n = int(sys.argv[1])
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Count %d /Kids [%s] >>' % (n, b' '.join(b'%d 0 R' % (2 * i + 3) for i in range(n)))]
for i in range(n):
    text = b'BT /F1 12 Tf 72 700 Td (Page %d) Tj ET' % (i + 1)
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R >>' % (2 * i + 4))
    objects.append(b'<< /Length %d >>\nstream\n%s\nendstream' % (len(text), text))
out = bytearray(b'%PDF-1.7\n')
offsets = []
for i, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b'%d 0 obj\n' % i + body + b'\nendobj\n'
xref = len(out)
out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
out += b''.join(b'%010d 00000 n \n' % o for o in offsets)
out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
open(sys.argv[2], 'wb').write(out)
)";

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Check(ConfigurableObject& engine, Status status) {
  if (!status.ok()) throw std::runtime_error(engine.last_error_text().c_str());
}

double RemoveSeconds(const test::TempDir& dir, int pages) {
  const auto start = Clock::now();
  PdfEditEngine edit;
  edit.settings().document.enforce_pdfa = false;
  edit.settings().document.input_file.Assign(dir.Path("pages.pdf"));
  edit.settings().document.output_file.Assign(dir.Path("ours.pdf"));
  edit.settings().document.overwrite = true;
  Check(edit, edit.Open());
  Check(edit, edit.RemovePages(1, pages - 1));
  Check(edit, edit.Close());
  return Seconds(start);
}

// The page taken into a new file: `qpdf pages.pdf --pages pages.pdf 1 -- out.pdf` takes a time
// that follows the square of the pages itself (50 s for 20,000 on the machine of these figures).
double QpdfSeconds(const test::TempDir& dir) {
  const auto start = Clock::now();
  dir.Run("qpdf --empty --pages pages.pdf 1 -- theirs.pdf");
  return Seconds(start);
}

void RemoveAllButOnePage(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const test::TempDir dir;
  dir.Run("/usr/bin/python3 -c " + test::Quote(kMakePages) + " " + std::to_string(pages) +
          " pages.pdf");
  // The fastest of the runs, since a busy machine only ever adds time.
  double ours = 1e9, theirs = 1e9;
  for (auto _ : state) {
    ours = std::min(ours, RemoveSeconds(dir, pages));
    theirs = std::min(theirs, QpdfSeconds(dir));
  }
  if (dir.Run("qpdf --show-npages ours.pdf") != "1\n") throw std::runtime_error("page count");
  state.counters["seconds"] = ours;
  state.counters["qpdf_seconds"] = theirs;
  state.counters["ratio"] = ours / theirs;
}
BENCHMARK(RemoveAllButOnePage)
    ->Arg(20000)
    ->Arg(100000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark
