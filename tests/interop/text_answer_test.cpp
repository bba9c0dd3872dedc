// The text that getDocumentText and getPageText answer, through the C interface, each call in a
// process of its own: an answer past the one figure that holds every answer is refused at once,
// before it is made, naming the first page that it leaves out, whatever the size of the file; an
// honest answer of hundreds of megabytes is made whole, reserved once, beside no more than the
// document's memory bound.

#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "interop/host.h"
#include "support/child_run.h"
#include "support/python_pdf.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

/// The figure that holds every text answer.
constexpr int64_t kMostAnswered = int64_t{1} << 30;

/// Writes `name` and beside it `name`.lengths, the length in UTF-8 of each page's text, one a
/// line. Kinds:
/// - shared: every page shows one stream of `size` bytes of text and a stream of its own;
/// - expanding: each page shows a stream of its own of `size` / 256 codes, each of which the
///   font's ToUnicode maps to 256 letters (a bfchar entry may give that many, Adobe Technical
///   Note 5411);
/// - template: every page shows one stream of `size` bytes of drawing with a label in every
///   fortieth line, some 6 % of the stream, and a stream of its own.
constexpr char kMakeTextAnswer[] = R"(
import sys, zlib
name, kind, pages, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def stream(data):
    data = zlib.compress(data, 9)
    return b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(data) + data + b'\nendstream'
letters = bytes(range(0x41, 0x5b)) * 4
shared, shared_text = b'', 0
if kind == 'shared':
    lines = []
    while shared_text < size:
        text = letters[shared_text % 26:][:100]
        lines.append(b'BT /F1 8 Tf 40 %d Td (%s) Tj ET\n' % (60 + len(lines) % 680, text))
        shared_text += len(text)
    shared = b''.join(lines)
elif kind == 'template':
    lines, i, total = [], 0, 0
    while total < size:
        y = 60 + (i * 7) % 680
        if i % 40 == 0:
            label = b'Label %d of the form %s' % (i, letters[i % 26:][:50])
            lines.append(b'BT /F1 6 Tf %d %d Td (%s) Tj ET\n' % (40 + i % 300, y, label))
            shared_text += len(label)
        else:
            lines.append(b'0.5 w %d %d m %d %d l S\n' % (36 + i % 17, y, 576 - i % 23, y))
        total += len(lines[-1])
        i += 1
    shared = b''.join(lines)
cmap = (b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Wide def '
        b'1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <41> <' +
        b'0041' * 256 + b'> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end')
first = 6
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [%s] /Count %d >>' % (
               b' '.join(b'%d 0 R' % (first + 2 * i) for i in range(pages)), pages),
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 5 0 R >>',
           stream(cmap)]
lengths = []
for i in range(pages):
    if kind == 'expanding':
        codes = size // 256
        own = b'BT /F2 8 Tf 72 700 Td\n' + (b'<' + b'41' * 1000 + b'> Tj\n') * (codes // 1000)
        own += b'<' + b'41' * (codes % 1000) + b'> Tj ET'
        lengths.append(256 * codes)
        contents = b'%d 0 R' % (first + 1 + 2 * i)
    else:
        label = b'ACME page %d' % (i + 1)
        own = b'BT /F1 12 Tf 72 760 Td (%s) Tj ET' % label
        lengths.append(shared_text + len(label))
        contents = b'4 0 R %d 0 R' % (first + 1 + 2 * i)
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                   b'/Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents [%s] >>' % contents)
    objects.append(stream(own))
if shared:
    objects[3] = stream(shared)
    for i in range(pages):
        objects[first - 1 + 2 * i] = objects[first - 1 + 2 * i].replace(b'/F2 4 0 R', b'')
open(name + '.lengths', 'w').write(''.join('%d\n' % n for n in lengths))
)";

/// Writes `name`, `pages` ledger pages: tables of 50 columns and 230 rows of amounts, nearly all
/// 0.00, one row a TJ of them (ISO 32000-1, 9.4.3), and beside it `name`.txt, the text of the
/// pages one after the other as the strings give it, and `name`.lengths, that of each page.
constexpr char kMakeLedger[] = R"(
import random, sys, zlib
name, pages = sys.argv[1], int(sys.argv[2])
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [%s] /Count %d >>' % (
               b' '.join(b'%d 0 R' % (4 + 2 * i) for i in range(pages)), pages),
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>']
texts = []
for i in range(pages):
    rand = random.Random(i)
    rows, shown = [], []
    amounts = {cell: b'%d,%03d.%02d' % (rand.randrange(1, 99), rand.randrange(1000),
                                         rand.randrange(100))
               for cell in rand.sample(range(230 * 50), 58)}
    for r in range(230):
        cells = [amounts.get(r * 50 + c, b'0.00') for c in range(50)]
        rows.append(b'[(' + b')-1800('.join(cells) + b')] TJ T*\n')
        shown += cells
    data = zlib.compress(b'BT /F1 3 Tf 3.3 TL 20 780 Td\n' + b''.join(rows) + b'ET', 9)
    texts.append(b''.join(shown))
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                   b'/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>' % (5 + 2 * i))
    objects.append(b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(data) + data +
                   b'\nendstream')
open(name + '.txt', 'wb').write(b''.join(texts))
open(name + '.lengths', 'w').write(''.join('%d\n' % len(t) for t in texts))
)";

/// What the document's memory bound allows beside an answer, in MB, for a file of `size` bytes:
/// 32 MB and 32 times the file (docs/security.md).
long MemoryBoundMb(size_t size) { return static_cast<long>(((32u << 20) + 32 * size) >> 20); }

class TextAnswer : public ::testing::Test {
 protected:
  std::vector<int64_t> MakeAnswer(const std::string& kind, int pages, long size) {
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeTextAnswer + std::string(kWritePdfPython)) +
             " answer.pdf " + kind + " " + std::to_string(pages) + " " + std::to_string(size));
    return Numbers("answer.pdf.lengths");
  }
  /// The numbers of a file, one a line.
  std::vector<int64_t> Numbers(const std::string& name) const {
    std::istringstream in(dir_.Read(name));
    std::vector<int64_t> numbers;
    for (int64_t number = 0; in >> number;) numbers.push_back(number);
    return numbers;
  }

  TempDir dir_;
};

// Three files that answer gigabytes of text from a megabyte or two: one 12 MB stream of text
// that 1,000 pages show, pages whose few codes a ToUnicode map makes 12.6 million letters each,
// and 10,000 pages over 1 MB of text. Each is refused with 804, within a second and the memory
// bound, naming the first page that would take the answer past the figure; getPageText still
// answers a page. Before, the text grew past gigabytes to "Out of memory.".
TEST_F(TextAnswer, RefusesAnAnswerPastTheFigureAtOnce) {
  const struct {
    const char* kind;
    int pages;
    long size;
  } kCases[] = {
      {"shared", 1000, 12L << 20}, {"expanding", 150, 12'600'000}, {"shared", 10000, 1L << 20}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.pages << " pages, " << c.kind << " " << c.size);
    const std::vector<int64_t> lengths = MakeAnswer(c.kind, c.pages, c.size);
    // The first page that the figure leaves out, by the lengths that the generator wrote.
    int64_t sum = 0;
    size_t left_out = 0;
    while (left_out < lengths.size() && sum + lengths[left_out] <= kMostAnswered)
      sum += lengths[left_out++];
    ASSERT_LT(left_out, lengths.size());
    const std::string input = dir_.Read("answer.pdf");
    const std::string expected = "at page " + std::to_string(left_out + 1) + ".";
    const ChildRun run = InChild([&] {
      Component edit(kPdfEdit);
      edit.Config("EnforcePDFA=false");
      edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("answer.pdf"));
      if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
      if (edit.Do(VM_EDIT_DO_GET_DOCUMENT_TEXT) != 804 || edit.result) return 2;
      if (!edit.error().ends_with(expected)) return 3;
      if (edit.Do(VM_EDIT_DO_GET_PAGE_TEXT, {c.pages - 1}) != 0) return 4;
      if (std::strlen(static_cast<const char*>(edit.result)) != size_t(lengths.back())) return 5;
      return 0;
    });
    EXPECT_EQ(run.code, 0);
    RecordProperty(std::string("cpu_") + c.kind + "_" + std::to_string(c.pages),
                   std::to_string(run.cpu_seconds));
    // A refusal that made the text first would take many seconds, and many times the bound. The
    // sanitizers' copies of what is read make both figures mean little there.
    if (!kUnderSanitizer) {
      EXPECT_LT(run.cpu_seconds, 1.0);
      EXPECT_LT(run.peak_mb, MemoryBoundMb(input.size()));
    }
  }
}

// The largest honest answer here: 5,000 pages over a 2 MB template of drawings and labels, 671 MB
// of text, answered whole and reserved once, so that the process holds the answer and no more
// than the memory bound beside it; pdftotext finds the same labels on the pages.
TEST_F(TextAnswer, AnswersTheLargestHonestTextWhole) {
  constexpr int kPages = 5000;
  const std::vector<int64_t> lengths = MakeAnswer("template", kPages, 2L << 20);
  int64_t total = 0;
  for (const int64_t length : lengths) total += length;
  ASSERT_GT(total, 600L << 20);
  ASSERT_LT(total, kMostAnswered);
  const std::string input = dir_.Read("answer.pdf");
  // In the order of the content: the labels lie over each other.
  const long labels =
      std::stol(dir_.Run("pdftotext -raw -f 1 -l 1 answer.pdf - | grep -o 'Label ' | wc -l"));
  ASSERT_GT(labels, 1000);
  const ChildRun run = InChild([&] {
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("answer.pdf"));
    if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
    if (edit.Do(VM_EDIT_DO_GET_DOCUMENT_TEXT) != 0 || !edit.error().empty()) return 2;
    const std::string_view text = static_cast<const char*>(edit.result);
    if (static_cast<int64_t>(text.size()) != total) return 3;
    size_t pages = 0, found = 0;
    for (size_t at = text.find("ACME page "); at != std::string_view::npos;
         at = text.find("ACME page ", at + 1))
      ++pages;
    for (size_t at = text.find("Label "); at != std::string_view::npos;
         at = text.find("Label ", at + 1))
      ++found;
    if (pages != size_t{kPages} || found != size_t(kPages * labels)) return 4;
    return text.ends_with("ACME page " + std::to_string(kPages)) ? 0 : 5;
  });
  ASSERT_EQ(run.code, 0);
  RecordProperty("cpu_seconds", std::to_string(run.cpu_seconds));
  RecordProperty("peak_mb", std::to_string(run.peak_mb));
  if (!kUnderSanitizer) {
    EXPECT_LT(run.peak_mb, (total >> 20) + MemoryBoundMb(input.size()));
  }
}

// Ledgers: pages of tables of mostly 0.00, whose text is many times what their few hundred
// kilobytes would hold by the size of the file, 1,000 pages and 3,000 under object streams, read
// whole, as the generator wrote the strings and as pdftotext reads the pages in content order.
TEST_F(TextAnswer, ReadsLedgersWhole) {
  for (const auto& [pages, object_streams] : {std::pair{1000, false}, std::pair{3000, true}}) {
    SCOPED_TRACE(testing::Message() << pages << (object_streams ? " in object streams" : ""));
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeLedger + std::string(kWritePdfPython)) +
             " ledger.pdf " + std::to_string(pages));
    if (object_streams)
      dir_.Run("qpdf --object-streams=generate ledger.pdf packed.pdf && mv packed.pdf ledger.pdf");
    const size_t input = dir_.Read("ledger.pdf").size();
    const ChildRun run = InChild([&] {
      Component edit(kPdfEdit);
      edit.Config("EnforcePDFA=false");
      edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("ledger.pdf"));
      if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
      if (edit.Do(VM_EDIT_DO_GET_DOCUMENT_TEXT) != 0 || !edit.error().empty()) return 2;
      dir_.Write("ours.txt", static_cast<const char*>(edit.result));
      return 0;
    });
    ASSERT_EQ(run.code, 0);
    // Read once the child is gone, so that it does not count towards the child's peak.
    const std::string expected = dir_.Read("ledger.pdf.txt");
    // Twice the text is past the memory bound that held it before.
    ASSERT_GT(2 * expected.size(), size_t(MemoryBoundMb(input)) << 20);
    EXPECT_TRUE(dir_.Read("ours.txt") == expected);
    RecordProperty("peak_mb_" + std::to_string(pages), std::to_string(run.peak_mb));
    if (!kUnderSanitizer) {
      EXPECT_LT(run.peak_mb, static_cast<long>(expected.size() >> 20) + MemoryBoundMb(input));
    }
    const std::vector<int64_t> lengths = Numbers("ledger.pdf.lengths");
    ASSERT_EQ(lengths.size(), size_t(pages));
    size_t start = 0;
    for (int page = 1; page <= pages; ++page) {
      const auto length = static_cast<size_t>(lengths[page - 1]);
      if (page == 1 || page == pages / 2 || page == pages) {
        std::string shown = dir_.Run("pdftotext -raw -f " + std::to_string(page) + " -l " +
                                     std::to_string(page) + " ledger.pdf -");
        std::erase_if(shown, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
        EXPECT_TRUE(shown == expected.substr(start, length)) << page;
      }
      start += length;
    }
  }
}

}  // namespace
}  // namespace vellumark::test
