// Page content read a window at a time, through the C interface: compression bombs end each
// reader with 804 in little memory, and legitimate pages that inflate much are read whole.

#include <algorithm>

#include "interop/host.h"
#include "support/child_run.h"
#include "support/peak_memory.h"
#include "support/python_pdf.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

/// Writes `name`, a one-page document whose content is `unit` repeated to `size` bytes (Flate
/// data made a megabyte at a time), with Helvetica as /F1; `prefix` and `suffix` stand around it.
constexpr char kMakePage[] = R"(
import sys, zlib
name, unit, size, prefix, suffix = sys.argv[1], sys.argv[2].encode(), int(sys.argv[3]), \
    sys.argv[4].encode(), sys.argv[5].encode()
c = zlib.compressobj(9)
parts = [c.compress(prefix)]
chunk = unit * max(1, (1 << 20) // len(unit))
n = 0
while n < size:
    parts.append(c.compress(chunk)); n += len(chunk)
parts.append(c.compress(suffix)); parts.append(c.flush())
data = b''.join(parts)
objects = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
           b'/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
           b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(data) + data + b'\nendstream',
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>']
)";

/// Whether the build watches memory itself, which makes the peak of a process no measure.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

/// The count of `what` in `in`.
size_t CountOf(const std::string& in, const std::string& what) {
  size_t found = 0;
  for (size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++found;
  return found;
}

class ContentBounds : public ::testing::Test {
 protected:
  void Make(const std::string& name, const std::string& unit, long size,
            const std::string& prefix = "", const std::string& suffix = "") {
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakePage + std::string(kWritePdfPython)) + " " + name +
             " " + Quote(unit) + " " + std::to_string(size) + " " + Quote(prefix) + " " +
             Quote(suffix));
  }
  void Open(Component& component, int input, int open, const std::string& name) {
    component.Set(input, dir_.Path(name));
    ASSERT_DONE(component, open);
  }
  void SaveTo(Component& component, int output, int overwrite, int close, const std::string& name,
              int expected) {
    component.Set(output, dir_.Path(name));
    component.Set(overwrite, 1);
    EXPECT_EQ(component.Do(close), expected) << component.error();
  }

  /// Reads every page of template.pdf, `pages` pages over `templates` templates of some `size`
  /// bytes (kMakeTemplatePages), and replaces the pages' own text and the templates' labels, in a
  /// process of its own whose peak stays within the document's memory bound (32 MB and 32 times
  /// its size), and judges what it saved by pdftotext and qpdf. `record` names its time.
  void ExpectEveryTemplatePageReadAndReplaced(int pages, long size, int templates,
                                              const std::string& record) {
    const std::string input = dir_.Read("template.pdf");
    // Page by page the template alone is more than the call's allowance.
    ASSERT_GT(size_t(pages) * size, 2 * ((32u << 20) + 32 * input.size()));
    // The labels of a template, as qpdf decodes the templates.
    const long labels =
        std::stol(dir_.Run("qpdf --stream-data=uncompress --object-streams=disable template.pdf "
                           "- | grep -a -c '(Field '")) /
        templates;
    ASSERT_GT(labels, 0);
    // In a process of its own, for its peak memory; the answer says which step failed.
    const ChildRun run = InChild([&] {
      Component edit(kPdfEdit);
      edit.Config("EnforcePDFA=false");
      edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("template.pdf"));
      if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
      if (edit.Do(VM_EDIT_DO_GET_DOCUMENT_TEXT) != 0 || !edit.error().empty()) return 2;
      const std::string text = static_cast<const char*>(edit.result);
      if (CountOf(text, "ACME page ") != size_t(pages) ||
          CountOf(text, "Field ") != size_t(pages * labels) ||
          !text.ends_with("ACME page " + std::to_string(pages)))
        return 3;
      if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"ACME", "ZENITH"}) != 0) return 4;
      if (reinterpret_cast<intptr_t>(edit.result) != pages || !edit.error().empty()) return 5;
      // The labels of every template are written again once, not once a page.
      if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"Field", "Box"}) != 0) return 6;
      if (reinterpret_cast<intptr_t>(edit.result) != pages * labels) return 7;
      edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
      edit.Set(VM_EDIT_OVERWRITE, 1);
      return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 8;
    });
    ASSERT_EQ(run.code, 0);
    RecordProperty("cpu_" + record, std::to_string(run.cpu_seconds));
    if (!kSanitized) {
      EXPECT_LT(run.peak_mb, static_cast<long>((32 << 20) + 32 * input.size()) >> 20);
    }
    // The original, the pages written again with a stream of their own line each, and each
    // template once: a template copied into each page would be hundreds of times the input.
    const std::string output = dir_.Read("out.pdf");
    EXPECT_LT(output.size(), 3 * input.size()) << input.size();
    for (const int page : {1, pages / 2 + 1, pages}) {
      const std::string number = std::to_string(page);
      const std::string range = " -f " + number + " -l " + number + " ";
      const std::string shown = dir_.Run("pdftotext" + range + "out.pdf -");
      EXPECT_NE(shown.find("ZENITH page " + number + "\n"), std::string::npos) << shown;
      // The labels where they stood, as pdftotext lays out the page it read before.
      EXPECT_EQ(CountOf(shown, "Box "),
                CountOf(dir_.Run("pdftotext" + range + "template.pdf -"), "Field "));
      EXPECT_EQ(shown.find("Field"), std::string::npos) << shown.substr(0, 200);
      EXPECT_EQ(shown.find("ACME"), std::string::npos) << shown.substr(0, 200);
    }
    EXPECT_EQ(dir_.Run("qpdf --show-npages out.pdf"), std::to_string(pages) + "\n");
    EXPECT_EQ(dir_.Read("template.pdf"), input);
  }

  TempDir dir_;
};

// A file of some 200 KB whose content inflates to 200 MB is past the bound of its streams
// (64 MB and 8 times its size): each reader stops there with 804, the input untouched and no
// output written, and a page of text operators costs no more.
TEST_F(ContentBounds, EachReaderStopsABombWithItsError) {
  Make("zeros.pdf", std::string(1, ' '), 200L << 20);
  Make("text.pdf", "BT /F1 12 Tf 72 700 Td (Hello world) Tj ET\n", 200L << 20);
  for (const std::string name : {"zeros.pdf", "text.pdf"}) {
    SCOPED_TRACE(name);
    const std::string before = dir_.Read(name);
    EXPECT_LT(before.size(), 1u << 20);
    const auto expect_bound = [](Component& component, int code) {
      EXPECT_EQ(code, 804);
      EXPECT_NE(component.error().find("Decompression error: the data grows beyond "),
                std::string::npos)
          << component.error();
    };
    {
      Component edit(kPdfEdit);
      Open(edit, VM_EDIT_INPUT_FILE, VM_EDIT_DO_OPEN, name);
      expect_bound(edit, edit.Do(VM_EDIT_DO_GET_PAGE_TEXT, {0}));
      // The whole document's text passes over the page, and says so.
      EXPECT_EQ(edit.Do(VM_EDIT_DO_GET_DOCUMENT_TEXT), 0);
      EXPECT_EQ(edit.error().rfind("Skipped page 1, whose content could not be read: "
                                   "Decompression error: the data grows beyond ",
                                   0),
                0u)
          << edit.error();
      expect_bound(edit, edit.Do(VM_EDIT_DO_REPLACE_PAGE_TEXT, {0, "Hello", "Bye"}));
      ASSERT_DONE(edit, VM_EDIT_DO_SET_POSITION, {-2, "100", "100"});
      ASSERT_DONE(edit, VM_EDIT_DO_ADD_TEXT_BLOCK, {"added"});
      SaveTo(edit, VM_EDIT_OUTPUT_FILE, VM_EDIT_OVERWRITE, VM_EDIT_DO_CLOSE, "added.pdf", 804);
      EXPECT_NE(dir_.Try("test -e added.pdf").exit_code, 0);
    }
    {
      // A page copy takes the stream as stored (unless PDF/A has it look for RGB colour), and a
      // flatten of a page without fields leaves it.
      Component source(kPdfEdit), target(kPdfEdit);
      for (Component* edit : {&source, &target}) edit->Config("EnforcePDFA=false");
      Open(source, VM_EDIT_INPUT_FILE, VM_EDIT_DO_OPEN, name);
      ASSERT_DONE(target, VM_EDIT_DO_CREATE_NEW);
      ASSERT_DONE(source, VM_EDIT_DO_SELECT_PAGE, {0});
      int64_t page = 0;
      source.api.get(source.handle, VM_EDIT_SELECTED_PAGE_HANDLE, 0, nullptr, &page);
      ASSERT_EQ(target.api.set(target.handle, VM_EDIT_NEW_PAGE_HANDLE, 0, &page, 0), 0);
      ASSERT_DONE(target, VM_EDIT_DO_APPEND_PAGE);
      SaveTo(target, VM_EDIT_OUTPUT_FILE, VM_EDIT_OVERWRITE, VM_EDIT_DO_CLOSE, "copy.pdf", 0);
      EXPECT_EQ(dir_.Run("qpdf --show-npages copy.pdf"), "2\n");
      Component form(kPdfForm);
      Open(form, VM_FORM_INPUT_FILE, VM_FORM_DO_OPEN, name);
      ASSERT_DONE(form, VM_FORM_DO_FLATTEN);
      SaveTo(form, VM_FORM_OUTPUT_FILE, VM_FORM_OVERWRITE, VM_FORM_DO_CLOSE, "flat.pdf", 0);
    }
    EXPECT_EQ(dir_.Read(name), before);
    if (kSanitized) continue;
    const ChildRun run = InChild([&] {
      Component edit(kPdfEdit);
      edit.Set(VM_EDIT_INPUT_FILE, dir_.Path(name));
      if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
      return edit.Do(VM_EDIT_DO_GET_PAGE_TEXT, {0}) == 804 ? 0 : 2;
    });
    EXPECT_EQ(run.code, 0);
    EXPECT_LT(run.peak_mb, 128);
  }
}

// A long and highly repetitive drawing between two lines of text, which inflates some
// 500-fold, is read whole, written again, and its text replaced; so is one of 60 MB, as large as a
// page of its file may be read (64 MB and 8 times the file's size), which then converts whole.
TEST_F(ContentBounds, ReadsALegitimatePageThatInflatesFiveHundredfold) {
  for (const long size : {12L << 20, 60L << 20}) {
    SCOPED_TRACE(size);
    Make("drawing.pdf", "0.5 w 10 10 m 600 780 l S\n", size,
         "BT /F1 12 Tf 72 720 Td (Start of the page) Tj ET\n",
         "BT /F1 12 Tf 72 60 Td (End of the page) Tj ET\n");
    const std::string input = dir_.Read("drawing.pdf");
    EXPECT_LT(input.size() * 350, static_cast<size_t>(size));
    Component edit(kPdfEdit);
    Open(edit, VM_EDIT_INPUT_FILE, VM_EDIT_DO_OPEN, "drawing.pdf");
    ASSERT_DONE(edit, VM_EDIT_DO_GET_PAGE_TEXT, {0});
    EXPECT_STREQ(static_cast<const char*>(edit.result), "Start of the pageEnd of the page");
    ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_PAGE_TEXT, {0, "End", "Foot"});
    EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), 1);
    ASSERT_DONE(edit, VM_EDIT_DO_CONVERT, {"UncompressedPDF"});
    SaveTo(edit, VM_EDIT_OUTPUT_FILE, VM_EDIT_OVERWRITE, VM_EDIT_DO_CLOSE, "out.pdf", 0);
    // qpdf's check parses the content too, some ten seconds for the larger page.
    EXPECT_EQ(dir_.Try(size < (32L << 20) ? "qpdf --check out.pdf" : "qpdf --show-npages out.pdf")
                  .exit_code,
              0);
    const std::string text = dir_.Run("pdftotext out.pdf -");
    EXPECT_NE(text.find("Start of the page"), std::string::npos) << text;
    EXPECT_NE(text.find("Foot of the page"), std::string::npos) << text;
  }
}

// Five million q operators: read, replaced and copied without holding an item for each.
TEST_F(ContentBounds, ReadsReplacesAndCopiesAPageOfManyOperators) {
  Make("many.pdf", "q\n", 10L << 20);
  const ChildRun run = InChild([&] {
    Component edit(kPdfEdit);
    edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("many.pdf"));
    if (edit.Do(VM_EDIT_DO_OPEN) != 0 || edit.Do(VM_EDIT_DO_GET_PAGE_TEXT, {0}) != 0) return 1;
    if (edit.Do(VM_EDIT_DO_REPLACE_PAGE_TEXT, {0, "a", "b"}) != 0) return 2;
    Component target(kPdfEdit);
    if (target.Do(VM_EDIT_DO_CREATE_NEW) != 0 || edit.Do(VM_EDIT_DO_SELECT_PAGE, {0}) != 0)
      return 3;
    int64_t page = 0;
    edit.api.get(edit.handle, VM_EDIT_SELECTED_PAGE_HANDLE, 0, nullptr, &page);
    if (target.api.set(target.handle, VM_EDIT_NEW_PAGE_HANDLE, 0, &page, 0) != 0 ||
        target.Do(VM_EDIT_DO_APPEND_PAGE) != 0)
      return 4;
    target.api.set(target.handle, VM_EDIT_OUTPUT_FILE, 0, dir_.Path("copy.pdf").c_str(),
                   static_cast<int>(dir_.Path("copy.pdf").size()));
    return target.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 5;
  });
  EXPECT_EQ(run.code, 0);
  if (!kSanitized) {
    EXPECT_LT(run.peak_mb, 256);
  }
  EXPECT_EQ(dir_.Try("qpdf --check copy.pdf").exit_code, 0);
  EXPECT_EQ(dir_.Run("qpdf --show-npages copy.pdf"), "2\n");
}

/// Writes `name`: `pages` pages whose Contents is one and the same stream, a line of text and
/// `size` spaces, deflated; with `columns` other than 0, in rows of that many bytes under the PNG
/// predictor None. Each page names a Helvetica of its own as /F1, with a width of its own for
/// the space, so that each reads the stream under a font of another value.
constexpr char kMakeSharedPages[] = R"(
import sys, zlib
name, pages, size, columns = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
content = b'BT /F1 12 Tf 72 700 Td (Shared page) Tj ET\n' + b' ' * size
parms = b''
if columns:
    content += b' ' * (-len(content) % columns)
    content = b''.join(b'\0' + content[i:i + columns] for i in range(0, len(content), columns))
    parms = b' /DecodeParms << /Predictor 10 /Columns %d >>' % columns
data = zlib.compress(content, 9)
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [%s] /Count %d >>' % (
               b' '.join(b'%d 0 R' % (5 + 2 * i) for i in range(pages)), pages),
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
           b'<< /Length %d /Filter /FlateDecode%s >>\nstream\n' % (len(data), parms) + data +
           b'\nendstream']
for i in range(pages):
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                   b'/Resources << /Font << /F1 %d 0 R >> >> /Contents 4 0 R >>' % (6 + 2 * i))
    objects.append(b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding '
                   b'/WinAnsiEncoding /FirstChar 32 /LastChar 32 /Widths [%d] >>' % (100 + i))
)";

/// Writes `name`: one page whose content is `size` bytes 0xFF, deflated and then, `stages` times,
/// run-length coded, as which those bytes are their own coding.
constexpr char kMakeChain[] = R"(
import sys, zlib
name, stages, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = zlib.compress(b'\xff' * size, 9)
objects = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>',
           b'<< /Length %d /Filter [/FlateDecode%s] >>\nstream\n' % (
               len(data), b' /RunLengthDecode' * stages) + data + b'\nendstream']
)";

constexpr char kCallAllowance[] = "bytes that the size of the document allows one call to decode.";

// Pages that share one content stream too large to keep, each naming a font of another value,
// are each charged for reading it again. 1,000 pages of a 200 KB file over one 50 MB stream cost
// one call no more than its allowance beside the stream's first reading: two pages are read (and
// replaced, a page's second reading free), the first of them on the pool of first readings, the
// rest are skipped naming the allowance, and the next call reads a page again; so too when the
// stream is decoded whole, for its predictor. 200 pages over 100 KB are read and replaced whole.
TEST_F(ContentBounds, ChargesEachPageThatSharesAStream) {
  const struct {
    int pages;
    long size;
    int columns;
    int read;
  } kCases[] = {{1000, 50L << 20, 0, 2}, {1000, 50L << 20, 1000, 2}, {200, 100L << 10, 0, 200}};
  for (const auto& shared : kCases) {
    SCOPED_TRACE(testing::Message() << shared.pages << " pages, columns " << shared.columns);
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeSharedPages + std::string(kWritePdfPython)) +
             " shared.pdf " + std::to_string(shared.pages) + " " + std::to_string(shared.size) +
             " " + std::to_string(shared.columns));
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    Open(edit, VM_EDIT_INPUT_FILE, VM_EDIT_DO_OPEN, "shared.pdf");
    std::string expected;
    for (int i = 0; i < shared.read; ++i) expected += "Shared page";
    double cpu = CpuSeconds();
    ASSERT_DONE(edit, VM_EDIT_DO_GET_DOCUMENT_TEXT);
    const double read_cpu = CpuSeconds() - cpu;
    EXPECT_EQ(static_cast<const char*>(edit.result), expected);
    const bool all = shared.read == shared.pages;
    // The pages skipped cost the call little: some 0.3 to 0.8 s here, where reading each
    // page took minutes.
    if (!all) {
      EXPECT_LT(read_cpu, 2 * kSanitizerSlowdown);
    }
    const auto expect_skipped = [&] {
      if (all) return;
      EXPECT_EQ(edit.error().rfind("Skipped pages 3, 4, 5, ", 0), 0u) << edit.error();
      EXPECT_TRUE(edit.error().ends_with(kCallAllowance)) << edit.error();
    };
    expect_skipped();
    ASSERT_DONE(edit, VM_EDIT_DO_GET_PAGE_TEXT, {shared.pages - 1});
    EXPECT_STREQ(static_cast<const char*>(edit.result), "Shared page");
    // A replacement that did not reach every page fails, keeping what it replaced.
    cpu = CpuSeconds();
    EXPECT_EQ(edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"Shared", "Single"}), all ? 0 : 804);
    RecordProperty("cpu_" + std::to_string(shared.size) + "_" + std::to_string(shared.columns),
                   (testing::Message() << read_cpu << " " << CpuSeconds() - cpu).GetString());
    EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), shared.read);
    expect_skipped();
    SaveTo(edit, VM_EDIT_OUTPUT_FILE, VM_EDIT_OVERWRITE, VM_EDIT_DO_CLOSE, "out.pdf", 0);
    // qpdf's check reads every page's content, a minute's work for the larger file.
    EXPECT_EQ(dir_.Try(all ? "qpdf --check out.pdf" : "qpdf --show-npages out.pdf").exit_code, 0);
    const std::string last = std::to_string(shared.read);
    EXPECT_EQ(dir_.Run("pdftotext -f " + last + " -l " + last + " out.pdf -"), "Single page\n\n\f");
    // The pages skipped keep the stream that they share.
    if (!all) {
      const std::string next = std::to_string(shared.read + 1);
      EXPECT_EQ(dir_.Run("pdftotext -f " + next + " -l " + next + " out.pdf -"),
                "Shared page\n\n\f");
    }
  }
}

/// Writes `name`: `pages` pages whose Contents is [a form template of some `size` bytes, ruled
/// lines and a hundred labels or so, "Field n" ("Field n of form t" for `templates` other than
/// 1), that they share, page n showing template n modulo `templates`; a line of the page's own,
/// "ACME page n"].
constexpr char kMakeTemplatePages[] = R"(
import sys, zlib
name, pages, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
templates = int(sys.argv[4]) if len(sys.argv) > 4 else 1
every = max(64, size // 25 // 100)
def template(t):
    lines, total, i = [], 0, 0
    while total < size:
        y = 60 + (i * 7) % 680
        if i % every == 0:
            label = b'Field %d' % i + (b' of form %d' % t if templates > 1 else b'')
            line = b'BT /F1 8 Tf %d %d Td (%s) Tj ET\n' % (40 + (i * 13) % 400, y, label)
        else:
            line = b'0.5 w %d %d m %d %d l S\n' % (36 + i % 17, y, 576 - i % 23, y)
        lines.append(line); total += len(line); i += 1
    data = zlib.compress(b''.join(lines), 9)
    return b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(data) + data + b'\nendstream'
first = 4 + templates
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [%s] /Count %d >>' % (
               b' '.join(b'%d 0 R' % (first + 2 * i) for i in range(pages)), pages),
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>']
objects += [template(t) for t in range(templates)]
for i in range(pages):
    own = b'BT /F1 12 Tf 72 760 Td (ACME page %d) Tj ET' % (i + 1)
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                   b'/Resources << /Font << /F1 3 0 R >> >> /Contents [%d 0 R %d 0 R] >>' % (
                       4 + i % templates, first + 1 + 2 * i))
    objects.append(b'<< /Length %d >>\nstream\n' % len(own) + own + b'\nendstream')
)";

// A template that pages show beside their own text is read once in a call and costs it once,
// however many pages show it: 2,000 pages over one of 300 KB, or over ten, or in object streams,
// 500 over 2 MB and 5,000 over 2 MB, the largest of its kind here, read and replace whole within
// the document's memory bound (32 MB and 32 times its size). Every page shows the template's
// labels and its own line; a replacement in the pages' own lines leaves the template shared, and
// one in the template writes it once, so that the file saved grows by the pages' own objects, not
// by a template a page, as qpdf and pdftotext then read it.
TEST_F(ContentBounds, ReadsAndReplacesEveryPageOverASharedTemplate) {
  const struct {
    int pages;
    long size;
    int templates;
    bool object_streams;
  } kCases[] = {{300, 300L << 10, 1, false},   {2000, 300L << 10, 1, false},
                {2000, 300L << 10, 10, false}, {2000, 300L << 10, 1, true},
                {500, 2L << 20, 1, false},     {5000, 2L << 20, 1, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.pages << " pages over " << c.templates << " of " << c.size
                                    << (c.object_streams ? " in object streams" : ""));
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeTemplatePages + std::string(kWritePdfPython)) +
             " template.pdf " + std::to_string(c.pages) + " " + std::to_string(c.size) + " " +
             std::to_string(c.templates));
    if (c.object_streams) {
      dir_.Run(
          "qpdf --object-streams=generate template.pdf packed.pdf && mv packed.pdf "
          "template.pdf");
    }
    ExpectEveryTemplatePageReadAndReplaced(
        c.pages, c.size, c.templates,
        std::to_string(c.pages) + "_" + std::to_string(c.templates) + "_" + std::to_string(c.size));
  }
}

/// Writes `name` as kMakeTemplatePages writes it for one template, in the `shape` that the
/// pages' fonts and streams take: "own", each page with a Helvetica object of its own; "direct",
/// each with one written in its resources; "text", the template ending inside the text object
/// that the page's own stream ends; "marked", the template inside marked content that a stream
/// before it opens and one after it closes; "cut", the template in two streams, a label's string
/// cut between them; "subset", a subset of Helvetica whose ToUnicode lacks the letters that the
/// replacements write (B, H, I, N, T, Z, o, x), which need a font that the document lacks.
constexpr char kMakeShapedPages[] = R"(
import sys, zlib
name, pages, size, shape = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
every = max(64, size // 25 // 100)
lines, total, i = [], 0, 0
while total < size:
    y = 60 + (i * 7) % 680
    if i % every == 0:
        line = b'BT /F1 8 Tf %d %d Td (Field %d) Tj ET\n' % (40 + (i * 13) % 400, y, i)
    else:
        line = b'0.5 w %d %d m %d %d l S\n' % (36 + i % 17, y, 576 - i % 23, y)
    lines.append(line); total += len(line); i += 1
body = b''.join(lines)
def stream(data):
    data = zlib.compress(data, 9)
    return b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(data) + data + b'\nendstream'
font = b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>'
shown = [c for c in range(32, 127) if chr(c) not in 'BHINTZox']
cmap = (b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /S def '
        b'1 begincodespacerange <00> <FF> endcodespacerange %d beginbfchar %s endbfchar '
        b'endcmap CMapName currentdict /CMap defineresource pop end end') % (
            len(shown), b' '.join(b'<%02X> <00%02X>' % (c, c) for c in shown))
own = b'BT /F1 12 Tf 72 760 Td (ACME page %d) Tj ET'
shared = [body]
if shape == 'text':
    shared = [body + b'BT /F1 12 Tf 72 760 Td']
    own = b'(ACME page %d) Tj ET'
elif shape == 'marked':
    shared = [b'/Artifact << /Type /Pagination >> BDC', body, b'EMC']
elif shape == 'cut':
    cut = body.index(b'(Field ', len(body) // 2) + len(b'(Field 1')
    shared = [body[:cut], body[cut:]]
per_page = 3 if shape == 'own' else 2
first = 4 + len(shared)
if shape == 'subset':
    font = (b'<< /Type /Font /Subtype /Type1 /BaseFont /KQWXYZ+Helvetica /Encoding '
            b'/WinAnsiEncoding /ToUnicode %d 0 R >>' % (first + per_page * pages))
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [%s] /Count %d >>' % (
               b' '.join(b'%d 0 R' % (first + per_page * i) for i in range(pages)), pages), font]
objects += [stream(data) for data in shared]
contents = b' '.join(b'%d 0 R' % (4 + k) for k in range(len(shared)))
for i in range(pages):
    at = first + per_page * i
    fonts = {'own': b'%d 0 R' % (at + 2), 'direct': font}.get(shape, b'3 0 R')
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                   b'/Resources << /Font << /F1 %s >> >> /Contents [%s %d 0 R] >>' % (
                       fonts, contents, at + 1))
    data = own % (i + 1)
    objects.append(b'<< /Length %d >>\nstream\n' % len(data) + data + b'\nendstream')
    if shape == 'own':
        objects.append(font)
if shape == 'subset':
    objects.append(b'<< /Length %d >>\nstream\n' % len(cmap) + cmap + b'\nendstream')
)";

// A reading is shared by value: by the stream, the fonts as its text depends on them and the
// state it starts in, whatever objects the pages name. Pages with Helvetica objects of their own,
// or written in their resources, over one template; a template that ends inside the text object
// that each page's own stream closes, or inside marked content opened and closed by streams
// around it; a template cut in two inside a label's string; a subset font that lacks the letters
// of the replacements, whose runs select a new font: 2,000 pages over 300 KB and 5,000 over 2 MB,
// each read and replaced whole as the shared template is, the template's labels written once,
// within the memory bound.
TEST_F(ContentBounds, ReadsAndReplacesEveryPageOverATemplateOfEachShape) {
  const struct {
    const char* shape;
    int pages;
    long size;
  } kCases[] = {{"own", 2000, 300L << 10},  {"direct", 2000, 300L << 10},
                {"text", 2000, 300L << 10}, {"marked", 2000, 300L << 10},
                {"cut", 2000, 300L << 10},  {"subset", 2000, 300L << 10},
                {"own", 5000, 2L << 20},    {"text", 5000, 2L << 20}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.pages << " pages over " << c.size << ", " << c.shape);
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeShapedPages + std::string(kWritePdfPython)) +
             " template.pdf " + std::to_string(c.pages) + " " + std::to_string(c.size) + " " +
             c.shape);
    ExpectEveryTemplatePageReadAndReplaced(c.pages, c.size, 1,
                                           std::string(c.shape) + "_" + std::to_string(c.pages));
  }
}

/// Stamps "Bates n" on every page of template.pdf (kMakeShapedPages), in a process of its own
/// whose peak stays within the document's memory bound, and gives the code of the step that
/// failed.
ChildRun StampEveryPage(const TempDir& dir, int pages) {
  return InChild([&] {
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    edit.Set(VM_EDIT_INPUT_FILE, dir.Path("template.pdf"));
    if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
    for (int page = 0; page < pages; ++page) {
      const std::string number = "00000" + std::to_string(page + 1);
      const std::string stamp = "Bates " + number.substr(number.size() - 6);
      if (edit.Do(VM_EDIT_DO_SET_POSITION, {page, "500", "30"}) != 0) return 2;
      if (edit.Do(VM_EDIT_DO_ADD_TEXT_BLOCK, {stamp}) != 0) return 3;
    }
    edit.Set(VM_EDIT_OUTPUT_FILE, dir.Path("out.pdf"));
    edit.Set(VM_EDIT_OVERWRITE, 1);
    return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 4;
  });
}

// Text added on every page over a shared template (a Bates number) goes in a small stream of
// the page's own, after the streams it showed, which stay as they were: the template is read
// once for the save and written once, and the file grows by the stamps. 2,000 pages over 300 KB,
// with a Helvetica object each or inside marked content that streams around the template open
// and close, and 5,000 over 2 MB, each page showing its own text and its stamp. qpdf reads every
// stream of the file and checks the content of the pages that pdftotext reads.
TEST_F(ContentBounds, StampsEveryPageOverASharedTemplateInAStreamOfItsOwn) {
  const struct {
    const char* shape;
    int pages;
    long size;
  } kCases[] = {{"own", 2000, 300L << 10}, {"marked", 2000, 300L << 10}, {"own", 5000, 2L << 20}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.pages << " pages over " << c.size << ", " << c.shape);
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeShapedPages + std::string(kWritePdfPython)) +
             " template.pdf " + std::to_string(c.pages) + " " + std::to_string(c.size) + " " +
             c.shape);
    const std::string input = dir_.Read("template.pdf");
    // The template written again on each page would be past what a call may decode.
    ASSERT_GT(size_t(c.pages) * c.size, 2 * ((32u << 20) + 32 * input.size()));
    const ChildRun run = StampEveryPage(dir_, c.pages);
    ASSERT_EQ(run.code, 0);
    RecordProperty("cpu_stamp_" + std::string(c.shape) + "_" + std::to_string(c.pages),
                   std::to_string(run.cpu_seconds));
    if (!kSanitized) {
      EXPECT_LT(run.peak_mb, static_cast<long>((32 << 20) + 32 * input.size()) >> 20);
    }
    // A page's dictionary and a stream of some hundred bytes a page.
    const std::string output = dir_.Read("out.pdf");
    EXPECT_LT(output.size(), input.size() + size_t(c.pages) * 400) << input.size();
    const CommandResult streams =
        dir_.Try("qpdf --stream-data=uncompress --object-streams=disable out.pdf plain.pdf");
    ASSERT_EQ(streams.exit_code, 0) << streams.err;
    EXPECT_EQ(CountOf(dir_.Read("plain.pdf"), "(Field 0)"), 1u);
    std::string shown_pages;
    for (const int page : {1, c.pages / 2 + 1, c.pages}) {
      const std::string number = std::to_string(page);
      const std::string range = " -f " + number + " -l " + number + " ";
      const std::string shown = dir_.Run("pdftotext" + range + "out.pdf -");
      EXPECT_NE(shown.find("ACME page " + number + "\n"), std::string::npos) << shown;
      const std::string stamp = "00000" + number;
      EXPECT_NE(shown.find("Bates " + stamp.substr(stamp.size() - 6) + "\n"), std::string::npos)
          << shown.substr(0, 200);
      EXPECT_EQ(CountOf(shown, "Field "),
                CountOf(dir_.Run("pdftotext" + range + "template.pdf -"), "Field "));
      shown_pages += (shown_pages.empty() ? "" : ",") + number;
    }
    dir_.Run("qpdf out.pdf --pages out.pdf " + shown_pages + " -- shown.pdf");
    const CommandResult check = dir_.Try("qpdf --check shown.pdf");
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_EQ(dir_.Run("qpdf --show-npages out.pdf"), std::to_string(c.pages) + "\n");
    EXPECT_EQ(dir_.Read("template.pdf"), input);
  }
}

/// Writes `name`: five pages over two shared streams, one that leaves a q open with the page
/// scaled threefold, one that leaves a text object open, each page with a stream of its own
/// text, "Own n", before it; the third page's own stream comes after the template and restores
/// one state more than the page saved.
constexpr char kMakeStatePages[] = R"(
import sys
name = sys.argv[1]
def stream(data):
    return b'<< /Length %d >>\nstream\n' % len(data) + data + b'\nendstream'
own = lambda n: b'BT /F1 12 Tf 72 700 Td (Own %d) Tj ET' % n
shared = [b'q 3 0 0 3 0 0 cm BT /F1 8 Tf 10 10 Td (Tmpl) Tj ET',
          b'BT /F1 8 Tf 72 650 Td (Open) Tj']
pages = [[own(1), 0], [own(2), 1], [0, b'Q Q ' + own(3)], [own(4), 0], [own(5), 0]]
objects = [b'<< /Type /Catalog /Pages 2 0 R >>', None,
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>']
objects += [stream(s) for s in shared]
kids = []
for page in pages:
    refs = []
    for part in page:
        if isinstance(part, int):
            refs.append(4 + part)
        else:
            objects.append(stream(part)); refs.append(len(objects))
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                   b'/Resources << /Font << /F1 3 0 R >> >> /Contents [%s] >>' %
                   b' '.join(b'%d 0 R' % r for r in refs))
    kids.append(len(objects))
objects[1] = b'<< /Type /Pages /Kids [%s] /Count %d >>' % (
    b' '.join(b'%d 0 R' % k for k in kids), len(kids))
)";

// A stamp starts from the state a page starts in, whatever the page's streams leave: a q left
// open on a scaled page, a text object left open, a Q more than the page saved, which some
// readers end the page at. A page whose text was replaced before the stamp keeps its template
// too; one replaced after it, whose items were parsed, is written whole. pdftotext finds each
// page's text and each stamp where it was set, and complains of nothing.
TEST_F(ContentBounds, StampsAPageFromTheStateItStartsIn) {
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeStatePages + std::string(kWritePdfPython)) +
           " state.pdf");
  Component edit(kPdfEdit);
  edit.Config("EnforcePDFA=false");
  Open(edit, VM_EDIT_INPUT_FILE, VM_EDIT_DO_OPEN, "state.pdf");
  ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_PAGE_TEXT, {3, "Own", "Mine"});
  for (int page = 0; page < 5; ++page) {
    ASSERT_DONE(edit, VM_EDIT_DO_SET_POSITION, {page, "500", "30"});
    ASSERT_DONE(edit, VM_EDIT_DO_ADD_TEXT_BLOCK, {"Bates " + std::to_string(page + 1)});
  }
  ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_PAGE_TEXT, {4, "Own", "Mine"});
  SaveTo(edit, VM_EDIT_OUTPUT_FILE, VM_EDIT_OVERWRITE, VM_EDIT_DO_CLOSE, "out.pdf", 0);

  const CommandResult check = dir_.Try("qpdf --check out.pdf");
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  for (int page = 1; page <= 5; ++page) {
    SCOPED_TRACE(page);
    const std::string range = " -f " + std::to_string(page) + " -l " + std::to_string(page);
    const CommandResult shown = dir_.Try("pdftotext -bbox" + range + " out.pdf -");
    EXPECT_EQ(shown.err, "");
    const std::string own = (page >= 4 ? "Mine " : "Own ") + std::to_string(page);
    EXPECT_NE(dir_.Run("pdftotext" + range + " out.pdf -").find(own + "\n"), std::string::npos);
    // Unscaled, at x 500 near the foot of the page.
    EXPECT_NE(shown.out.find("<word xMin=\"500.000000\" yMin=\"76"), std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find(">Bates</word>"), std::string::npos) << shown.out;
  }
  // The template that the pages share stays one stream, but in the page written whole.
  dir_.Run("qpdf --stream-data=uncompress --object-streams=disable out.pdf plain.pdf");
  EXPECT_EQ(CountOf(dir_.Read("plain.pdf"), "(Tmpl)"), 2u);
  EXPECT_EQ(CountOf(dir_.Read("plain.pdf"), "(Open)"), 1u);
}

/// Writes `name`, one page whose one text object shows (ACME n) for each n below `runs`, at 500
/// places in turn, in a subset of Helvetica whose ToUnicode lacks Z, N, I, T and H.
constexpr char kMakeSubsetRuns[] = R"(
import sys, zlib
name, runs = sys.argv[1], int(sys.argv[2])
shown = [c for c in range(32, 127) if chr(c) not in 'HINTZ']
cmap = (b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /S def '
        b'1 begincodespacerange <00> <FF> endcodespacerange %d beginbfchar %s endbfchar '
        b'endcmap CMapName currentdict /CMap defineresource pop end end') % (
            len(shown), b' '.join(b'<%02X> <00%02X>' % (c, c) for c in shown))
lines = (b'1 0 0 1 %d %d Tm (ACME %d) Tj\n' % (36 + i // 100 % 5 * 110, 60 + i % 100 * 7, i)
         for i in range(runs))
content = zlib.compress(b'BT /F1 6 Tf\n' + b''.join(lines) + b'ET', 9)
objects = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
           b'/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
           b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(content) + content +
           b'\nendstream',
           b'<< /Type /Font /Subtype /Type1 /BaseFont /KQWXYZ+Helvetica /Encoding '
           b'/WinAnsiEncoding /ToUnicode 6 0 R >>',
           b'<< /Length %d >>\nstream\n' % len(cmap) + cmap + b'\nendstream']
)";

// A page of 100,000 runs in one text object, each an occurrence whose substitute the subset
// font cannot show, is replaced and saved in one pass over its runs, each run selecting the new
// font: every occurrence replaced, as qpdf decodes the content, and a file that qpdf checks.
TEST_F(ContentBounds, ReplacesAndSavesAPageOfManyRunsInANewFont) {
  constexpr int kRuns = 100000;
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeSubsetRuns + std::string(kWritePdfPython)) +
           " runs.pdf " + std::to_string(kRuns));
  const ChildRun run = InChild([&] {
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("runs.pdf"));
    if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
    if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"ACME", "ZENITH"}) != 0) return 2;
    if (reinterpret_cast<intptr_t>(edit.result) != kRuns || !edit.error().empty()) return 3;
    edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
    edit.Set(VM_EDIT_OVERWRITE, 1);
    return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 4;
  });
  ASSERT_EQ(run.code, 0);
  RecordProperty("cpu_runs", std::to_string(run.cpu_seconds));
  // The runs overlap, which pdftotext joins: it reads the new text, and none of the old.
  const std::string shown = dir_.Run("pdftotext -raw out.pdf -");
  EXPECT_NE(shown.find("ZENITH"), std::string::npos);
  EXPECT_EQ(CountOf(shown, "ACME"), 0u);
  EXPECT_EQ(dir_.Try("qpdf --check out.pdf").exit_code, 0);
  const std::string content = dir_.Run("qpdf --stream-data=uncompress out.pdf -");
  EXPECT_EQ(CountOf(content, "(ZENITH "), size_t(kRuns));
  EXPECT_EQ(CountOf(content, "(ACME "), 0u);
}

/// Writes `name`: `pages` pages over one stream that shows (A) `each` times, in lines of 500, in
/// Helvetica.
constexpr char kMakeLetterPages[] = R"(
import sys, zlib
name, pages, each = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
lines = [b'(' + b'A' * min(500, each - at) + b') Tj 0 -2 Td' for at in range(0, each, 500)]
data = zlib.compress(b'BT /F1 1.5 Tf 20 770 Td\n' + b'\n'.join(lines) + b'\nET', 9)
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [%s] /Count %d >>' % (
               b' '.join(b'%d 0 R' % (5 + i) for i in range(pages)), pages),
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
           b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(data) + data + b'\nendstream']
for i in range(pages):
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                   b'/Resources << /Font << /F1 3 0 R >> >> /Contents [4 0 R] >>')
)";

// Pages that replay one stream's reading, with no host to hear of each occurrence, take the
// count and the rewrite of the first such page: 3,750 pages of 40,000 occurrences each (150
// million in a file of some 100 KB) are replaced at the cost of the one stream. A host that handles
// ReplaceText still hears of every occurrence, and a skip it asks for holds. Each file as
// pdftotext and qpdf read it.
TEST_F(ContentBounds, ReplacesReplayedPagesAtTheCostOfTheirDistinctContent) {
  const struct {
    int pages;
    int each;
    bool handler;
  } kCases[] = {{3750, 40000, false}, {20, 3000, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.pages << " pages of " << c.each << (c.handler ? ", a handler" : ""));
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeLetterPages + std::string(kWritePdfPython)) +
             " letters.pdf " + std::to_string(c.pages) + " " + std::to_string(c.each));
    const std::string input = dir_.Read("letters.pdf");
    const ChildRun run = InChild([&] {
      Component edit(kPdfEdit, c.handler);
      edit.Config("EnforcePDFA=false");
      long asked = 0;
      edit.on_event = [&](int event, void** argv, int*) {
        if (event != VM_EDIT_EVENT_REPLACE_TEXT) return 0;
        // The last occurrence of each page stays.
        if (VELLUMARK_AS_INT(argv[1]) % c.each == c.each - 1) argv[5] = VELLUMARK_INT(1);
        ++asked;
        return 0;
      };
      edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("letters.pdf"));
      if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
      if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"A", "B"}) != 0) return 2;
      const long kept = c.handler ? c.pages : 0;
      if (reinterpret_cast<intptr_t>(edit.result) != long(c.pages) * c.each - kept) return 3;
      if (asked != (c.handler ? long(c.pages) * c.each : 0)) return 4;
      edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
      edit.Set(VM_EDIT_OVERWRITE, 1);
      return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 5;
    });
    ASSERT_EQ(run.code, 0);
    RecordProperty("cpu_letters_" + std::to_string(c.pages), std::to_string(run.cpu_seconds));
    // The stream written once for the pages that show it.
    EXPECT_LT(dir_.Read("out.pdf").size(), 3 * input.size());
    EXPECT_EQ(dir_.Run("qpdf --show-npages out.pdf"), std::to_string(c.pages) + "\n");
    for (const int page : {1, c.pages}) {
      const std::string number = std::to_string(page);
      const std::string shown = dir_.Run("pdftotext -f " + number + " -l " + number + " out.pdf -");
      EXPECT_EQ(CountOf(shown, "B"), size_t(c.each - (c.handler ? 1 : 0)));
      EXPECT_EQ(CountOf(shown, "A"), c.handler ? 1u : 0u);
    }
  }
}

// A handler that gives each page its own text for a shared template (a mail merge, a page
// number) has the template written once, cut where the text goes, and each page write only its
// own runs: 2,000 pages over 300 KB, a label each replaced by the page's own within the memory
// bound, and 200 pages with each of some 90 labels replaced so, all replaced, the file growing
// by the pages' runs, a small stream each, as pdftotext and qpdf read it.
TEST_F(ContentBounds, ReplacesATemplateWithEachPagesOwnText) {
  const struct {
    int pages;
    const char* pattern;
    bool check;
  } kCases[] = {{2000, "Field 0", false}, {200, "Field", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.pages << " pages, " << c.pattern);
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeTemplatePages + std::string(kWritePdfPython)) +
             " template.pdf " + std::to_string(c.pages) + " " + std::to_string(300L << 10));
    const std::string input = dir_.Read("template.pdf");
    const long labels =
        std::stol(dir_.Run("qpdf --stream-data=uncompress template.pdf - | grep -a -c '(" +
                           std::string(c.pattern) + "'"));
    ASSERT_GT(labels, 0);
    const ChildRun run = InChild([&] {
      Component edit(kPdfEdit);
      edit.Config("EnforcePDFA=false");
      edit.on_event = [](int event, void** argv, int*) {
        if (event != VM_EDIT_EVENT_REPLACE_TEXT) return 0;
        // The page and the occurrence: no two labels read alike, which pdftotext would take for
        // one drawn twice.
        const std::string own = "Sheet " + std::to_string(VELLUMARK_AS_INT(argv[0]) + 1) + "-" +
                                std::to_string(VELLUMARK_AS_INT(argv[1]));
        Vellumark_EvtStr(argv[4], 2, own.c_str(), 0);
        return 0;
      };
      edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("template.pdf"));
      if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
      if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {c.pattern, "Sheet"}) != 0) return 2;
      if (reinterpret_cast<intptr_t>(edit.result) != c.pages * labels || !edit.error().empty())
        return 3;
      edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
      edit.Set(VM_EDIT_OVERWRITE, 1);
      return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 4;
    });
    ASSERT_EQ(run.code, 0);
    RecordProperty("cpu_" + std::to_string(c.pages), std::to_string(run.cpu_seconds));
    RecordProperty("peak_" + std::to_string(c.pages), std::to_string(run.peak_mb));
    // Each run written is an object of the document as it is saved, a kilobyte or so of
    // memory: the bound holds what a label a page costs.
    if (!kSanitized && labels == 1) {
      EXPECT_LT(run.peak_mb, static_cast<long>((32 << 20) + 32 * input.size()) >> 20);
    }
    EXPECT_LT(dir_.Read("out.pdf").size(), 3 * input.size() + size_t(c.pages * labels) * 200)
        << input.size();
    // qpdf's check parses the template again for each page, minutes for 2,000.
    EXPECT_EQ(dir_.Try(c.check ? "qpdf --check out.pdf" : "qpdf --show-npages out.pdf").exit_code,
              0);
    for (const int page : {1, c.pages / 2 + 1, c.pages}) {
      const std::string number = std::to_string(page);
      // In the order of the content: the labels overlap, which a layout would interleave.
      const std::string range = " -raw -f " + number + " -l " + number + " ";
      const std::string shown = dir_.Run("pdftotext" + range + "out.pdf -");
      const std::string before = dir_.Run("pdftotext" + range + "template.pdf -");
      // Each label that the pattern names shows the page's own text, as pdftotext read the page
      // before, and the others stay.
      EXPECT_EQ(CountOf(shown, "Sheet " + number + "-"), CountOf(before, c.pattern))
          << shown.substr(0, 200);
      EXPECT_EQ(CountOf(shown, "Sheet "), CountOf(before, c.pattern));
      EXPECT_EQ(CountOf(shown, "Field ") + CountOf(shown, "Sheet "), CountOf(before, "Field "));
      EXPECT_NE(shown.find("ACME page " + number + "\n"), std::string::npos);
    }
  }
}

/// Writes `name`: five pages over a stream (object 6) that shows the string (A) in whatever font
/// is in force when it starts, and that a stream before it selects: /F1 (object 7) or /F2
/// (object 9). /F1 is Helvetica (object 3) or a Helvetica whose ToUnicode reads A as Z (object
/// 4); a stream after the first page's shows (B) in the font that the shared one leaves.
constexpr char kMakeFontedPages[] = R"(
import sys
name = sys.argv[1]
cmap = (b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Z def '
        b'1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <41> <005A> endbfchar '
        b'endcmap CMapName currentdict /CMap defineresource pop end end')
def stream(data):
    return b'<< /Length %d >>\nstream\n' % len(data) + data + b'\nendstream'
def page(fonts, contents):
    return (b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << %s >> >> '
            b'/Contents [%s] >>' % (fonts, contents))
plain, zed, both = b'/F1 3 0 R', b'/F1 4 0 R', b'/F1 3 0 R /F2 4 0 R'
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [11 0 R 12 0 R 13 0 R 14 0 R 15 0 R] /Count 5 >>',
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding '
           b'/ToUnicode 5 0 R >>',
           stream(cmap), stream(b'BT 72 700 Td (A) Tj ET'), stream(b'BT /F1 12 Tf ET'),
           stream(b'BT 72 600 Td (B) Tj ET'), stream(b'BT /F2 12 Tf ET'), b'null',
           page(plain, b'7 0 R 6 0 R 8 0 R'), page(zed, b'7 0 R 6 0 R'), page(plain, b'7 0 R 6 0 R'),
           page(both, b'7 0 R 6 0 R'), page(both, b'9 0 R 6 0 R')]
)";

// A stream that pages share reads as each page's fonts and the font state it starts in make it:
// under a ToUnicode that reads A as Z, or after a stream that selects another font, a page reads
// it again, and a page that shows it as another did uses that reading. A replacement rewrites it
// for the pages that show the pattern, each under its fonts, and leaves it to the others, as
// pdftotext reads every page before and after.
TEST_F(ContentBounds, ReadsASharedStreamUnderEachPagesFonts) {
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeFontedPages + std::string(kWritePdfPython)) +
           " fonted.pdf");
  const auto shown = [&](const std::string& name) {
    std::string pages;
    for (int page = 1; page <= 5; ++page) {
      const std::string number = std::to_string(page);
      std::string text = dir_.Run("pdftotext -f " + number + " -l " + number + " " + name + " -");
      std::erase_if(text, [](char c) { return c == '\n' || c == '\f' || c == ' '; });
      pages += text + "|";
    }
    return pages;
  };
  ASSERT_EQ(shown("fonted.pdf"), "AB|Z|A|A|Z|");
  Component edit(kPdfEdit);
  edit.Config("EnforcePDFA=false");
  Open(edit, VM_EDIT_INPUT_FILE, VM_EDIT_DO_OPEN, "fonted.pdf");
  ASSERT_DONE(edit, VM_EDIT_DO_GET_DOCUMENT_TEXT);
  EXPECT_STREQ(static_cast<const char*>(edit.result), "ABZAAZ");
  ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"A", "Q"});
  EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), 3);
  ASSERT_DONE(edit, VM_EDIT_DO_GET_DOCUMENT_TEXT);
  EXPECT_STREQ(static_cast<const char*>(edit.result), "QBZQQZ");
  SaveTo(edit, VM_EDIT_OUTPUT_FILE, VM_EDIT_OVERWRITE, VM_EDIT_DO_CLOSE, "out.pdf", 0);
  EXPECT_EQ(dir_.Try("qpdf --check out.pdf").exit_code, 0);
  EXPECT_EQ(shown("out.pdf"), "QB|Z|Q|Q|Z|");
}

/// Writes `name`: `pages` pages whose Contents is one and the same stream, a line of text and
/// `size` bytes of white space that deflate some twentyfold, below the growth that a copied
/// stream may have of its own; each page names a Helvetica with a space of its own width.
constexpr char kMakeSharedNoise[] = R"(
import random, sys, zlib
name, pages, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rand = random.Random(7)
content = b'BT /F1 12 Tf 72 700 Td (Shared page) Tj ET\n' + bytes(
    10 if rand.random() < 0.05 else 32 for _ in range(size))
data = zlib.compress(content, 9)
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [%s] /Count %d >>' % (
               b' '.join(b'%d 0 R' % (5 + 2 * i) for i in range(pages)), pages),
           b'null',
           b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(data) + data + b'\nendstream']
for i in range(pages):
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                   b'/Resources << /Font << /F1 %d 0 R >> >> /Contents 4 0 R >>' % (6 + 2 * i))
    objects.append(b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding '
                   b'/WinAnsiEncoding /FirstChar 32 /LastChar 32 /Widths [%d] >>' % (100 + i))
)";

// A stream that pages share and that is kept costs each page that names a font of another value
// half of it, for parsing it: 1,000 pages over one of 16 MB, in a file of some 130 KB, read and
// replace a dozen pages or so in a call, as many as twice the allowance parses, and skip the rest
// naming it, in a few seconds at most. The next call reads a page again.
TEST_F(ContentBounds, BoundsTheReadingOfAKeptStreamThatPagesShare) {
  constexpr int kPages = 1000;
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeSharedPages + std::string(kWritePdfPython)) +
           " kept.pdf " + std::to_string(kPages) + " " + std::to_string(16L << 20) + " 0");
  const std::string input = dir_.Read("kept.pdf");
  Component edit(kPdfEdit);
  edit.Config("EnforcePDFA=false");
  Open(edit, VM_EDIT_INPUT_FILE, VM_EDIT_DO_OPEN, "kept.pdf");
  // Two readings whole, the first on the pool of first readings, the second on the allowance
  // and kept, and half of it for each page after them.
  const size_t allowance = 2 * ((32u << 20) + 32 * input.size());
  const size_t stream = (16u << 20) + 43;
  const long most = 2 + static_cast<long>((allowance - stream) / (stream / 2)) + 1;
  const auto expect_some = [&](long read, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_GT(read, 2);
    EXPECT_LE(read, most);
    EXPECT_EQ(edit.error().rfind("Skipped pages " + std::to_string(read + 1) + ", ", 0), 0u)
        << edit.error().substr(0, 100);
    EXPECT_TRUE(edit.error().ends_with(kCallAllowance)) << edit.error();
  };
  double cpu = CpuSeconds();
  ASSERT_DONE(edit, VM_EDIT_DO_GET_DOCUMENT_TEXT);
  const std::string text = static_cast<const char*>(edit.result);
  const long read = static_cast<long>(text.size() / std::string("Shared page").size());
  expect_some(read, "text");
  EXPECT_LT(CpuSeconds() - cpu, 3 * kSanitizerSlowdown);
  cpu = CpuSeconds();
  EXPECT_EQ(edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"Shared", "Single"}), 804);
  expect_some(reinterpret_cast<intptr_t>(edit.result), "replace");
  EXPECT_LT(CpuSeconds() - cpu, 5 * kSanitizerSlowdown);
  ASSERT_DONE(edit, VM_EDIT_DO_GET_PAGE_TEXT, {kPages - 1});
  EXPECT_STREQ(static_cast<const char*>(edit.result), "Shared page");
}

// A stream that a page copy brought may decode some times its stored size in any document, but
// that room is the stream's, once in a call, not each page's that shares it: 1,000 pages copied
// with their content by reference and fonts of other values, over one 4 MB stream (of some 270 KB
// stored), cost a new
// document's call its allowance, and the rest are skipped naming it, for reading and for
// replacing alike. The next call reads a page again, and the document saved is sound.
TEST_F(ContentBounds, ChargesACopiedStreamOnceForThePagesThatShareIt) {
  constexpr int kPages = 1000;
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeSharedNoise + std::string(kWritePdfPython)) +
           " noise.pdf " + std::to_string(kPages) + " " + std::to_string(4L << 20));
  const std::string input = dir_.Read("noise.pdf");
  EXPECT_LT(input.size(), 640u << 10);
  Component source(kPdfEdit), target(kPdfEdit);
  for (Component* edit : {&source, &target}) edit->Config("EnforcePDFA=false");
  // The copies share their content stream, as they do in the source, each under a copy of its
  // resources.
  target.Config("PageCopyByRefElements=Contents");
  Open(source, VM_EDIT_INPUT_FILE, VM_EDIT_DO_OPEN, "noise.pdf");
  ASSERT_DONE(target, VM_EDIT_DO_CREATE_NEW);
  for (int i = 0; i < kPages; ++i) {
    ASSERT_DONE(source, VM_EDIT_DO_SELECT_PAGE, {i});
    int64_t page = 0;
    source.api.get(source.handle, VM_EDIT_SELECTED_PAGE_HANDLE, 0, nullptr, &page);
    ASSERT_EQ(target.api.set(target.handle, VM_EDIT_NEW_PAGE_HANDLE, 0, &page, 0), 0);
    ASSERT_DONE(target, VM_EDIT_DO_APPEND_PAGE);
  }
  const auto read_some = [&](const char* what) {
    SCOPED_TRACE(what);
    const std::string& error = target.error();
    EXPECT_EQ(error.rfind("Skipped pages ", 0), 0u) << error;
    EXPECT_TRUE(error.ends_with(kCallAllowance)) << error;
    // The blank page of the new document comes first and is read, and so are a few copies.
    const size_t skipped = static_cast<size_t>(std::count(error.begin(), error.end(), ','));
    EXPECT_GT(skipped, kPages - 100u) << error.substr(0, 200);
    EXPECT_LT(skipped, kPages - 1u) << error.substr(0, 200);
  };
  ASSERT_DONE(target, VM_EDIT_DO_GET_DOCUMENT_TEXT);
  const std::string text = static_cast<const char*>(target.result);
  EXPECT_EQ(text.find("Shared page"), 0u) << text.substr(0, 100);
  read_some("text");
  EXPECT_EQ(target.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"Shared", "Single"}), 804);
  const auto replaced = reinterpret_cast<intptr_t>(target.result);
  EXPECT_GT(replaced, 0);
  EXPECT_LT(replaced, kPages - 1);
  read_some("replace");
  // Another call has the room again: the last page is read whole.
  ASSERT_DONE(target, VM_EDIT_DO_GET_PAGE_TEXT, {kPages});
  EXPECT_STREQ(static_cast<const char*>(target.result), "Shared page");
  SaveTo(target, VM_EDIT_OUTPUT_FILE, VM_EDIT_OVERWRITE, VM_EDIT_DO_CLOSE, "copied.pdf", 0);
  EXPECT_EQ(dir_.Run("qpdf --show-npages copied.pdf"), std::to_string(kPages + 1) + "\n");
  EXPECT_EQ(dir_.Run("pdftotext -f 2 -l 2 copied.pdf -"), "Single page\n\n\f");
  EXPECT_EQ(dir_.Read("noise.pdf"), input);
}

/// Writes `name`: one page whose content is a line of text, `size` bytes of white space that
/// deflate some twentyfold, and another line.
constexpr char kMakeNoisyPage[] = R"(
import random, sys, zlib
name, size = sys.argv[1], int(sys.argv[2])
rand = random.Random(7)
block = bytes(10 if rand.random() < 0.05 else 32 for _ in range(1 << 20))
c = zlib.compressobj(6)
parts = [c.compress(b'BT /F1 12 Tf 72 720 Td (Start of the drawing) Tj ET\n')]
parts += [c.compress(block) for _ in range(size >> 20)]
parts += [c.compress(b'BT /F1 12 Tf 72 60 Td (End of the drawing) Tj ET\n'), c.flush()]
data = b''.join(parts)
objects = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
           b'/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
           b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(data) + data + b'\nendstream',
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>']
)";

// A page copied into a new document may be read through as far as its stream's own room, 32
// times its stored size, where that is more than the new document's read bound: a drawing of 72
// MB stored in some 3.5 MB, past the 64 MB of a blank document, is read, added to and saved there.
TEST_F(ContentBounds, ReadsALargeCopiedPageWithinItsStreamsOwnRoom) {
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeNoisyPage + std::string(kWritePdfPython)) +
           " drawing.pdf " + std::to_string(72L << 20));
  const size_t stored = dir_.Read("drawing.pdf").size();
  ASSERT_GT(stored * 32, 80u << 20);
  ASSERT_LT(stored * 16, 72u << 20);
  Component source(kPdfEdit), target(kPdfEdit);
  for (Component* edit : {&source, &target}) edit->Config("EnforcePDFA=false");
  Open(source, VM_EDIT_INPUT_FILE, VM_EDIT_DO_OPEN, "drawing.pdf");
  ASSERT_DONE(source, VM_EDIT_DO_GET_PAGE_TEXT, {0});
  const std::string expected = "Start of the drawingEnd of the drawing";
  EXPECT_EQ(static_cast<const char*>(source.result), expected);
  ASSERT_DONE(target, VM_EDIT_DO_CREATE_NEW);
  ASSERT_DONE(source, VM_EDIT_DO_SELECT_PAGE, {0});
  int64_t page = 0;
  source.api.get(source.handle, VM_EDIT_SELECTED_PAGE_HANDLE, 0, nullptr, &page);
  ASSERT_EQ(target.api.set(target.handle, VM_EDIT_NEW_PAGE_HANDLE, 0, &page, 0), 0);
  ASSERT_DONE(target, VM_EDIT_DO_APPEND_PAGE);
  ASSERT_DONE(target, VM_EDIT_DO_GET_PAGE_TEXT, {1});
  EXPECT_EQ(static_cast<const char*>(target.result), expected);
  ASSERT_DONE(target, VM_EDIT_DO_SET_POSITION, {1, "100", "400"});
  ASSERT_DONE(target, VM_EDIT_DO_ADD_TEXT_BLOCK, {"Added"});
  SaveTo(target, VM_EDIT_OUTPUT_FILE, VM_EDIT_OVERWRITE, VM_EDIT_DO_CLOSE, "copy.pdf", 0);
  EXPECT_EQ(dir_.Run("pdftotext -f 2 -l 2 -raw copy.pdf - | tr -d '\\n\\f'"),
            "Start of the drawingEnd of the drawingAdded");
}

/// Writes `name`: `pages` pages, each with a content stream of its own, deflated: "Page n" and
/// fifty lines of text that differ from page to page, some 3 KB.
constexpr char kMakeManyPages[] = R"(
import sys, zlib
name, pages = sys.argv[1], int(sys.argv[2])
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [%s] /Count %d >>' % (
               b' '.join(b'%d 0 R' % (4 + 2 * i) for i in range(pages)), pages),
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>']
for i in range(pages):
    content = b'BT /F1 12 Tf 72 740 Td (Page %d) Tj ET\n' % (i + 1) + b''.join(
        b'BT /F1 9 Tf 72 %d Td (Line %d of page %d: item %d costs %d.%02d) Tj ET\n'
        % (720 - 12 * k, k, i + 1, (i * 37 + k * 11) % 997, i * k % 1000, k) for k in range(50))
    data = zlib.compress(content, 9)
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                   b'/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>' % (5 + 2 * i))
    objects.append(b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(data) + data +
                   b'\nendstream')
)";

// The legitimate twin of the call's allowance and of the page count: a document of 10,000 pages,
// each with text of its own (37 MB from some 8 MB), is read, replaced, converted and saved
// whole, every page of it, in one call each; so too with its page objects in object streams, as
// qpdf writes them, which a conversion reads through.
TEST_F(ContentBounds, ReadsEveryPageOfALegitimateDocumentOfManyPages) {
  // The sanitizers' build, some five times slower here, checks the same paths over fewer pages.
  constexpr int kPages = kSanitized ? 2'000 : 10'000;
  const std::string last = std::to_string(kPages);
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeManyPages + std::string(kWritePdfPython)) +
           " many.pdf " + std::to_string(kPages));
  dir_.Run("qpdf --object-streams=generate many.pdf packed.pdf");
  for (const char* input : {"many.pdf", "packed.pdf"}) {
    SCOPED_TRACE(input);
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    Open(edit, VM_EDIT_INPUT_FILE, VM_EDIT_DO_OPEN, input);
    ASSERT_DONE(edit, VM_EDIT_DO_GET_DOCUMENT_TEXT);
    const std::string text = static_cast<const char*>(edit.result);
    EXPECT_EQ(edit.error(), "");
    size_t pages = 0;
    for (size_t at = 0; (at = text.find("Page ", at)) != std::string::npos; ++at) ++pages;
    EXPECT_EQ(pages, size_t{kPages});
    EXPECT_NE(text.find("Line 49 of page " + last + ":"), std::string::npos);
    ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"Page", "Sheet"});
    EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), kPages) << edit.error();
    ASSERT_DONE(edit, VM_EDIT_DO_CONVERT, {"UncompressedPDF"});
    SaveTo(edit, VM_EDIT_OUTPUT_FILE, VM_EDIT_OVERWRITE, VM_EDIT_DO_CLOSE, "out.pdf", 0);
    EXPECT_EQ(dir_.Run("qpdf --show-npages out.pdf"), last + "\n");
    EXPECT_EQ(dir_.Run("pdftotext -f " + last + " -l " + last + " out.pdf - | head -1"),
              "Sheet " + last + "\n");
  }
}

/// Writes `name`: `pages` pages, each of its own content stream: a line of text, a drawing of one
/// line of the page's own repeated to `size` bytes (some 400-fold in deflate), and a last line.
constexpr char kMakeDrawings[] = R"(
import random, sys, zlib
name, pages, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [%s] /Count %d >>' % (
               b' '.join(b'%d 0 R' % (4 + 2 * i) for i in range(pages)), pages),
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>']
for i in range(1, pages + 1):
    rand = random.Random(i)
    unit = b'0.5 w %d %d m %d %d l S\n' % tuple(rand.randrange(600) for _ in range(4))
    c = zlib.compressobj(9)
    parts = [c.compress(b'BT /F1 12 Tf 72 720 Td (Start of page %d) Tj ET\n' % i)]
    chunk = unit * ((1 << 20) // len(unit))
    n = 0
    while n < size:
        parts.append(c.compress(chunk)); n += len(chunk)
    parts.append(c.compress(b'BT /F1 12 Tf 72 60 Td (End of page %d) Tj ET\n' % i))
    parts.append(c.flush())
    data = b''.join(parts)
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                   b'/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>' % (5 + 2 * (i - 1)))
    objects.append(b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(data) + data +
                   b'\nendstream')
)";

// Pages that each legitimately inflate some 400-fold, each of its own stream: ten drawings of
// 12 MB in a file of some 300 KB, more together than the call's allowance for readings again,
// read and replace whole in one call, each stream's first reading drawing on the bound of what a
// conversion may write, as pdftotext then reads the last page. What the call rewrote is held
// until the save within the document's memory bound (32 MB and 32 times its size), deflated, as
// the 120 MB of drawing would not be.
TEST_F(ContentBounds, ReadsAndReplacesEveryPageOfLargeDistinctDrawings) {
  constexpr int kPages = 10;
  constexpr long kSize = 12L << 20;
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeDrawings + std::string(kWritePdfPython)) +
           " drawings.pdf " + std::to_string(kPages) + " " + std::to_string(kSize));
  const std::string input = dir_.Read("drawings.pdf");
  EXPECT_LT(input.size() * 350, size_t{kPages} * kSize);
  ASSERT_GT(size_t{kPages} * kSize, 2 * ((32u << 20) + 32 * input.size()));
  const ChildRun run = InChild([&] {
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("drawings.pdf"));
    if (const int code = edit.Do(VM_EDIT_DO_OPEN); code != 0) return 1;
    if (edit.Do(VM_EDIT_DO_GET_DOCUMENT_TEXT) != 0 || !edit.error().empty()) return 2;
    std::string expected;
    for (int i = 1; i <= kPages; ++i)
      expected += "Start of page " + std::to_string(i) + "End of page " + std::to_string(i);
    if (static_cast<const char*>(edit.result) != expected) return 3;
    if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"End", "Foot"}) != 0) return 4;
    if (reinterpret_cast<intptr_t>(edit.result) != kPages || !edit.error().empty()) return 5;
    edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
    edit.Set(VM_EDIT_OVERWRITE, 1);
    return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 6;
  });
  EXPECT_EQ(run.code, 0);
  RecordProperty("cpu_seconds", std::to_string(run.cpu_seconds));
  RecordProperty("peak_mb", std::to_string(run.peak_mb));
  // Some 6 s here: the cost of 120 MB of drawing, twice. The sanitizers' slowdown of parsing
  // operators is some tenfold, past the factor that the other checks allow, so they go unmeasured.
  if (!kUnderSanitizer) {
    EXPECT_LT(run.cpu_seconds, 20);
  }
  if (!kSanitized) {
    EXPECT_LT(run.peak_mb, static_cast<long>((32 << 20) + 32 * input.size()) >> 20);
  }
  const std::string last = std::to_string(kPages);
  const std::string text = dir_.Run("pdftotext -f " + last + " -l " + last + " out.pdf -");
  EXPECT_NE(text.find("Start of page " + last + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Foot of page " + last + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("End of page"), std::string::npos) << text;
  EXPECT_EQ(dir_.Read("drawings.pdf"), input);
}

/// Writes `name`: one page of `runs` text objects, each showing "ACME" and its number in
/// Helvetica.
constexpr char kMakeRuns[] = R"(
import sys, zlib
name, runs = sys.argv[1], int(sys.argv[2])
content = b''.join(b'BT /F1 12 Tf 10 10 Td (ACME %d) Tj ET\n' % i for i in range(runs))
data = zlib.compress(content, 9)
objects = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
           b'/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
           b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(data) + data + b'\nendstream',
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>']
)";

// A substitute that the page's font cannot show has the page parsed into its items, whose runs
// are then rewritten in one pass over them and the edits together: 150,000 occurrences, one a
// run, cost the call well under a second (each run looked over every edit before, some 20 s).
TEST_F(ContentBounds, RewritesTheRunsOfAPageInOnePassOverItsEdits) {
  constexpr int kRuns = 150'000;
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeRuns + std::string(kWritePdfPython)) + " runs.pdf " +
           std::to_string(kRuns));
  const ChildRun run = InChild([&] {
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("runs.pdf"));
    if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
    // Omega is no character of WinAnsiEncoding (ISO 32000-1, annex D).
    if (edit.Do(VM_EDIT_DO_REPLACE_PAGE_TEXT, {0, "ACME", "\xCE\xA9mega"}) != 0) return 2;
    if (reinterpret_cast<intptr_t>(edit.result) != kRuns) return 3;
    if (edit.Do(VM_EDIT_DO_GET_PAGE_TEXT, {0}) != 0) return 4;
    const std::string_view page = static_cast<const char*>(edit.result);
    return page.starts_with("\xCE\xA9mega 0\xCE\xA9mega 1") &&
                   page.find("ACME") == std::string_view::npos
               ? 0
               : 5;
  });
  EXPECT_EQ(run.code, 0);
  RecordProperty("cpu_seconds", std::to_string(run.cpu_seconds));
  if (!kUnderSanitizer) {
    EXPECT_LT(run.cpu_seconds, 5);
  }
}

// A chain of 999 filters whose stages give back their input is bounded by its work, all its
// stages' bytes together: over 16 MB it ends with 804 naming the call's allowance, over 4 KB it is
// read as qpdf reads it.
TEST_F(ContentBounds, BoundsTheWorkOfAChainOfFilters) {
  for (const long size : {16L << 20, 4L << 10}) {
    SCOPED_TRACE(size);
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeChain + std::string(kWritePdfPython)) +
             " chain.pdf 999 " + std::to_string(size));
    Component edit(kPdfEdit);
    Open(edit, VM_EDIT_INPUT_FILE, VM_EDIT_DO_OPEN, "chain.pdf");
    const double cpu = CpuSeconds();
    const int code = edit.Do(VM_EDIT_DO_GET_PAGE_TEXT, {0});
    if (size > (1L << 20)) {
      EXPECT_EQ(code, 804);
      EXPECT_LT(CpuSeconds() - cpu, 2 * kSanitizerSlowdown);
      RecordProperty("cpu", std::to_string(CpuSeconds() - cpu));
      EXPECT_TRUE(edit.error().ends_with(kCallAllowance)) << edit.error();
      continue;
    }
    EXPECT_EQ(code, 0) << edit.error();
    EXPECT_EQ(dir_.Run("qpdf --show-object=4 --filtered-stream-data chain.pdf | wc -c"),
              std::to_string(size) + "\n");
    // The bytes are no operators, so reading them finds no text, and replacing none changes
    // nothing.
    ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_PAGE_TEXT, {0, "a", "b"});
    EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), 0);
  }
}

/// Writes `name`: `pages` pages, each of its own content stream of some `size` bytes of text
/// operators, deflated: for "bomb", "(ACME) Tj" a thousand times in each text object, at a size of
/// 1; for "words", lines of ten words of a small vocabulary, ACME among them, as a long contract
/// would show. `name`.txt holds the text of each page, a line a page.
constexpr char kMakeTextPages[] = R"(
import random, sys, zlib
name, pages, size, kind = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
words = (b'ACME shall pay the party of the first part within thirty days of notice under this '
         b'agreement and its terms for goods delivered').split()
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [%s] /Count %d >>' % (
               b' '.join(b'%d 0 R' % (4 + 2 * i) for i in range(pages)), pages),
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>']
texts = []
for i in range(pages):
    rand = random.Random(i)
    c = zlib.compressobj(9)
    parts = [c.compress(b'%% page %d\n' % i)]
    shown = []
    n = 0
    while n < size:
        if kind == 'bomb':
            line = b'BT /F1 1 Tf ' + b'(ACME) Tj\n' * 1000 + b'ET\n'
            shown.append(b'ACME' * 1000)
        else:
            line_words = b' '.join(rand.choice(words) for _ in range(10))
            line = b'BT /F1 10 Tf 72 %d Td (%s) Tj ET\n' % (rand.randrange(60, 740), line_words)
            shown.append(line_words)
        parts.append(c.compress(line))
        n += len(line)
    parts.append(c.flush())
    data = b''.join(parts)
    texts.append(b''.join(shown))
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                   b'/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>' % (5 + 2 * i))
    objects.append(b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(data) + data +
                   b'\nendstream')
open(name + '.txt', 'wb').write(b'\n'.join(texts))
)";

constexpr char kMemoryBoundText[] = "bytes that the size of the document allows.";

/// The lines of `text`.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0;;) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return lines;
    at = end + 1;
  }
}

// Distinct bombs of text operators, each page its own, in a small file, where each page alone is
// within the bound of its read. The text is the host's answer: getDocumentText gives all of it,
// reserved once, and grows the process by the answer and no more than the document's memory
// bound (32 MB and 32 times the file's size) beside it. The occurrences and edits that a
// replacement keeps of a page are held to that bound: replaceDocumentText, which would keep an
// edit for each of millions of occurrences, fails with 804 and leaves the pages as they were,
// growing the process by less than the bound (several times the bound before). CLOSE writes the
// document that pdftotext reads.
TEST_F(ContentBounds, HoldsWhatOneCallKeepsOfManyBombsToTheMemoryBound) {
  constexpr int kPages = 8;
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeTextPages + std::string(kWritePdfPython)) +
           " bombs.pdf " + std::to_string(kPages) + " " + std::to_string(16L << 20) + " bomb");
  const std::string input = dir_.Read("bombs.pdf");
  const std::vector<std::string> pages = Lines(dir_.Read("bombs.pdf.txt"));
  ASSERT_EQ(pages.size(), size_t{kPages});
  const auto bound = static_cast<int64_t>((32u << 20) + 32 * input.size());
  ASSERT_GT(static_cast<int64_t>(kPages * pages[0].size()), bound);
  Component edit(kPdfEdit);
  edit.Config("EnforcePDFA=false");
  Open(edit, VM_EDIT_INPUT_FILE, VM_EDIT_DO_OPEN, "bombs.pdf");
  {
    const PeakGrowth growth;
    ASSERT_DONE(edit, VM_EDIT_DO_GET_DOCUMENT_TEXT);
    // Before the test looks at the text.
    const int64_t grown = growth.bytes();
    const std::string_view text = static_cast<const char*>(edit.result);
    EXPECT_EQ(edit.error(), "");
    EXPECT_EQ(text.size(), kPages * pages[0].size());
    EXPECT_EQ(text.find_first_not_of("ACME"), std::string::npos);
    if (growth.measurable()) {
      RecordProperty("text_growth_bytes", std::to_string(grown));
      EXPECT_LT(grown, static_cast<int64_t>(text.size()) + bound);
    }
  }
  {
    const PeakGrowth growth;
    EXPECT_EQ(edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"ACME", "ZENITH"}), 804);
    EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), 0);
    EXPECT_EQ(edit.error().rfind("Skipped pages 1, 2, 3, ", 0), 0u) << edit.error().substr(0, 200);
    EXPECT_TRUE(edit.error().ends_with(kMemoryBoundText)) << edit.error();
    if (growth.measurable()) {
      RecordProperty("replace_growth_bytes", std::to_string(growth.bytes()));
      EXPECT_LT(growth.bytes(), bound);
    }
  }
  // The next call has the memory whole again: a page reads.
  ASSERT_DONE(edit, VM_EDIT_DO_GET_PAGE_TEXT, {kPages - 1});
  EXPECT_EQ(static_cast<const char*>(edit.result), pages.back());
  SaveTo(edit, VM_EDIT_OUTPUT_FILE, VM_EDIT_OVERWRITE, VM_EDIT_DO_CLOSE, "out.pdf", 0);
  EXPECT_EQ(dir_.Read("bombs.pdf"), input);
}

// The twin of the bombs: pages of honest text, as much of it as a long contract holds and as
// tightly as such text deflates, read whole in one call and replaced whole, each ACME that the
// generator wrote becoming ZENITH in the content that qpdf decodes from the saved file.
TEST_F(ContentBounds, ReadsAndReplacesPagesOfMuchHonestTextWhole) {
  constexpr int kPages = 4;
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeTextPages + std::string(kWritePdfPython)) +
           " words.pdf " + std::to_string(kPages) + " " + std::to_string(8L << 20) + " words");
  const std::vector<std::string> pages = Lines(dir_.Read("words.pdf.txt"));
  std::string expected;
  for (const std::string& page : pages) expected += page;
  size_t occurrences = 0;
  for (size_t at = 0; (at = expected.find("ACME", at)) != std::string::npos; at += 4) ++occurrences;
  Component edit(kPdfEdit);
  edit.Config("EnforcePDFA=false");
  Open(edit, VM_EDIT_INPUT_FILE, VM_EDIT_DO_OPEN, "words.pdf");
  ASSERT_DONE(edit, VM_EDIT_DO_GET_DOCUMENT_TEXT);
  EXPECT_EQ(edit.error(), "");
  EXPECT_TRUE(static_cast<const char*>(edit.result) == expected);
  ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"ACME", "ZENITH"});
  EXPECT_EQ(edit.error(), "");
  EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), static_cast<intptr_t>(occurrences));
  SaveTo(edit, VM_EDIT_OUTPUT_FILE, VM_EDIT_OVERWRITE, VM_EDIT_DO_CLOSE, "out.pdf", 0);
  dir_.Run("qpdf --qdf --object-streams=disable out.pdf plain.pdf");
  const std::string plain = dir_.Read("plain.pdf");
  size_t zenith = 0;
  for (size_t at = 0; (at = plain.find("ZENITH", at)) != std::string::npos; at += 6) ++zenith;
  EXPECT_EQ(zenith, occurrences);
  EXPECT_EQ(plain.find("ACME"), std::string::npos);
}

// A page whose widget lies 100,000 fields deep is refused before anything is copied; the
// target stays one that qpdf and pdftotext read. A tree as deep as the form engine reads copies.
TEST_F(ContentBounds, RefusesToCopyAFieldTreeDeeperThanTheFormReads) {
  for (const int depth : {100000, 32}) {
    SCOPED_TRACE(depth);
    dir_.Python(R"(
depth = )" + std::to_string(depth) +
                R"(
objects = [b'<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>',
        b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> '
        b'/Contents 4 0 R /Annots [%d 0 R] >>' % (5 + depth),
        b'<< /Length 41 >>\nstream\nBT /F1 12 Tf 72 600 Td (Deep fields) Tj ET\nendstream',
        b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>']
for i in range(depth):
    n = 6 + i
    d = b'<< /T (f%d)' % i
    if i > 0: d += b' /Parent %d 0 R' % (n - 1)
    if i < depth - 1: d += b' /Kids [%d 0 R]' % (n + 1)
    else: d += b' /FT /Tx /V (deep) /Subtype /Widget /Rect [72 700 272 720] /P 3 0 R'
    objects.append(d + b' >>')
name = 'deep.pdf'
)" + kWritePdfPython);
    Component source(kPdfEdit), target(kPdfEdit);
    Open(source, VM_EDIT_INPUT_FILE, VM_EDIT_DO_OPEN, "deep.pdf");
    ASSERT_DONE(target, VM_EDIT_DO_CREATE_NEW);
    ASSERT_DONE(source, VM_EDIT_DO_SELECT_PAGE, {0});
    int64_t page = 0;
    source.api.get(source.handle, VM_EDIT_SELECTED_PAGE_HANDLE, 0, nullptr, &page);
    ASSERT_EQ(target.api.set(target.handle, VM_EDIT_NEW_PAGE_HANDLE, 0, &page, 0), 0);
    const int code = target.Do(VM_EDIT_DO_APPEND_PAGE);
    const std::string error = target.error();
    SaveTo(target, VM_EDIT_OUTPUT_FILE, VM_EDIT_OVERWRITE, VM_EDIT_DO_CLOSE, "out.pdf", 0);
    EXPECT_EQ(dir_.Try("qpdf --check out.pdf").exit_code, 0);
    const CommandResult text = dir_.Try("timeout 60 pdftotext out.pdf -");
    EXPECT_EQ(text.exit_code, 0) << text.err;
    if (depth > 32) {
      EXPECT_EQ(code, 821);
      EXPECT_NE(error.find("more than 32 levels deep"), std::string::npos) << error;
      EXPECT_EQ(dir_.Run("qpdf --show-npages out.pdf"), "1\n");
    } else {
      EXPECT_EQ(code, 0) << error;
      EXPECT_NE(text.out.find("Deep fields"), std::string::npos) << text.out;
      EXPECT_EQ(dir_.Run("qpdf --show-npages out.pdf"), "2\n");
    }
  }
}

}  // namespace
}  // namespace vellumark::test
