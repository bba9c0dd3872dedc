// Removes all but the first page of a document of 20,000 and of 100,000 pages, and reports each
// time against qpdf's --pages keeping that page alone in this run. The aim: a time that follows the
// pages (the larger removal about five times the smaller), not their square, and a ratio of at most
// one.

#include <string>

#include "edit_timing.h"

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

void RemoveAllButOnePage(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const test::TempDir dir;
  dir.Run("/usr/bin/python3 -c " + test::Quote(kMakePages) + " " + std::to_string(pages) +
          " pages.pdf");
  // The page taken into a new file: `qpdf pages.pdf --pages pages.pdf 1 -- out.pdf` takes a time
  // that follows the square of the pages itself (50 s for 20,000 on the machine of these figures).
  TimeBesideQpdf(
      state, dir,
      [&] {
        PdfEditEngine edit;
        OpenIn(edit, dir, "pages.pdf", "ours.pdf");
        Check(edit, edit.RemovePages(1, pages - 1));
        Check(edit, edit.Close());
      },
      "--empty --pages pages.pdf 1 -- theirs.pdf", 1);
}
BENCHMARK(RemoveAllButOnePage)
    ->Arg(20000)
    ->Arg(100000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark
