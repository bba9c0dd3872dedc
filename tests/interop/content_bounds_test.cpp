// Page content read a window at a time, through the C interface: compression bombs end each
// reader with 804 in little memory, and legitimate pages that inflate much are read whole.

#include <algorithm>
#include <span>
#include <sstream>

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

/// The memory bound of a document of `input`: 32 MB and 32 times its size.
size_t DocumentBound(const std::string& input) { return (32u << 20) + 32 * input.size(); }

/// Records the peak of `run` as `name` in the test's report and holds it to the bound of a
/// document of `input`, where the build does not watch memory itself.
void ExpectPeakWithinDocumentBound(const ChildRun& run, const std::string& input,
                                   const std::string& name) {
  ::testing::Test::RecordProperty(name, std::to_string(run.peak_mb));
  if (!kSanitized) {
    EXPECT_LT(run.peak_mb, static_cast<long>(DocumentBound(input)) >> 20);
  }
}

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
  /// its size), under `config` (none: the defaults), then reads the new text back before the
  /// save, and judges what it saved by pdftotext and qpdf. `record` names its time. `host` says
  /// whether the process hears of each occurrence.
  void ExpectEveryTemplatePageReadAndReplaced(int pages, long size, int templates,
                                              const std::string& record,
                                              const std::string& config = "EnforcePDFA=false",
                                              bool host = true) {
    const std::string input = dir_.Read("template.pdf");
    // Page by page the template alone is more than the call's allowance.
    ASSERT_GT(size_t(pages) * size, 2 * DocumentBound(input));
    // The labels of a template, as qpdf decodes the templates.
    const long labels =
        std::stol(dir_.Run("qpdf --stream-data=uncompress --object-streams=disable template.pdf "
                           "- | grep -a -c '(Field '")) /
        templates;
    ASSERT_GT(labels, 0);
    // In a process of its own, for its peak memory; the answer says which step failed.
    const ChildRun run = InChild([&] {
      Component edit(kPdfEdit, host);
      if (!config.empty()) edit.Config(config);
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
      // The pages read what they were given before the save writes it.
      if (edit.Do(VM_EDIT_DO_GET_DOCUMENT_TEXT) != 0 || !edit.error().empty()) return 8;
      const std::string replaced = static_cast<const char*>(edit.result);
      if (CountOf(replaced, "ZENITH page ") != size_t(pages) ||
          CountOf(replaced, "Box ") != size_t(pages * labels) ||
          CountOf(replaced, "ACME") + CountOf(replaced, "Field") != 0)
        return 9;
      edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
      edit.Set(VM_EDIT_OVERWRITE, 1);
      return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 10;
    });
    ASSERT_EQ(run.code, 0);
    RecordProperty("cpu_" + record, std::to_string(run.cpu_seconds));
    ExpectPeakWithinDocumentBound(run, input, "peak_" + record);
    // The original, the pages written again with a stream of their own line each, and each
    // template once: a template copied into each page would be hundreds of times the input.
    const std::string output = dir_.Read("out.pdf");
    RecordProperty("size_" + record,
                   (testing::Message() << input.size() << " " << output.size()).GetString());
    EXPECT_LT(output.size(), 3 * input.size()) << input.size();
    // Each template written again once: its first label stands as often in what qpdf decodes of
    // the saved file as in the input.
    const auto first_labels = [&](const std::string& file) {
      return dir_.Run("qpdf --stream-data=uncompress --object-streams=disable " + file +
                      " - | grep -a -c -E '(^| )40 60 Td'");
    };
    EXPECT_EQ(first_labels("out.pdf"), first_labels("template.pdf"));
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
/// predictor None. Each page names a Helvetica of its own as /F1, with a ToUnicode of its own for
/// a code that the stream does not show, so that each reads the stream under a font of another
/// value.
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
               b' '.join(b'%d 0 R' % (5 + 3 * i) for i in range(pages)), pages),
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
           b'<< /Length %d /Filter /FlateDecode%s >>\nstream\n' % (len(data), parms) + data +
           b'\nendstream']
for i in range(pages):
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                   b'/Resources << /Font << /F1 %d 0 R >> >> /Contents 4 0 R >>' % (6 + 3 * i))
    objects.append(b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding '
                   b'/WinAnsiEncoding /ToUnicode %d 0 R >>' % (7 + 3 * i))
    cmap = b'1 beginbfchar <7F> <%04X> endbfchar' % (0x100 + i)
    objects.append(b'<< /Length %d >>\nstream\n' % len(cmap) + cmap + b'\nendstream')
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
# With ' or ", each label shows "next line" below it by that operator; with pair, a second
# label follows it on its line.
shape = sys.argv[5].encode() if len(sys.argv) > 5 else b''
every = max(64, size // 25 // 100)
def template(t):
    lines, total, i = [], 0, 0
    while total < size:
        y = 60 + (i * 7) % 680
        if i % every == 0:
            label = b'Field %d' % i + (b' of form %d' % t if templates > 1 else b'')
            line = b'BT /F1 8 Tf %d %d Td (%s) Tj ET\n' % (40 + (i * 13) % 400, y, label)
            if shape == b'pair':
                line = line.replace(b'Tj ET', b'Tj 90 0 Td (%s b) Tj ET' % label)
            elif shape:
                spacing = b'1 0.5 ' if shape == b'"' else b''
                line = line.replace(b'Tj ET', b'Tj 9 TL %s(next line) %s ET' % (spacing, shape))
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
/// cut between them; "subset", a subset of Helvetica (or of the font that a fifth argument names)
/// whose ToUnicode lacks the letters that the replacements write (B, H, I, N, T, Z, o, x), which
/// need a font that the document lacks; "quote", that subset showing every line by ' (T* and the
/// string, ISO 32000-1, 9.4.3); "gs", that subset set by an ExtGState's Font entry (8.4.5).
constexpr char kMakeShapedPages[] = R"(
import sys, zlib
name, pages, size, shape = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
base = sys.argv[5].encode() if len(sys.argv) > 5 else b'Helvetica'
every = max(64, size // 25 // 100)
select = b'/GS1 gs' if shape == 'gs' else b'/F1 8 Tf'
show = b"9 TL (Field %d) '" if shape == 'quote' else b'(Field %d) Tj'
lines, total, i = [], 0, 0
while total < size:
    y = 60 + (i * 7) % 680
    if i % every == 0:
        line = b'BT %s %d %d Td %s ET\n' % (select, 40 + (i * 13) % 400, y, show % i)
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
if shape in ('quote', 'gs'):
    own = b'BT %s 72 760 Td %s ET' % (select.replace(b' 8 ', b' 12 '), show.replace(
        b'Field', b'ACME page'))
shared = [body]
if shape == 'text':
    shared = [body + b'BT /F1 12 Tf 72 760 Td']
    own = b'(ACME page %d) Tj ET'
elif shape == 'marked':
    shared = [b'/Artifact << /Type /Pagination >> BDC', body, b'EMC']
elif shape == 'cut':
    cut = body.index(b'(Field ', len(body) // 2) + len(b'(Field 1')
    shared = [body[:cut], body[cut:]]
per_page = {'own': 3, 'widths': 3, 'ownsubset': 4}.get(shape, 2)
if shape == 'ownsubset':
    own = b'BT /F2 12 Tf 72 760 Td (ACME page %d) Tj ET'
first = 4 + len(shared)
subset = shape in ('subset', 'quote', 'gs')
if subset:
    font = (b'<< /Type /Font /Subtype /Type1 /BaseFont /KQWXYZ+%s /Encoding '
            b'/WinAnsiEncoding /ToUnicode %d 0 R >>' % (base, first + per_page * pages))
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [%s] /Count %d >>' % (
               b' '.join(b'%d 0 R' % (first + per_page * i) for i in range(pages)), pages), font]
objects += [stream(data) for data in shared]
contents = b' '.join(b'%d 0 R' % (4 + k) for k in range(len(shared)))
for i in range(pages):
    at = first + per_page * i
    fonts = {'own': b'%d 0 R' % (at + 2), 'widths': b'%d 0 R' % (at + 2),
             'ownsubset': b'3 0 R /F2 %d 0 R' % (at + 2), 'direct': font}.get(shape, b'3 0 R')
    states = b''
    if shape == 'gs':
        states = b'/ExtGState << /GS1 << /Type /ExtGState /Font [3 0 R 8] >> >> '
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                   b'/Resources << %s/Font << /F1 %s >> >> /Contents [%s %d 0 R] >>' % (
                       states, fonts, contents, at + 1))
    data = own % (i + 1)
    objects.append(b'<< /Length %d >>\nstream\n' % len(data) + data + b'\nendstream')
    if shape == 'own':
        objects.append(font)
    elif shape == 'ownsubset':
        # A subset of its own, as a merge of one-page letters gives each page: its own tag, and
        # a ToUnicode map of its own, which maps one more code than the letters it shows.
        tag = bytes(65 + (i // 26 ** k) % 26 for k in range(6))
        objects.append(b'<< /Type /Font /Subtype /Type1 /BaseFont /%s+Helvetica /Encoding '
                       b'/WinAnsiEncoding /ToUnicode %d 0 R >>' % (tag, at + 3))
        mine = cmap.replace(b'%d beginbfchar' % len(shown),
                            b'%d beginbfchar <FF> <%04X>' % (len(shown) + 1, 0x4E00 + i))
        objects.append(b'<< /Length %d >>\nstream\n' % len(mine) + mine + b'\nendstream')
    elif shape == 'widths':
        # Helvetica's widths, with that of the tilde, which no page shows, its own on each page.
        widths = b' '.join(b'%d' % (500 + i % 97 if c == 126 else 556) for c in range(32, 127))
        objects.append(font[:-2] + b'/FirstChar 32 /LastChar 126 /Widths [%s] >>' % widths)
if subset:
    objects.append(b'<< /Length %d >>\nstream\n' % len(cmap) + cmap + b'\nendstream')
)";

// A reading is shared by value: by the stream, the fonts as its text depends on them and the
// state it starts in, whatever objects the pages name. Pages with Helvetica objects of their own
// (equal, or differing in widths, on which no text depends), or written in their resources, over
// one template; a template that ends inside the text object
// that each page's own stream closes, or inside marked content opened and closed by streams
// around it; a template cut in two inside a label's string; a subset font that lacks the letters
// of the replacements, whose runs select a new font, shown by Tj or by ', or set by gs, which
// selects it again after the run; pages whose own line is in a subset font of
// their own, with a ToUnicode map of its own, beside the template's font, as a merge of one-page
// letters gives them, which no text of the template selects: 2,000 pages over 300 KB and 5,000
// over 2 MB,
// each read and replaced whole as the shared template is, the template's labels written once,
// within the memory bound; and without a host to hear of each occurrence, where the pages take
// the template's occurrences from its reading, the groups and the cut string that cross its ends
// as well.
TEST_F(ContentBounds, ReadsAndReplacesEveryPageOverATemplateOfEachShape) {
  const struct {
    const char* shape;
    int pages;
    long size;
    bool host = true;
  } kCases[] = {{"own", 2000, 300L << 10},
                {"widths", 2000, 300L << 10},
                {"direct", 2000, 300L << 10},
                {"text", 2000, 300L << 10},
                {"marked", 2000, 300L << 10},
                {"cut", 2000, 300L << 10},
                {"subset", 2000, 300L << 10},
                {"quote", 2000, 300L << 10},
                {"gs", 2000, 300L << 10},
                {"ownsubset", 2000, 300L << 10},
                {"own", 5000, 2L << 20},
                {"ownsubset", 5000, 2L << 20},
                {"text", 5000, 2L << 20},
                {"text", 2000, 300L << 10, false},
                {"marked", 2000, 300L << 10, false},
                {"cut", 2000, 300L << 10, false},
                {"subset", 2000, 300L << 10, false},
                {"ownsubset", 2000, 300L << 10, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.pages << " pages over " << c.size << ", " << c.shape
                                    << (c.host ? "" : ", no host"));
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeShapedPages + std::string(kWritePdfPython)) +
             " template.pdf " + std::to_string(c.pages) + " " + std::to_string(c.size) + " " +
             c.shape);
    ExpectEveryTemplatePageReadAndReplaced(
        c.pages, c.size, 1,
        std::string(c.shape) + "_" + std::to_string(c.pages) + (c.host ? "" : "_alone"),
        "EnforcePDFA=false", c.host);
  }
}

/// Reads qpdf's JSON of a document on stdin and prints how many fonts in it are embedded
/// TrueType subsets of `base` (a six-letter tag and a plus before the name) in a Type0 font with
/// Identity-H and a ToUnicode map, the font program's name telling the same tag.
constexpr char kCountEmbeddedSubsets[] = R"(
import json, re, sys
base = sys.argv[1]
objects = json.load(sys.stdin)['qpdf'][1]
def value(ref):
    entry = objects.get('obj:' + ref, {}) if isinstance(ref, str) else {}
    if 'stream' in entry: return entry['stream']['dict']
    return entry.get('value', ref)
found = 0
for entry in objects.values():
    font = entry.get('value')
    if not isinstance(font, dict) or font.get('/Subtype') != '/Type0': continue
    name = font.get('/BaseFont', '')
    if not re.fullmatch('/[A-Z]{6}\\+' + re.escape(base), name): continue
    descendant = value(value(font['/DescendantFonts'])[0])
    descriptor = value(descendant['/FontDescriptor'])
    if (font.get('/Encoding') == '/Identity-H' and 'stream' in objects.get(
            'obj:' + font.get('/ToUnicode', ''), {}) and descendant['/Subtype'] == '/CIDFontType2'
            and descriptor['/FontName'] == name and '/FontFile2' in descriptor):
        found += 1
print(found)
)";

// A replacement whose text a subset font's ToUnicode lacks takes a font that the save embeds:
// with the default settings, which enforce PDF/A, or for a font that has no standard name. Its
// runs are written from the kept reading as the template's are, selecting the new font by one
// name, so that pages with the same edits share one rewrite and the template is written once:
// 300 and 2,000 pages over 300 KB and 5,000 over 2 MB read, replaced and read again within the
// memory bound, as pdftotext, qpdf and pdffonts then judge the file: one embedded subset of the
// font that the new text asked for, with its ToUnicode map, for all the pages. Runs shown by ',
// and a font set by gs, take it as those shown by Tj in a font set by Tf do.
TEST_F(ContentBounds, ReplacesEveryPageOverATemplateInAFontThatTheSaveEmbeds) {
  const struct {
    int pages;
    long size;
    const char* base;
    const char* config;
    const char* shape = "subset";
  } kCases[] = {{300, 300L << 10, "Helvetica", ""},
                {2000, 300L << 10, "Helvetica", ""},
                {2000, 300L << 10, "Helvetica", "", "quote"},
                {2000, 300L << 10, "Helvetica", "", "gs"},
                {2000, 300L << 10, "DejaVuSans", "EnforcePDFA=false"},
                {5000, 2L << 20, "Helvetica", ""},
                {5000, 2L << 20, "DejaVuSans", "EnforcePDFA=false"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.pages << " pages over " << c.size << " in " << c.base << ", " << c.shape
                 << (*c.config ? ", " : ", defaults") << c.config);
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeShapedPages + std::string(kWritePdfPython)) +
             " template.pdf " + std::to_string(c.pages) + " " + std::to_string(c.size) + " " +
             c.shape + " " + c.base);
    ExpectEveryTemplatePageReadAndReplaced(
        c.pages, c.size, 1, std::string(c.base) + "_" + c.shape + "_" + std::to_string(c.pages),
        c.config);
    // No Helvetica is installed: the fallback, DejaVu Sans here, stands in for it.
    const std::string embedded = std::string(c.base) == "Helvetica" ? "DejaVuSans" : c.base;
    EXPECT_EQ(dir_.Run("qpdf --json --json-key=qpdf out.pdf | /usr/bin/python3 -c " +
                       Quote(kCountEmbeddedSubsets) + " " + embedded),
              "1\n");
    // pdffonts lists each font object once: the new one, embedded, a subset, with ToUnicode.
    const std::string fonts = dir_.Run("pdffonts out.pdf");
    ASSERT_EQ(CountOf(fonts, "CID TrueType"), 1u) << fonts;
    const size_t type = fonts.find("CID TrueType");
    const size_t line = fonts.rfind('\n', type) + 1;
    const std::string listed = fonts.substr(line, fonts.find('\n', type) - line);
    EXPECT_EQ(listed.find('+'), 6u) << listed;
    EXPECT_EQ(listed.substr(7, embedded.size() + 1), embedded + " ") << listed;
    EXPECT_NE(listed.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos)
        << listed;
    // qpdf's check parses every page's content, the template again for each: the smallest.
    if (c.pages == 300) {
      EXPECT_EQ(dir_.Try("qpdf --check out.pdf").exit_code, 0);
    }
  }
}

/// What StampEveryPage replaces after the stamps: nothing; "ACME", "Field" and "Bates" in the
/// whole document; "ACME" in each page given the page's own text by a handler (a mail merge); or
/// the three page by page.
enum class AfterStamps { kNothing, kDocument, kMerge, kPageByPage };

/// Stamps "Bates n" on every page of template.pdf (kMakeShapedPages) and then replaces as
/// `after` says, each count checked (`labels` the labels of the template), in a process of its
/// own whose peak stays within the document's memory bound, and gives the code of the step that
/// failed.
ChildRun StampEveryPage(const TempDir& dir, int pages, AfterStamps after = AfterStamps::kNothing,
                        long labels = 0) {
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
    const auto replaced = [&edit](intptr_t expected) {
      return reinterpret_cast<intptr_t>(edit.result) == expected && edit.error().empty();
    };
    const std::pair<const char*, const char*> kReplacements[] = {
        {"ACME", "ZENITH"}, {"Field", "Box"}, {"Bates", "Serial"}};
    const intptr_t kEach[] = {1, labels, 1};
    if (after == AfterStamps::kDocument) {
      for (int i = 0; i < 3; ++i) {
        const auto& [pattern, substitute] = kReplacements[i];
        if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {pattern, substitute}) != 0 ||
            !replaced(kEach[i] * pages))
          return 5 + i;
      }
    } else if (after == AfterStamps::kMerge) {
      edit.on_event = [](int event, void** argv, int*) {
        if (event != VM_EDIT_EVENT_REPLACE_TEXT) return 0;
        const std::string own = "Z" + std::to_string(VELLUMARK_AS_INT(argv[0]) + 1);
        Vellumark_EvtStr(argv[4], 2, own.c_str(), 0);
        return 0;
      };
      if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"ACME", "ZENITH"}) != 0 || !replaced(pages))
        return 5;
    } else if (after == AfterStamps::kPageByPage) {
      for (int page = 0; page < pages; ++page) {
        for (int i = 0; i < 3; ++i) {
          const auto& [pattern, substitute] = kReplacements[i];
          if (edit.Do(VM_EDIT_DO_REPLACE_PAGE_TEXT, {page, pattern, substitute}) != 0 ||
              !replaced(kEach[i]))
            return 5 + i;
        }
      }
    }
    edit.Set(VM_EDIT_OUTPUT_FILE, dir.Path("out.pdf"));
    edit.Set(VM_EDIT_OVERWRITE, 1);
    return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 4;
  });
}

// Text added on every page over a shared template (a Bates number) goes in a small stream of
// the page's own, after the streams it showed, which stay as they were: the template is read
// once for the save and written once, and the file grows by the stamps. 2,000 pages over 300 KB,
// with a Helvetica object each, or a subset font of its own that the template does not select,
// or inside marked content that streams around the template open and close, and 5,000 over 2 MB,
// each page showing its own text and its stamp: the template's depth of q and Q is read once,
// whatever fonts the pages hold. qpdf reads every
// stream of the file and checks the content of the pages that pdftotext reads.
TEST_F(ContentBounds, StampsEveryPageOverASharedTemplateInAStreamOfItsOwn) {
  const struct {
    const char* shape;
    int pages;
    long size;
    AfterStamps after = AfterStamps::kNothing;
  } kCases[] = {{"own", 2000, 300L << 10},
                {"marked", 2000, 300L << 10},
                {"ownsubset", 2000, 300L << 10},
                {"own", 5000, 2L << 20},
                {"ownsubset", 5000, 2L << 20},
                {"own", 2000, 60L << 10, AfterStamps::kDocument},
                {"own", 2000, 60L << 10, AfterStamps::kMerge},
                {"own", 2000, 60L << 10, AfterStamps::kPageByPage}};
  for (const auto& c : kCases) {
    const int after = static_cast<int>(c.after);
    SCOPED_TRACE(testing::Message()
                 << c.pages << " pages over " << c.size << ", " << c.shape << ", then " << after);
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeShapedPages + std::string(kWritePdfPython)) +
             " template.pdf " + std::to_string(c.pages) + " " + std::to_string(c.size) + " " +
             c.shape);
    const std::string input = dir_.Read("template.pdf");
    // The template written again on each page would be past what a call may decode.
    ASSERT_GT(size_t(c.pages) * c.size, 2 * DocumentBound(input));
    const long labels =
        std::stol(dir_.Run("qpdf --stream-data=uncompress --object-streams=disable template.pdf "
                           "- | grep -a -c '(Field '"));
    ASSERT_GT(labels, 0);
    const ChildRun run = StampEveryPage(dir_, c.pages, c.after, labels);
    ASSERT_EQ(run.code, 0);
    const std::string record =
        std::string(c.shape) + "_" + std::to_string(c.pages) + "_" + std::to_string(after);
    RecordProperty("cpu_stamp_" + record, std::to_string(run.cpu_seconds));
    ExpectPeakWithinDocumentBound(run, input, "peak_stamp_" + record);
    // A page's dictionary and a stream of some hundred bytes a page; a merge adds the pages'
    // own runs.
    const std::string output = dir_.Read("out.pdf");
    EXPECT_LT(output.size(), input.size() + size_t(c.pages) * 400) << input.size();
    const CommandResult streams =
        dir_.Try("qpdf --stream-data=uncompress --object-streams=disable out.pdf plain.pdf");
    ASSERT_EQ(streams.exit_code, 0) << streams.err;
    // The template is written once, its labels replaced when the document's or each page's were.
    const bool labelled = c.after == AfterStamps::kDocument || c.after == AfterStamps::kPageByPage;
    const std::string plain = dir_.Read("plain.pdf");
    EXPECT_EQ(CountOf(plain, labelled ? "(Box 0)" : "(Field 0)"), 1u);
    std::string shown_pages;
    for (const int page : {1, c.pages / 2 + 1, c.pages}) {
      const std::string number = std::to_string(page);
      const std::string range = " -f " + number + " -l " + number + " ";
      const std::string shown = dir_.Run("pdftotext" + range + "out.pdf -");
      const std::string own = c.after == AfterStamps::kNothing ? "ACME"
                              : c.after == AfterStamps::kMerge ? "Z" + number
                                                               : "ZENITH";
      EXPECT_NE(shown.find(own + " page " + number + "\n"), std::string::npos) << shown;
      const std::string stamp = "00000" + number;
      EXPECT_NE(
          shown.find((labelled ? "Serial " : "Bates ") + stamp.substr(stamp.size() - 6) + "\n"),
          std::string::npos)
          << shown.substr(0, 200);
      EXPECT_EQ(CountOf(shown, labelled ? "Box " : "Field "),
                CountOf(dir_.Run("pdftotext" + range + "template.pdf -"), "Field "));
      EXPECT_EQ(CountOf(shown, "ACME") + CountOf(shown, "Bates"), c.after == AfterStamps::kNothing
                                                                      ? 2u
                                                                  : labelled ? 0u
                                                                             : 1u);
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
// readers end the page at. A page whose text was replaced before the stamp keeps its template,
// and so does one replaced after it: only the stamp is parsed, unless an occurrence runs from
// the page's text into the stamp's. pdftotext finds each
// page's text and each stamp where it was set, and complains of nothing.
// A page whose 10 KB of content leaves 5,000,000 q open is stamped within the memory bound: the
// depth is counted, and the fonts that the q saved are held as one run, not an entry a level.
// pdftotext reads the page's text and the stamp after it.
TEST_F(ContentBounds, StampsAPageThatLeavesMillionsOfStatesOpen) {
  Make("open.pdf", "q\n", 10L << 20, "BT /F1 12 Tf 72 700 Td (Body) Tj ET\n");
  const std::string input = dir_.Read("open.pdf");
  ASSERT_LT(input.size(), 64u << 10);
  const ChildRun run = InChild([&] {
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("open.pdf"));
    if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
    if (edit.Do(VM_EDIT_DO_SET_POSITION, {0, "72", "650"}) != 0) return 2;
    if (edit.Do(VM_EDIT_DO_ADD_TEXT_BLOCK, {"Stamp"}) != 0) return 3;
    edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
    edit.Set(VM_EDIT_OVERWRITE, 1);
    return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 4;
  });
  ASSERT_EQ(run.code, 0);
  ExpectPeakWithinDocumentBound(run, input, "peak_mb");
  const std::string shown = dir_.Run("pdftotext out.pdf -");
  EXPECT_NE(shown.find("Body"), std::string::npos) << shown.substr(0, 200);
  EXPECT_NE(shown.find("Stamp"), std::string::npos) << shown.substr(0, 200);
}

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
  // The page's text runs on into its stamp ("Own 1Tmpl" and "Bates 1"): an occurrence across
  // the two is found, its text put in the run where it starts, and that page is written whole.
  ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_PAGE_TEXT, {0, "lB", "lB"});
  EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), 1);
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
    EXPECT_NE(shown.out.find(page == 1 ? ">TmplB</word>" : ">Bates</word>"), std::string::npos)
        << shown.out;
  }
  // The template that the pages share stays one stream, but in the page written whole.
  dir_.Run("qpdf --stream-data=uncompress --object-streams=disable out.pdf plain.pdf");
  EXPECT_EQ(CountOf(dir_.Read("plain.pdf"), "(Tmpl)"), 1u);
  EXPECT_EQ(CountOf(dir_.Read("plain.pdf"), "(TmplB)"), 1u);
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
// million in a file of some 100 KB) are replaced at the cost of the one stream, and 55,000 pages
// of 40,000 each answer all 2.2 billion, past what 32 bits hold. A host that handles ReplaceText
// still hears of every occurrence, and a skip it asks for holds. Each file as pdftotext and qpdf
// read it.
TEST_F(ContentBounds, ReplacesReplayedPagesAtTheCostOfTheirDistinctContent) {
  const struct {
    int pages;
    int each;
    bool handler;
  } kCases[] = {{3750, 40000, false}, {55000, 40000, false}, {20, 3000, true}};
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
      const int64_t kept = c.handler ? c.pages : 0;
      if (reinterpret_cast<intptr_t>(edit.result) != int64_t{c.pages} * c.each - kept) return 3;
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

/// Writes `name`: `pages` pages over a letterhead that they share, a stream that shows (A) `each`
/// times in lines of 500 and then (ZE), in Helvetica from the resources of the page tree; before
/// it, when `heads`, a stream of the page's own that shows (Sheet n), with an A after it on even
/// pages; after it one that shows (NITH n). So "AA" crosses into the letterhead on even pages and
/// shifts where its occurrences in it fall, and "ZENITH" crosses out of it on every page. For each
/// pattern:substitute given, a line of name.counts has the occurrences in the document, left to
/// right, none overlapping, as Python counts them, and then those left when the first of each
/// page is kept; for a document of a few million characters, name.N (N counting the patterns
/// from 0) holds its text with every occurrence replaced, and name.N.skip with the first of each
/// page kept.
constexpr char kMakeLetterheadPages[] = R"(
import sys, zlib
name, pages, each, heads = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == 'heads'
replacements = [r.split(':') for r in sys.argv[5:]]
lines = [b'(' + b'A' * min(500, each - at) + b') Tj 0 -2 Td' for at in range(0, each, 500)]
letterhead = zlib.compress(b'BT /F1 1.5 Tf 20 770 Td\n' + b'\n'.join(lines) + b'\n(ZE) Tj\nET', 9)
def stream(data, filters=b''):
    return b'<< /Length %d%s >>\nstream\n' % (len(data), filters) + data + b'\nendstream'
per_page = 3 if heads else 2
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [%s] /Count %d /MediaBox [0 0 612 792] '
           b'/Resources << /Font << /F1 3 0 R >> >> >>' % (
               b' '.join(b'%d 0 R' % (5 + per_page * i) for i in range(pages)), pages),
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
           stream(letterhead, b' /Filter /FlateDecode')]
texts = []
for n in range(1, pages + 1):
    at = 5 + per_page * (n - 1)
    head = b'Sheet %d' % n + (b'' if n % 2 else b'A')
    objects.append(b'<< /Type /Page /Parent 2 0 R /Contents [%s4 0 R %d 0 R] >>' % (
        b'%d 0 R ' % (at + 1) if heads else b'', at + per_page - 1))
    if heads:
        objects.append(stream(b'BT /F1 9 Tf 72 780 Td (%s) Tj ET' % head))
    objects.append(stream(b'BT /F1 9 Tf 72 20 Td (NITH %d) Tj ET' % n))
    texts.append((head if heads else b'').decode() + 'A' * each + 'ZE' + 'NITH %d' % n)
def kept_first(text, pattern, substitute):
    at = text.find(pattern)
    if at < 0:
        return text
    return text[:at + len(pattern)] + text[at + len(pattern):].replace(pattern, substitute)
with open(name + '.counts', 'w') as counts:
    for k, (pattern, substitute) in enumerate(replacements):
        found = sum(t.count(pattern) for t in texts)
        counts.write('%d %d\n' % (found, found - sum(1 for t in texts if pattern in t)))
        if pages * each <= 1 << 22:
            open('%s.%d' % (name, k), 'w').write(
                ''.join(t.replace(pattern, substitute) for t in texts))
            open('%s.%d.skip' % (name, k), 'w').write(
                ''.join(kept_first(t, pattern, substitute) for t in texts))
)";

// Pages over a letterhead of many occurrences beside streams of their own, with no host to hear of
// each occurrence, take the letterhead's count and rewrite from the first page that replaced it,
// and find occurrences only in their own streams and across the letterhead's ends: 3,750 pages of
// 40,000 (150 million in a file of some 800 KB) cost as much as their twin of 4,000 a page,
// within the memory bound, as pdftotext and qpdf read the file saved. Occurrences that cross into
// the letterhead, and shift where those in it fall, or out of it into the next stream, are
// replaced as a host that accepts each has them: the count, the text read after and the text of
// the file saved are Python's, and a host still hears of each occurrence in page order, its skips
// holding.
TEST_F(ContentBounds, ReplacesALetterheadOnceBesideEachPagesOwnStreams) {
  const auto make = [&](int pages, int each, bool heads, const std::string& replacements) {
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeLetterheadPages + std::string(kWritePdfPython)) +
             " sheets.pdf " + std::to_string(pages) + " " + std::to_string(each) +
             (heads ? " heads " : " none ") + replacements);
    std::vector<std::pair<long, long>> counts;
    std::istringstream lines(dir_.Read("sheets.pdf.counts"));
    for (long all = 0, kept = 0; lines >> all >> kept;) counts.emplace_back(all, kept);
    return counts;
  };
  const auto text_of = [](Component& edit) {
    return edit.Do(VM_EDIT_DO_GET_DOCUMENT_TEXT) == 0
               ? std::string(static_cast<const char*>(edit.result))
               : std::string("(failed)");
  };

  constexpr int kPages = 200;
  const std::vector<std::pair<long, long>> counts =
      make(kPages, 3000, true, "AA:B ZENITH:CRUX A:B");
  ASSERT_EQ(counts.size(), 3u);
  // The host: none, one that accepts each occurrence, one that keeps the first of each page.
  enum Host { kNoHost, kAcceptsEach, kKeepsFirst };
  const struct {
    const char* pattern;
    const char* substitute;
    int replacement;
    Host host;
  } kCases[] = {{"AA", "B", 0, kNoHost},
                {"AA", "B", 0, kAcceptsEach},
                {"AA", "B", 0, kKeepsFirst},
                {"ZENITH", "CRUX", 1, kNoHost},
                {"ZENITH", "CRUX", 1, kAcceptsEach},
                {"A", "B", 2, kNoHost},
                {"A", "B", 2, kAcceptsEach}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " to " << c.substitute << ", host " << c.host);
    const std::string oracle =
        "sheets.pdf." + std::to_string(c.replacement) + (c.host == kKeepsFirst ? ".skip" : "");
    const long expected =
        c.host == kKeepsFirst ? counts[c.replacement].second : counts[c.replacement].first;
    const std::string output = "out" + std::to_string(c.host) + ".pdf";
    const ChildRun run = InChild([&] {
      Component edit(kPdfEdit, c.host != kNoHost);
      edit.Config("EnforcePDFA=false");
      long asked = 0;
      int last_page = -1;
      bool in_order = true;
      edit.on_event = [&](int event, void** argv, int*) {
        if (event != VM_EDIT_EVENT_REPLACE_TEXT) return 0;
        const int page = VELLUMARK_AS_INT(argv[0]);
        in_order = in_order && page >= last_page && VELLUMARK_AS_INT(argv[1]) == asked;
        if (c.host == kKeepsFirst && page != last_page) argv[5] = VELLUMARK_INT(1);
        last_page = page;
        ++asked;
        return 0;
      };
      edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("sheets.pdf"));
      if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
      if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {c.pattern, c.substitute}) != 0) return 2;
      if (reinterpret_cast<intptr_t>(edit.result) != expected || !edit.error().empty()) return 3;
      if (asked != (c.host == kNoHost ? 0 : counts[c.replacement].first) || !in_order) return 4;
      if (text_of(edit) != dir_.Read(oracle)) return 5;
      edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path(output));
      edit.Set(VM_EDIT_OVERWRITE, 1);
      if (edit.Do(VM_EDIT_DO_CLOSE) != 0) return 6;
      Component saved(kPdfEdit, false);
      saved.Set(VM_EDIT_INPUT_FILE, dir_.Path(output));
      if (saved.Do(VM_EDIT_DO_OPEN) != 0) return 7;
      return text_of(saved) == dir_.Read(oracle) ? 0 : 8;
    });
    ASSERT_EQ(run.code, 0);
    EXPECT_EQ(dir_.Try("qpdf --check " + output).exit_code, 0);
    // What pdftotext reads of the file saved without a host is what it reads of the one saved
    // with a host that accepted each occurrence.
    if (c.host == kAcceptsEach) {
      EXPECT_EQ(dir_.Run("pdftotext -raw out0.pdf -"), dir_.Run("pdftotext -raw " + output + " -"));
    }
  }

  // The cost: the same pages over a letterhead of a tenth of the occurrences cost as much, where
  // a cost an occurrence would make them cost a tenth. (A tenth of the pages has a tenth of the
  // pages' own streams as well, which a sound replacement pays for too.) pdftotext reads a page
  // of 40,000 letters whole; of 75,000 it leaves some out.
  constexpr int kPagesShown = 3750;
  double cpu[2] = {};
  for (const int each : {4000, 40000}) {
    SCOPED_TRACE(testing::Message() << kPagesShown << " pages of " << each);
    const int pages = kPagesShown;
    const long expected = make(pages, each, false, "A:B").at(0).first;
    ASSERT_EQ(expected, long(pages) * each);
    const std::string input = dir_.Read("sheets.pdf");
    const ChildRun run = InChild([&] {
      Component edit(kPdfEdit, false);
      edit.Config("EnforcePDFA=false");
      edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("sheets.pdf"));
      if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
      if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"A", "B"}) != 0) return 2;
      if (reinterpret_cast<intptr_t>(edit.result) != expected || !edit.error().empty()) return 3;
      edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
      edit.Set(VM_EDIT_OVERWRITE, 1);
      return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 4;
    });
    ASSERT_EQ(run.code, 0);
    cpu[each == 4000 ? 0 : 1] = run.cpu_seconds;
    RecordProperty("cpu_letterhead_" + std::to_string(each), std::to_string(run.cpu_seconds));
    ExpectPeakWithinDocumentBound(run, input, "peak_letterhead_" + std::to_string(each));
    // The letterhead written once for the pages that show it.
    EXPECT_LT(dir_.Read("out.pdf").size(), 2 * input.size());
    EXPECT_EQ(dir_.Try("qpdf --check out.pdf").exit_code, 0);
    for (const int page : {1, pages / 2 + 1, pages}) {
      const std::string number = std::to_string(page);
      const std::string shown = dir_.Run("pdftotext -f " + number + " -l " + number + " out.pdf -");
      EXPECT_EQ(CountOf(shown, "B"), size_t(each));
      EXPECT_EQ(CountOf(shown, "A"), 0u);
      EXPECT_NE(shown.find("NITH " + number + "\n"), std::string::npos) << shown.substr(0, 100);
    }
  }
  EXPECT_LT(cpu[1], 2 * cpu[0]) << cpu[0];
}

// A handler that gives each page its own text for a shared template (a mail merge, a page
// number) has the template written once, cut where the text goes, and each page write only its
// own runs: 2,000 pages over 300 KB, a label each replaced by the page's own, also in a letter
// that Helvetica lacks, which the save embeds under PDF/A, and 200 pages with each of some 90
// labels replaced so, all within the memory bound and all replaced, the file growing by the
// pages' runs, a small stream each, as pdftotext and qpdf read it.
TEST_F(ContentBounds, ReplacesATemplateWithEachPagesOwnText) {
  const struct {
    int pages;
    const char* pattern;
    bool check;
    const char* word;
    const char* config;
  } kCases[] = {{2000, "Field 0", false, "Sheet", "EnforcePDFA=false"},
                {2000, "Field 0", false, "\xCE\xA3heet", "EnforcePDFA=true"},
                {200, "Field", true, "Sheet", "EnforcePDFA=false"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.pages << " pages, " << c.pattern << ", " << c.word);
    const std::string word = c.word;
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeTemplatePages + std::string(kWritePdfPython)) +
             " template.pdf " + std::to_string(c.pages) + " " + std::to_string(300L << 10));
    const std::string input = dir_.Read("template.pdf");
    const long labels =
        std::stol(dir_.Run("qpdf --stream-data=uncompress template.pdf - | grep -a -c '(" +
                           std::string(c.pattern) + "'"));
    ASSERT_GT(labels, 0);
    const ChildRun run = InChild([&] {
      Component edit(kPdfEdit);
      edit.Config(c.config);
      edit.on_event = [&word](int event, void** argv, int*) {
        if (event != VM_EDIT_EVENT_REPLACE_TEXT) return 0;
        // The page and the occurrence: no two labels read alike, which pdftotext would take for
        // one drawn twice.
        const std::string own = word + " " + std::to_string(VELLUMARK_AS_INT(argv[0]) + 1) + "-" +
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
    const std::string record = std::to_string(c.pages) + "_" + c.config;
    RecordProperty("cpu_" + record, std::to_string(run.cpu_seconds));
    RecordProperty("peak_" + record, std::to_string(run.peak_mb));
    // The runs that each page writes are written by the save from what the page holds, some
    // bytes each, in place of an object of the document each.
    if (!kSanitized) {
      EXPECT_LT(run.peak_mb, static_cast<long>(DocumentBound(input)) >> 20);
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
      EXPECT_EQ(CountOf(shown, word + " " + number + "-"), CountOf(before, c.pattern))
          << shown.substr(0, 200);
      EXPECT_EQ(CountOf(shown, word + " "), CountOf(before, c.pattern));
      EXPECT_EQ(CountOf(shown, "Field ") + CountOf(shown, word + " "), CountOf(before, "Field "));
      EXPECT_NE(shown.find("ACME page " + number + "\n"), std::string::npos);
    }
  }
}

// A template cut inside a label's string, the token read with the stream after it, is cut for
// per-page text as a whole stream is: 2,000 pages over 300 KB (kMakeShapedPages), each label
// that begins "Field 1" given the page's own text, every page replaced, the file growing by the
// pages' runs, as pdftotext and qpdf read the first, middle and last page.
TEST_F(ContentBounds, ReplacesATemplateCutInAStringWithEachPagesOwnText) {
  constexpr int kPages = 2000;
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeShapedPages + std::string(kWritePdfPython)) +
           " template.pdf " + std::to_string(kPages) + " " + std::to_string(300L << 10) + " cut");
  const std::string input = dir_.Read("template.pdf");
  const long labels =
      std::stol(dir_.Run("qpdf --stream-data=uncompress template.pdf - | grep -a -c '(Field 1'"));
  ASSERT_GT(labels, 1);
  const ChildRun run = InChild([&] {
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    edit.on_event = [](int event, void** argv, int*) {
      if (event != VM_EDIT_EVENT_REPLACE_TEXT) return 0;
      const std::string own = "Sheet " + std::to_string(VELLUMARK_AS_INT(argv[0]) + 1) + "-" +
                              std::to_string(VELLUMARK_AS_INT(argv[1]));
      Vellumark_EvtStr(argv[4], 2, own.c_str(), 0);
      return 0;
    };
    edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("template.pdf"));
    if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
    if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"Field 1", "Sheet"}) != 0) return 2;
    if (reinterpret_cast<intptr_t>(edit.result) != kPages * labels || !edit.error().empty())
      return 3;
    edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
    edit.Set(VM_EDIT_OVERWRITE, 1);
    return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 4;
  });
  ASSERT_EQ(run.code, 0);
  RecordProperty("cpu_cut", std::to_string(run.cpu_seconds));
  RecordProperty("peak_cut", std::to_string(run.peak_mb));
  // The template once, and each page's 21 runs, a small stream each (some ten times the input
  // here): a template a page would be some eighty times it.
  EXPECT_LT(dir_.Read("out.pdf").size(), 20 * input.size());
  for (const int page : {1, kPages / 2 + 1, kPages}) {
    const std::string number = std::to_string(page);
    const std::string shown =
        dir_.Run("pdftotext -raw -f " + number + " -l " + number + " out.pdf -");
    EXPECT_EQ(CountOf(shown, "Sheet " + number + "-"), size_t(labels)) << shown.substr(0, 200);
    EXPECT_EQ(CountOf(shown, "Field 1"), 0u);
    EXPECT_NE(shown.find("ACME page " + number), std::string::npos);
    const std::string check =
        "qpdf --empty --pages out.pdf " + number + " -- page.pdf && qpdf --check page.pdf";
    EXPECT_EQ(dir_.Try(check).exit_code, 0);
  }
}

/// Where pdftotext finds each word of a page that begins with `word` begin, as "x y" lines,
/// sorted: its layout puts words that overlap in an order of its own.
std::string PlacesOf(TempDir& dir, const std::string& file, int page, const std::string& word) {
  const std::string number = std::to_string(page);
  std::istringstream in(
      dir.Run("pdftotext -bbox -f " + number + " -l " + number + " " + file + " -"));
  std::vector<std::string> places;
  for (std::string line; std::getline(in, line);) {
    if (line.find(">" + word) == std::string::npos || !line.ends_with("</word>")) continue;
    const auto value = [&](const std::string& key) {
      const size_t at = line.find(key + "=\"") + key.size() + 2;
      return line.substr(at, line.find('"', at) - at);
    };
    places.push_back(value("xMin") + " " + value("yMin") + "\n");
  }
  std::sort(places.begin(), places.end());
  std::string joined;
  for (const std::string& place : places) joined += place;
  return joined;
}

// A merge of 2,000 letters over a 300 KB template whose names include letters past U+FFFF
// (U+1D538 and U+1F600, which the embedded fallback draws) saves every letter within the memory
// bound: pdftotext reads each name on its page, and the two drawn differ from each other and from
// a page whose name the font has, so neither is the font's missing glyph.
TEST_F(ContentBounds, MergesLettersWithNamesPastTheBasicPlane) {
  const int pages = 2000;
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeTemplatePages + std::string(kWritePdfPython)) +
           " template.pdf " + std::to_string(pages) + " " + std::to_string(300L << 10));
  const std::string input = dir_.Read("template.pdf");
  const ChildRun run = InChild([&] {
    Component edit(kPdfEdit);
    edit.on_event = [](int event, void** argv, int*) {
      if (event != VM_EDIT_EVENT_REPLACE_TEXT) return 0;
      const int page = VELLUMARK_AS_INT(argv[0]) + 1;
      const std::string name = page == 1000   ? "\xF0\x9D\x94\xB8"
                                                "da"
                               : page == 1001 ? "\xF0\x9F\x98\x80"
                                                "da"
                                              : "Ada" + std::to_string(page);
      Vellumark_EvtStr(argv[4], 2, name.c_str(), 0);
      return 0;
    };
    edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("template.pdf"));
    if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
    if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"ACME", "Name"}) != 0) return 2;
    if (reinterpret_cast<intptr_t>(edit.result) != pages || !edit.error().empty()) return 3;
    edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
    edit.Set(VM_EDIT_OVERWRITE, 1);
    return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 4;
  });
  ASSERT_EQ(run.code, 0);
  ExpectPeakWithinDocumentBound(run, input, "peak");
  EXPECT_EQ(dir_.Run("qpdf --show-npages out.pdf"), std::to_string(pages) + "\n");
  std::vector<std::string> renders;
  for (const auto& [page, name] : std::vector<std::pair<int, std::string>>{
           {999, "Ada999"}, {1000, "\xF0\x9D\x94\xB8"}, {1001, "\xF0\x9F\x98\x80"}}) {
    const std::string number = std::to_string(page);
    const std::string range = " -f " + number + " -l " + number + " ";
    // In raw order: pdftotext's layout joins a letter past U+FFFF to the word after it.
    const std::string shown = dir_.Run("pdftotext -raw" + range + "out.pdf -");
    EXPECT_NE(shown.find(name + (page == 999 ? "" : "da") + " page " + number), std::string::npos)
        << shown.substr(0, 200);
    // The name's line alone, at 72 dpi: the top 40 points of the page.
    dir_.Run("pdftoppm -gray -r 72 -x 60 -y 20 -W 120 -H 40" + range + "out.pdf line");
    renders.push_back(dir_.Read(dir_.Run("ls line*.pgm | head -1 | tr -d '\\n'")));
    dir_.Run("rm line*.pgm");
  }
  EXPECT_NE(renders[1], renders[2]);
  EXPECT_NE(renders[0], renders[1]);
}

// A label that ' or " shows on the next line is cut from a template like any other run: 2,000
// pages of 300 KB that each give their labels' next lines the page's own text read and write the
// template once, within the document's memory bound, and each page writes one small stream that
// it shows at every label, so that the file grows by its Contents entries, not by a template a
// page. pdftotext finds each line where it stood, and qpdf reads the file.
TEST_F(ContentBounds, ReplacesTheNextLinesOfATemplateWithEachPagesOwnText) {
  const struct {
    int pages;
    const char* quote;
    bool check;
  } kCases[] = {{2000, "'", false}, {200, "\"", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.pages << " pages, " << c.quote);
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeTemplatePages + std::string(kWritePdfPython)) +
             " template.pdf " + std::to_string(c.pages) + " " + std::to_string(300L << 10) + " 1 " +
             Quote(c.quote));
    const std::string input = dir_.Read("template.pdf");
    const long labels = std::stol(
        dir_.Run("qpdf --stream-data=uncompress template.pdf - | grep -a -c '(next line) " +
                 std::string(c.quote == std::string("'") ? "'\\''" : c.quote) + "'"));
    ASSERT_GT(labels, 50);
    const ChildRun run = InChild([&] {
      Component edit(kPdfEdit);
      edit.Config("EnforcePDFA=false");
      edit.on_event = [](int event, void** argv, int*) {
        if (event != VM_EDIT_EVENT_REPLACE_TEXT) return 0;
        const std::string own = "Sheet" + std::to_string(VELLUMARK_AS_INT(argv[0]) + 1);
        Vellumark_EvtStr(argv[4], 2, own.c_str(), 0);
        return 0;
      };
      edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("template.pdf"));
      if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
      if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"next", "Sheet"}) != 0) return 2;
      if (reinterpret_cast<intptr_t>(edit.result) != c.pages * labels || !edit.error().empty())
        return 3;
      edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
      edit.Set(VM_EDIT_OVERWRITE, 1);
      return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 4;
    });
    ASSERT_EQ(run.code, 0);
    RecordProperty("cpu_" + std::to_string(c.pages), std::to_string(run.cpu_seconds));
    ExpectPeakWithinDocumentBound(run, input, "peak_" + std::to_string(c.pages));
    // Some ten bytes an entry of a page's Contents, two a label; a template a page would be
    // 40 KB a page.
    const std::string output = dir_.Read("out.pdf");
    RecordProperty("output_" + std::to_string(c.pages), std::to_string(output.size()));
    EXPECT_LT(output.size(), 2 * input.size() + size_t(c.pages) * (2 * labels + 2) * 16)
        << input.size();
    EXPECT_EQ(dir_.Try(c.check ? "qpdf --check out.pdf" : "qpdf --show-npages out.pdf").exit_code,
              0);
    for (const int page : {1, c.pages / 2 + 1, c.pages}) {
      const std::string number = std::to_string(page);
      const std::string range = " -raw -f " + number + " -l " + number + " ";
      const std::string shown = dir_.Run("pdftotext" + range + "out.pdf -");
      EXPECT_EQ(CountOf(shown, "Sheet" + number + " line\n"), size_t(labels))
          << shown.substr(0, 200);
      EXPECT_EQ(CountOf(shown, "next"), 0u);
      EXPECT_EQ(CountOf(shown, "Field "), size_t(labels));
      // On the next line of each label, where the text it replaced began.
      const std::string before = PlacesOf(dir_, "template.pdf", page, "next");
      EXPECT_EQ(CountOf(before, "\n"), size_t(labels));
      EXPECT_EQ(PlacesOf(dir_, "out.pdf", page, "Sheet" + number), before);
    }
  }
}

// Two labels of a line that each page gives its own text are written as one piece of the page,
// the few bytes between them copied: a page of 186 labels over a template of 300 KB lists 188
// streams, not 374, and pdftotext finds each label where it stood.
TEST_F(ContentBounds, WritesTheLabelsOfALineAsOnePieceOfEachPage) {
  const int pages = 200;
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeTemplatePages + std::string(kWritePdfPython)) +
           " template.pdf " + std::to_string(pages) + " " + std::to_string(300L << 10) + " 1 pair");
  const long labels = std::stol(
      dir_.Run("qpdf --stream-data=uncompress template.pdf - | grep -a -o '(Field ' | wc -l"));
  ASSERT_GT(labels, 100);
  const ChildRun run = InChild([&] {
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    edit.on_event = [](int event, void** argv, int*) {
      if (event != VM_EDIT_EVENT_REPLACE_TEXT) return 0;
      const std::string own = "Sheet" + std::to_string(VELLUMARK_AS_INT(argv[0]) + 1) + "-" +
                              std::to_string(VELLUMARK_AS_INT(argv[1]));
      Vellumark_EvtStr(argv[4], 2, own.c_str(), 0);
      return 0;
    };
    edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("template.pdf"));
    if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
    if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"Field", "Sheet"}) != 0) return 2;
    if (reinterpret_cast<intptr_t>(edit.result) != pages * labels || !edit.error().empty())
      return 3;
    edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
    edit.Set(VM_EDIT_OVERWRITE, 1);
    return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 4;
  });
  ASSERT_EQ(run.code, 0);
  EXPECT_EQ(dir_.Try("qpdf --check out.pdf").exit_code, 0);
  for (const int page : {1, pages / 2 + 1, pages}) {
    const std::string number = std::to_string(page);
    const std::string streams =
        dir_.Run("qpdf --show-pages out.pdf | awk '/^page /{p++} p==" + number +
                 " && /^ +[0-9]+ 0 R$/{n++} END{print n}'");
    // A stretch before each line's piece and one after the last, and the page's own line. The
    // first page that makes the edits writes the template again whole; the second cuts it.
    EXPECT_EQ(std::stol(streams), page == 1 ? 2 : labels / 2 * 2 + 2);
    const std::string shown =
        dir_.Run("pdftotext -raw -f " + number + " -l " + number + " out.pdf -");
    EXPECT_EQ(CountOf(shown, "Sheet" + number + "-"), size_t(labels)) << shown.substr(0, 200);
    EXPECT_EQ(CountOf(shown, "Field"), 0u);
    EXPECT_EQ(PlacesOf(dir_, "out.pdf", page, "Sheet" + number + "-"),
              PlacesOf(dir_, "template.pdf", page, "Field"));
  }
}

// A host that replaces page by page, one call a page, has the template rewritten once, as one
// call over the document has it: the later pages take the earlier page's rewrite, and the save
// writes it once for all. 2,000 pages over 300 KB (kMakeShapedPages), each label replaced by
// Box, in Helvetica or in a subset font whose letters the new text lacks, or by each page's own
// text from a handler, also (over 300 pages) in that subset with its lines shown by ' or its font
// set by gs, where the text takes a new font; and 300 pages whose save fails halfway, each page's
// own line written back into its stream meanwhile, the rest then replaced and saved. Each page's
// text is read after, again one call a page; the file grows by what changed, within the memory
// bound, as pdftotext and qpdf read the first, middle and last page.
TEST_F(ContentBounds, ReplacesPagesOneCallAtATimeAsOneCallDoes) {
  const struct {
    const char* shape;
    int pages;
    const char* pattern;
    bool own_text;
    bool failed_save;
    // What the pages' own texts begin with: in the subset, Box needs a new font.
    const char* own = "Sheet ";
  } kCases[] = {
      {"own", 2000, "Field", false, false},        {"subset", 2000, "Field", false, false},
      {"own", 2000, "Field 0", true, false},       {"quote", 300, "Field 0", true, false, "Box "},
      {"gs", 300, "Field 0", true, false, "Box "}, {"own", 300, "Field", false, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.pages << " pages, " << c.shape << ", " << c.pattern
                                    << (c.own_text ? ", each page's own text" : "")
                                    << (c.failed_save ? ", a save failing halfway" : ""));
    constexpr long kSize = 300L << 10;
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeShapedPages + std::string(kWritePdfPython)) +
             " template.pdf " + std::to_string(c.pages) + " " + std::to_string(kSize) + " " +
             c.shape);
    const std::string input = dir_.Read("template.pdf");
    const auto labels = [&](const std::string& pattern) {
      return std::stol(
          dir_.Run("qpdf --stream-data=uncompress template.pdf - | grep -a -c '(" + pattern + "'"));
    };
    const long all = labels("Field ");
    const long hits = labels(c.pattern);
    ASSERT_GT(hits, 0);
    // What a page shows once replaced: its labels that the pattern names as Box, or as the
    // page's own text, the others as they stood, and its own line, last in the text that the
    // page gives, on a line of its own as pdftotext reads it.
    const auto replaced = [&](const std::string& text, int page, bool laid_out) {
      const std::string number = std::to_string(page);
      const std::string own = c.own_text ? c.own + number + "-" : "Box ";
      const std::string line = (c.failed_save ? "ZENITH page " : "ACME page ") + number;
      return CountOf(text, own) == size_t(hits) && CountOf(text, "Field ") == size_t(all - hits) &&
             (laid_out ? text.find(line + "\n") != std::string::npos : text.ends_with(line));
    };
    const ChildRun run = InChild([&] {
      Component edit(kPdfEdit, c.own_text);
      edit.Config("EnforcePDFA=false");
      edit.on_event = [&c](int event, void** argv, int*) {
        if (event != VM_EDIT_EVENT_REPLACE_TEXT) return 0;
        const std::string own = c.own + std::to_string(VELLUMARK_AS_INT(argv[0]) + 1) + "-" +
                                std::to_string(VELLUMARK_AS_INT(argv[1]));
        Vellumark_EvtStr(argv[4], 2, own.c_str(), 0);
        return 0;
      };
      edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("template.pdf"));
      if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
      for (int page = 0; page < c.pages; ++page) {
        if (edit.Do(VM_EDIT_DO_REPLACE_PAGE_TEXT, {page, c.pattern, "Box"}) != 0 ||
            reinterpret_cast<intptr_t>(edit.result) != hits)
          return 2;
        if (c.failed_save && edit.Do(VM_EDIT_DO_REPLACE_PAGE_TEXT, {page, "ACME", "ZENITH"}) != 0)
          return 3;
        if (c.failed_save && page == c.pages / 2) {
          // The page's own stream takes its new line before the output cannot be made.
          edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("missing/out.pdf"));
          if (edit.Do(VM_EDIT_DO_CLOSE) == 0) return 4;
        }
      }
      for (int page = 0; page < c.pages; ++page) {
        if (edit.Do(VM_EDIT_DO_GET_PAGE_TEXT, {page}) != 0 ||
            !replaced(static_cast<const char*>(edit.result), page + 1, false))
          return 5;
      }
      edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
      edit.Set(VM_EDIT_OVERWRITE, 1);
      return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 6;
    });
    ASSERT_EQ(run.code, 0);
    const std::string record = std::string(c.shape) + "_" + std::to_string(c.pages) +
                               (c.own_text ? "_own_text" : "") + (c.failed_save ? "_saved" : "");
    RecordProperty("cpu_" + record, std::to_string(run.cpu_seconds));
    ExpectPeakWithinDocumentBound(run, input, "peak_" + record);
    // The template once (twice where a save failed on the way), and each page's changed runs: a
    // template a page would be a hundred times the input.
    EXPECT_LT(dir_.Read("out.pdf").size(),
              3 * input.size() + (c.own_text ? size_t(c.pages * hits) * 200 : 0))
        << input.size();
    EXPECT_EQ(dir_.Run("qpdf --show-npages out.pdf"), std::to_string(c.pages) + "\n");
    for (const int page : {1, c.pages / 2 + 1, c.pages}) {
      const std::string number = std::to_string(page);
      // In the order of the content: the labels overlap, which a layout would interleave.
      const std::string shown =
          dir_.Run("pdftotext -raw -f " + number + " -l " + number + " out.pdf -");
      EXPECT_TRUE(replaced(shown, page, true)) << shown.substr(0, 300);
      // qpdf takes the page into a file of its own and parses its content.
      const std::string check =
          "qpdf --empty --pages out.pdf " + number + " -- page.pdf && qpdf --check page.pdf";
      EXPECT_EQ(dir_.Try(check).exit_code, 0);
    }
    EXPECT_EQ(dir_.Read("template.pdf"), input);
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
/// stream may have of its own; each page names a Helvetica with a ToUnicode of its own.
constexpr char kMakeSharedNoise[] = R"(
import random, sys, zlib
name, pages, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rand = random.Random(7)
content = b'BT /F1 12 Tf 72 700 Td (Shared page) Tj ET\n' + bytes(
    10 if rand.random() < 0.05 else 32 for _ in range(size))
data = zlib.compress(content, 9)
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [%s] /Count %d >>' % (
               b' '.join(b'%d 0 R' % (5 + 3 * i) for i in range(pages)), pages),
           b'null',
           b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(data) + data + b'\nendstream']
for i in range(pages):
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                   b'/Resources << /Font << /F1 %d 0 R >> >> /Contents 4 0 R >>' % (6 + 3 * i))
    objects.append(b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding '
                   b'/WinAnsiEncoding /ToUnicode %d 0 R >>' % (7 + 3 * i))
    cmap = b'1 beginbfchar <7F> <%04X> endbfchar' % (0x100 + i)
    objects.append(b'<< /Length %d >>\nstream\n' % len(cmap) + cmap + b'\nendstream')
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
  const size_t allowance = 2 * DocumentBound(input);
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
  ASSERT_GT(size_t{kPages} * kSize, 2 * DocumentBound(input));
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
  // Some 6 s here: the cost of 120 MB of drawing, twice. The sanitizers' slowdown of parsing
  // operators is some tenfold, past the factor that the other checks allow, so they go unmeasured.
  if (!kUnderSanitizer) {
    EXPECT_LT(run.cpu_seconds, 20);
  }
  ExpectPeakWithinDocumentBound(run, input, "peak_mb");
  const std::string last = std::to_string(kPages);
  const std::string text = dir_.Run("pdftotext -f " + last + " -l " + last + " out.pdf -");
  EXPECT_NE(text.find("Start of page " + last + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Foot of page " + last + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("End of page"), std::string::npos) << text;
  EXPECT_EQ(dir_.Read("drawings.pdf"), input);
}

/// Writes `name`: `streams` distinct streams of some `size` bytes of "(ACME) Tj" in text objects
/// of a thousand each, deflated, each shown by `readers` pages in a row as the first of [the
/// stream, a line of the page's own, "OWN n" for page n]; streams.bin keeps the deflated streams
/// for the files after the first, and `name`.units the count of text objects a stream holds.
constexpr char kMakeDistinctStreams[] = R"(
import os, pickle, sys, zlib
name, streams, size, readers = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
unit = b'BT /F1 1 Tf ' + b'(ACME) Tj\n' * 1000 + b'ET\n'
units = -(-size // len(unit))
if not os.path.exists('streams.bin'):
    datas = []
    for k in range(streams):
        c = zlib.compressobj(9)
        parts = [c.compress(b'%% stream %d\n' % k)]
        parts += [c.compress(unit * 100) for _ in range(units // 100)]
        parts += [c.compress(unit * (units % 100)), c.flush()]
        datas.append(b''.join(parts))
    pickle.dump(datas, open('streams.bin', 'wb'))
datas = pickle.load(open('streams.bin', 'rb'))
open(name + '.units', 'w').write(str(units))
pages = streams * readers
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [%s] /Count %d >>' % (
               b' '.join(b'%d 0 R' % (4 + streams + 2 * i) for i in range(pages)), pages),
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>']
objects += [b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(d) + d + b'\nendstream'
            for d in datas]
for i in range(pages):
    own = b'BT /F1 12 Tf 72 720 Td (OWN %d) Tj ET' % (i + 1)
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                   b'/Resources << /Font << /F1 3 0 R >> >> /Contents [%d 0 R %d 0 R] >>' % (
                       4 + i // readers, 5 + streams + 2 * i))
    objects.append(b'<< /Length %d >>\nstream\n' % len(own) + own + b'\nendstream')
)";

// Distinct streams that each give more text than a call may keep of a reading (half the memory
// bound: 32 MB and 32 times the file's size), each shown by several pages: the call reads each
// stream once to measure the answer and once to make it, and a page after a stream's first takes
// its text from the answer, where that page put it. Three streams of 60 MB in a file of 0.4 MB,
// 25 MB of text each: shown by 3 pages each, the text is read whole at the cost of one page
// each, as when each stream has one page; by 14 pages each, 1,056 MB, the largest answer of the
// kind, read whole; by 15, past the 1 GiB that an answer may hold, refused at page 43 before any
// of it is made. Beside the answer the call holds less than the memory bound. (Before, every
// page read its stream again in each pass, until the call's allowance ran out and skipped pages.)
TEST_F(ContentBounds, AnswersDistinctStreamsThatPagesShareAtTheCostOfOneReadingEach) {
  constexpr int kStreams = 3;
  constexpr long kSize = 60L << 20;
  struct Form {
    int readers;
    int code;
    ChildRun run;
    size_t bound;
  };
  Form forms[] = {{1, 0, {}, 0}, {3, 0, {}, 0}, {14, 0, {}, 0}, {15, 804, {}, 0}};
  // The sanitizers' build, some tenfold slower at parsing operators, reads the two smaller forms.
  for (Form& form : std::span(forms, kSanitized ? 2 : std::size(forms))) {
    SCOPED_TRACE(testing::Message() << form.readers << " pages a stream");
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeDistinctStreams + std::string(kWritePdfPython)) +
             " distinct.pdf " + std::to_string(kStreams) + " " + std::to_string(kSize) + " " +
             std::to_string(form.readers));
    const size_t units = std::stoul(dir_.Read("distinct.pdf.units"));
    form.bound = DocumentBound(dir_.Read("distinct.pdf"));
    // The premise: no reading of a stream is kept whole beside the others.
    ASSERT_GT(units * 4000, form.bound / 2);
    const int pages = kStreams * form.readers;
    form.run = InChild([&] {
      Component edit(kPdfEdit);
      edit.Config("EnforcePDFA=false");
      edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("distinct.pdf"));
      if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
      const int code = edit.Do(VM_EDIT_DO_GET_DOCUMENT_TEXT);
      if (code != form.code) return 2;
      if (code != 0) {
        return edit.error() ==
                       "The text grows beyond the 1073741824 bytes that one answer may "
                       "hold at page 43."
                   ? 0
                   : 3;
      }
      if (!edit.error().empty()) return 4;
      // Page by page: the stream's text, then the page's own line.
      const std::string_view text(static_cast<const char*>(edit.result));
      const std::string block = [] {
        std::string acme;
        for (int i = 0; i < 1000; ++i) acme += "ACME";
        return acme;
      }();
      size_t at = 0;
      for (int page = 1; page <= pages; ++page) {
        for (size_t unit = 0; unit < units; ++unit, at += block.size())
          if (text.compare(at, block.size(), block) != 0) return 5;
        const std::string own = "OWN " + std::to_string(page);
        if (text.compare(at, own.size(), own) != 0) return 6;
        at += own.size();
      }
      return at == text.size() ? 0 : 7;
    });
    EXPECT_EQ(form.run.code, 0);
    RecordProperty("cpu_" + std::to_string(form.readers), std::to_string(form.run.cpu_seconds));
    RecordProperty("peak_mb_" + std::to_string(form.readers), std::to_string(form.run.peak_mb));
    if (!kSanitized) {
      const size_t answer = form.code == 0 ? size_t(pages) * units * 4000 : 0;
      EXPECT_LT(form.run.peak_mb, static_cast<long>((answer + form.bound) >> 20));
    }
  }
  // The cost follows the distinct streams, not the pages: a page after a stream's first costs
  // some copying of its text, and the refusal the measuring alone.
  const double one = forms[0].run.cpu_seconds;
  EXPECT_LT(forms[1].run.cpu_seconds, 1.5 * one);
  if (!kSanitized) {
    EXPECT_LT(forms[2].run.cpu_seconds, 2 * one);
    EXPECT_LT(forms[3].run.cpu_seconds, one);
  }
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
  const auto bound = static_cast<int64_t>(DocumentBound(input));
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

/// Writes `name`: `pages` pages, each with a font object of its own that names one ToUnicode
/// stream (object 3). "ranges": Helvetica, and a map of sixteen bfranges of 65,536 four-byte codes
/// each, a million codes in some 400 bytes, the first range from A; every page shows the codes
/// 00000000, 00000001 and 000F0002 from one stream. "subset": a subset of Helvetica of a tag of
/// its own a page, and a map of the 95 printable ASCII codes; page N shows "Page N".
constexpr char kMakeSharedToUnicode[] = R"(
import sys
name, pages, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
if kind == 'ranges':
    entries = b' '.join(b'<%08X> <%08X> <0041>' % (r << 16, (r << 16) | 0xFFFF) for r in range(16))
    body = b'16 beginbfrange %s endbfrange' % entries
else:
    body = b'1 beginbfrange <20> <7E> <0020> endbfrange'
cmap = (b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /S def '
        b'1 begincodespacerange <00> <FF> endcodespacerange ' + body +
        b' endcmap CMapName currentdict /CMap defineresource pop end end')
def stream(data):
    return b'<< /Length %d >>\nstream\n' % len(data) + data + b'\nendstream'
objects = [b'<< /Type /Catalog /Pages 2 0 R >>', None, stream(cmap),
           stream(b'BT /F1 12 Tf 72 700 Td <00000000 00000001 000F0002> Tj ET')]
kids = []
for p in range(pages):
    if kind == 'ranges':
        font, contents = b'/Helvetica', b'4 0 R'
    else:
        font = b'/' + bytes(65 + (p // 26 ** k) % 26 for k in range(6)) + b'+Helvetica'
        objects.append(stream(b'BT /F1 12 Tf 72 700 Td (Page %d) Tj ET' % (p + 1)))
        contents = b'%d 0 R' % len(objects)
    objects.append(b'<< /Type /Font /Subtype /Type1 /BaseFont %s /Encoding /WinAnsiEncoding '
                   b'/ToUnicode 3 0 R >>' % font)
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font '
                   b'<< /F1 %d 0 R >> >> /Contents %s >>' % (len(objects), contents))
    kids.append(b'%d 0 R' % len(objects))
objects[1] = b'<< /Type /Pages /Kids [%s] /Count %d >>' % (b' '.join(kids), pages)
)";

// A ToUnicode map is read once for every font that names it, and holds what its CMap's text
// does, not the codes that its ranges name: a million codes in one stream, under one font or
// under twenty, open, read and replace in a few megabytes (before, 170 MB and 3.3 GB, 24 s),
// 'C' encoded as the first code that the map gives it, as qpdf decodes the saved content.
TEST_F(ContentBounds, ReadsAToUnicodeMapOnceForEveryFontThatNamesIt) {
  for (const int fonts : {1, 20}) {
    SCOPED_TRACE(fonts);
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeSharedToUnicode + std::string(kWritePdfPython)) +
             " ranges.pdf " + std::to_string(fonts) + " ranges");
    const std::string input = dir_.Read("ranges.pdf");
    std::string read, replaced;
    for (int page = 0; page < fonts; ++page) {
      read += "ABC";
      replaced += "CAB";
    }
    const ChildRun run = InChild([&] {
      Component edit(kPdfEdit);
      edit.Config("EnforcePDFA=false");
      edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("ranges.pdf"));
      if (edit.Do(VM_EDIT_DO_OPEN) != 0 || !edit.error().empty()) return 1;
      if (edit.Do(VM_EDIT_DO_GET_DOCUMENT_TEXT) != 0) return 2;
      if (static_cast<const char*>(edit.result) != read) return 3;
      if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"ABC", "CAB"}) != 0) return 4;
      if (reinterpret_cast<intptr_t>(edit.result) != fonts) return 5;
      if (edit.Do(VM_EDIT_DO_GET_DOCUMENT_TEXT) != 0) return 6;
      if (static_cast<const char*>(edit.result) != replaced) return 7;
      edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
      edit.Set(VM_EDIT_OVERWRITE, 1);
      return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 8;
    });
    ASSERT_EQ(run.code, 0);
    RecordProperty("cpu_" + std::to_string(fonts), std::to_string(run.cpu_seconds));
    if (!kUnderSanitizer) {
      EXPECT_LT(run.cpu_seconds, 2);
    }
    ExpectPeakWithinDocumentBound(run, input, "peak_" + std::to_string(fonts));
    const std::string plain = dir_.Run("qpdf --qdf --object-streams=disable out.pdf -");
    EXPECT_NE(plain.find("<000000020000000000000001>"), std::string::npos);
    EXPECT_EQ(plain.find("000F0002"), std::string::npos);
    EXPECT_EQ(dir_.Run("qpdf --show-npages out.pdf"), std::to_string(fonts) + "\n");
  }
}

// The honest twin: 6,000 pages, each with a subset font of its own over one ToUnicode of the
// printable ASCII codes, open, read and replace whole within the memory bound (before, each
// font read a map of its own: 34 KB a font, past the bound), as pdftotext reads the saved pages.
TEST_F(ContentBounds, ReadsThousandsOfSubsetFontsOverOneToUnicode) {
  constexpr int kPages = 6000;
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeSharedToUnicode + std::string(kWritePdfPython)) +
           " subsets.pdf " + std::to_string(kPages) + " subset");
  const std::string input = dir_.Read("subsets.pdf");
  std::string read;
  for (int page = 1; page <= kPages; ++page) read += "Page " + std::to_string(page);
  const ChildRun run = InChild([&] {
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("subsets.pdf"));
    if (edit.Do(VM_EDIT_DO_OPEN) != 0 || !edit.error().empty()) return 1;
    if (edit.Do(VM_EDIT_DO_GET_DOCUMENT_TEXT) != 0) return 2;
    if (static_cast<const char*>(edit.result) != read) return 3;
    if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"Page", "Sheet"}) != 0) return 4;
    if (reinterpret_cast<intptr_t>(edit.result) != kPages || !edit.error().empty()) return 5;
    edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
    edit.Set(VM_EDIT_OVERWRITE, 1);
    return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 6;
  });
  ASSERT_EQ(run.code, 0);
  RecordProperty("cpu_seconds", std::to_string(run.cpu_seconds));
  ExpectPeakWithinDocumentBound(run, input, "peak_mb");
  for (const int page : {1, kPages / 2, kPages}) {
    const std::string number = std::to_string(page);
    EXPECT_EQ(dir_.Run("pdftotext -f " + number + " -l " + number + " out.pdf -"),
              "Sheet " + number + "\n\n\f");
  }
  EXPECT_EQ(dir_.Run("qpdf --show-npages out.pdf"), std::to_string(kPages) + "\n");
}

/// Writes `name`: a page in a composite font whose ToUnicode maps 36,400 two-byte codes, as a
/// CJK font's does: 30,000 in blocks of 100 bfchar entries to ideographs and syllables in no
/// order, the rest in bfranges of 64 codes. The page shows 24 codes in no order; `name`.txt holds
/// their text and, on a line of its own, that of six other codes of the map.
constexpr char kMakeLargeToUnicode[] = R"(
import random, sys
name = sys.argv[1]
rand = random.Random(5)
points = list(range(0x4E00, 0xA000)) + list(range(0xAC00, 0xD7A4))
rand.shuffle(points)
single = points[:30000]
blocks = []
for start in range(0, len(single), 100):
    part = single[start:start + 100]
    blocks.append(b'%d beginbfchar\n' % len(part) + b''.join(
        b'<%04X> <%04X>\n' % (1 + start + i, p) for i, p in enumerate(part)) + b'endbfchar\n')
for r in range(100):
    blocks.append(b'1 beginbfrange\n<%04X> <%04X> <%04X>\nendbfrange\n' % (
        30001 + 64 * r, 30064 + 64 * r, 0x3400 + 64 * r))
cmap = (b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Big def '
        b'1 begincodespacerange <0000> <FFFF> endcodespacerange\n' + b''.join(blocks) +
        b'endcmap CMapName currentdict /CMap defineresource pop end end')
def text_of(cid):
    return chr(single[cid - 1]) if cid <= 30000 else chr(0x3400 + cid - 30001)
shown = [rand.randrange(1, 36401) for _ in range(24)]
new = [rand.randrange(1, 36401) for _ in range(6)]
open(name + '.txt', 'w', encoding='utf-8').write(
    ''.join(map(text_of, shown)) + '\n' + ''.join(map(text_of, new)))
def stream(data):
    return b'<< /Length %d >>\nstream\n' % len(data) + data + b'\nendstream'
objects = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
           b'/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
           stream(b'BT /F1 12 Tf 72 700 Td <%s> Tj ET' % b''.join(b'%04X' % c for c in shown)),
           b'<< /Type /Font /Subtype /Type0 /BaseFont /Big /Encoding /Identity-H '
           b'/DescendantFonts [6 0 R] /ToUnicode 8 0 R >>',
           b'<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Big /CIDSystemInfo << /Registry '
           b'(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /DW 1000 >>',
           b'<< /Type /FontDescriptor /FontName /Big /Flags 4 /FontBBox [0 0 1000 1000] '
           b'/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>',
           stream(cmap)]
)";

// A map as large as a CJK font's reads the page as pdftotext does, and a replacement of two of
// its characters by six others is encoded through it, each the code that the map gives it, in
// the font that the page had, as pdftotext reads the saved page.
TEST_F(ContentBounds, ReadsAndReplacesThroughAToUnicodeAsLargeAsACjkFonts) {
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeLargeToUnicode + std::string(kWritePdfPython)) +
           " cjk.pdf");
  const std::vector<std::string> texts = Lines(dir_.Read("cjk.pdf.txt"));
  ASSERT_EQ(texts.size(), 2u);
  // Each of these characters takes three bytes of UTF-8.
  const std::string pattern = texts[0].substr(0, 6);
  ASSERT_EQ(dir_.Run("pdftotext cjk.pdf -"), texts[0] + "\n\n\f");
  const std::string input = dir_.Read("cjk.pdf");
  const ChildRun run = InChild([&] {
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("cjk.pdf"));
    if (edit.Do(VM_EDIT_DO_OPEN) != 0 || !edit.error().empty()) return 1;
    if (edit.Do(VM_EDIT_DO_GET_DOCUMENT_TEXT) != 0) return 2;
    if (static_cast<const char*>(edit.result) != texts[0]) return 3;
    if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {pattern.c_str(), texts[1].c_str()}) != 0)
      return 4;
    if (reinterpret_cast<intptr_t>(edit.result) != 1 || !edit.error().empty()) return 5;
    edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
    edit.Set(VM_EDIT_OVERWRITE, 1);
    return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 6;
  });
  ASSERT_EQ(run.code, 0);
  RecordProperty("cpu_seconds", std::to_string(run.cpu_seconds));
  ExpectPeakWithinDocumentBound(run, input, "peak_mb");
  EXPECT_EQ(dir_.Run("pdftotext out.pdf -"), texts[1] + texts[0].substr(6) + "\n\n\f");
  // No font was added: the page shows its text in the font that it had.
  EXPECT_EQ(dir_.Run("pdffonts out.pdf | tail -n +3 | wc -l"), "1\n");
}

/// Writes `name`: a page in Helvetica whose ToUnicode of some 14 MB, deflated to a few kilobytes,
/// names the codes 00 to FF again and again, a million entries that a map would hold past the
/// document's memory bound, and a page in Helvetica without one; both show (AB).
constexpr char kMakeRedefiningToUnicode[] = R"(
import sys, zlib
name = sys.argv[1]
entries = b''.join(b'<%02X> <%04X>\n' % (i, 0x4E00 + i) for i in range(256))
cmap = zlib.compress(b'begincmap\n' + b''.join(
    b'256 beginbfchar\n' + entries + b'endbfchar\n' for _ in range(4096)) + b'endcmap', 9)
objects = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
           b'/Resources << /Font << /F1 6 0 R >> >> /Contents 5 0 R >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
           b'/Resources << /Font << /F1 8 0 R >> >> /Contents 5 0 R >>',
           b'<< /Length 33 >>\nstream\nBT /F1 12 Tf 72 700 Td (AB) Tj ET\nendstream',
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding '
           b'/ToUnicode 7 0 R >>',
           b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(cmap) + cmap + b'\nendstream',
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>']
)";

// A map that would hold more than the memory bound is refused, with its text, within the bound:
// the font is left out of the reading as a font that cannot be read is, and the document reads,
// replaces and saves as before, as pdftotext reads the page of the other font.
TEST_F(ContentBounds, RefusesAToUnicodeMapPastTheMemoryBound) {
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeRedefiningToUnicode + std::string(kWritePdfPython)) +
           " redefining.pdf");
  const std::string input = dir_.Read("redefining.pdf");
  ASSERT_LT(input.size(), 100000u);
  const ChildRun run = InChild([&] {
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("redefining.pdf"));
    if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
    const std::string bound = std::to_string(DocumentBound(input));
    if (edit.error() != "Decompression error: the ToUnicode map grows beyond the " + bound +
                            " bytes that the size of the document allows.")
      return 2;
    // The string of the font left out reads as its bytes stand.
    if (edit.Do(VM_EDIT_DO_GET_DOCUMENT_TEXT) != 0) return 3;
    if (static_cast<const char*>(edit.result) != std::string("ABAB")) return 4;
    if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"AB", "CD"}) != 0) return 5;
    if (reinterpret_cast<intptr_t>(edit.result) != 2) return 6;
    edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
    edit.Set(VM_EDIT_OVERWRITE, 1);
    return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 7;
  });
  ASSERT_EQ(run.code, 0);
  ExpectPeakWithinDocumentBound(run, input, "peak_mb");
  EXPECT_EQ(dir_.Try("qpdf --check out.pdf").exit_code, 0);
  EXPECT_EQ(dir_.Run("pdftotext -f 2 -l 2 out.pdf -"), "CD\n\n\f");
}

}  // namespace
/// Writes `name`: `pages` letters whose Contents is [a template of some `size` bytes, ruled lines
/// and `fields` labels "Dear {Field nn}," spread evenly over it, that they share; the letter's own
/// line, "Letter n"]. With "signed", a signature field holds a signature, for which a save appends
/// an update to the file.
constexpr char kMakeMergePages[] = R"(
import sys, zlib
name, pages, size, fields = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
signed = len(sys.argv) > 5 and sys.argv[5] == 'signed'
lines, total, i = [], 0, 0
rules = size // 30 // fields
while total < size:
    y = 60 + (i * 7) % 680
    if i % rules == 0 and i // rules < fields:
        line = b'BT /F1 9 Tf %d %d Td (Dear {Field %02d},) Tj ET\n' % (40 + (i * 13) % 400, y,
                                                                    i // rules)
    else:
        line = b'0.5 w %d %d m %d %d l S\n' % (36 + i % 17, y, 576 - i % 23, y)
    lines.append(line); total += len(line); i += 1
data = zlib.compress(b''.join(lines), 9)
first = 7
form = b' /AcroForm << /Fields [6 0 R] /SigFlags 3 >>' if signed else b''
objects = [b'<< /Type /Catalog /Pages 2 0 R%s >>' % form,
           b'<< /Type /Pages /Kids [%s] /Count %d >>' % (
               b' '.join(b'%d 0 R' % (first + 2 * i) for i in range(pages)), pages),
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
           b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(data) + data + b'\nendstream',
           b'<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached '
           b'/ByteRange [0 100 200 300] /Contents <%s> >>' % (b'00' * 32),
           b'<< /FT /Sig /T (sig) /V 5 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] '
           b'/P %d 0 R >>' % first]
for i in range(pages):
    own = b'BT /F1 12 Tf 72 760 Td (Letter %d) Tj ET' % (i + 1)
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                   b'/Resources << /Font << /F1 3 0 R >> >> /Contents [4 0 R %d 0 R] >>' % (
                       first + 1 + 2 * i))
    objects.append(b'<< /Length %d >>\nstream\n' % len(own) + own + b'\nendstream')
)";

/// The first, middle and last of `letters` of out.pdf, each with its fields: each taken into
/// a file of its own passes qpdf's check, and pdftotext finds each field with the letter's own
/// text. qpdf's check of the whole file parses the template again for each letter, minutes for
/// 20,000. Of an encrypted file (`password` given) it decrypts the letter's streams, each under
/// the key of its object (ISO 32000-1, 7.6.2), so that one written under another's key, or in the
/// clear, fails here and in pdftotext.
/// The fields of each letter of a merge.
constexpr int kMergeFields = 30;

void ExpectLettersShowTheirFields(const TempDir& dir, int letters, bool encrypted) {
  const std::string password = encrypted ? " --password=pw " : " ";
  for (const int letter : {1, letters / 2 + 1, letters}) {
    const std::string number = std::to_string(letter);
    const std::string check = "qpdf --empty --pages out.pdf" + password + number +
                              " -- page.pdf && qpdf --check page.pdf";
    EXPECT_EQ(dir.Try(check).exit_code, 0);
    const std::string shown = dir.Run("pdftotext -raw" + std::string(encrypted ? " -upw pw" : "") +
                                      " -f " + number + " -l " + number + " out.pdf -");
    for (int field = 0; field < kMergeFields; ++field) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "Dear Name%d-%d %02d},\n", letter, field, field);
      EXPECT_EQ(CountOf(shown, expected), 1u) << expected << shown.substr(0, 300);
    }
    EXPECT_EQ(CountOf(shown, "{Field"), 0u);
    EXPECT_NE(shown.find("Letter " + number + "\n"), std::string::npos);
  }
}

/// A merge of template.pdf in a child process through PDFEdit: each occurrence of "{Field" becomes
/// "Name<letter>-<field>", and the letters are saved to out.pdf when `save`.
ChildRun MergeLetters(const TempDir& dir, int letters, bool encrypted, bool uncompressed,
                      bool save) {
  return InChild([&] {
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    if (uncompressed) edit.Config("CompressStreams=false");
    edit.on_event = [](int event, void** argv, int*) {
      if (event != VM_EDIT_EVENT_REPLACE_TEXT) return 0;
      const std::string own = "Name" + std::to_string(VELLUMARK_AS_INT(argv[0]) + 1) + "-" +
                              std::to_string(VELLUMARK_AS_INT(argv[1]) % kMergeFields);
      Vellumark_EvtStr(argv[4], 2, own.c_str(), 0);
      return 0;
    };
    if (encrypted) edit.Set(VM_EDIT_PASSWORD, "pw");
    edit.Set(VM_EDIT_INPUT_FILE, dir.Path("template.pdf"));
    if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 1;
    if (edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"{Field", "Name"}) != 0) return 2;
    if (reinterpret_cast<intptr_t>(edit.result) != letters * kMergeFields || !edit.error().empty())
      return 3;
    if (!save) return 0;
    edit.Set(VM_EDIT_OUTPUT_FILE, dir.Path("out.pdf"));
    edit.Set(VM_EDIT_OVERWRITE, 1);
    return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 4;
  });
}

// A mail merge gives each letter its own text at each field of a template: 2,000 letters of 30
// fields spread over 100 KB, saved whole or, for a signed file, as an update, within the
// document's memory bound (32 MB and 32 times its size), and 20,000, where the save adds less
// than 120 bytes a field of a letter to what the replacement took (an object of the document a
// field took some 1.5 KB, and a reference in an array of the page 88 more): each letter's
// substitutes, and the Contents arrays that list them, are written from what the pages hold as
// the save streams them. So they are where the save encrypts them, under AES-256 or AES-128 (which
// keys each object apart), and where CompressStreams is off, which writes them without filters.
// Every field of the first, middle and last letter shows the letter's own text, as pdftotext
// reads it, and qpdf checks the file.
TEST_F(ContentBounds, MergesLettersOfManyFieldsWithinTheMemoryBound) {
  constexpr int kFields = kMergeFields;
  const struct {
    int letters;
    const char* shape;
    /// qpdf's arguments of the encryption, and what it then says of the streams' method.
    const char* encryption = "";
    const char* method = "";
  } kCases[] = {{2000, "plain"},
                {2000, "signed"},
                {2000, "encrypted", "256 --", "AESv3"},
                {2000, "encrypted", "128 --use-aes=y --", "AESv2"},
                {2000, "uncompressed"},
                {20000, "plain"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.letters << " letters, " << c.shape << " " << c.method);
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeMergePages + std::string(kWritePdfPython)) +
             " template.pdf " + std::to_string(c.letters) + " " + std::to_string(100L << 10) + " " +
             std::to_string(kFields) + " " + c.shape);
    const bool encrypted = c.shape == std::string("encrypted");
    const bool uncompressed = c.shape == std::string("uncompressed");
    if (encrypted) {
      dir_.Run("qpdf --encrypt pw pw " + std::string(c.encryption) +
               " template.pdf encrypted.pdf && mv encrypted.pdf template.pdf");
    }
    const std::string input = dir_.Read("template.pdf");
    const ChildRun run = MergeLetters(dir_, c.letters, encrypted, uncompressed, true);
    ASSERT_EQ(run.code, 0);
    const std::string record = std::to_string(c.letters) + "_" + c.shape + c.method;
    RecordProperty("cpu_" + record, std::to_string(run.cpu_seconds));
    ExpectPeakWithinDocumentBound(run, input, "peak_" + record);
    // What the save adds to the replacement, a piece of a letter at a time.
    if (c.letters > 2000 && !kSanitized) {
      const ChildRun replaced = MergeLetters(dir_, c.letters, encrypted, uncompressed, false);
      ASSERT_EQ(replaced.code, 0);
      RecordProperty("peak_" + record + "_replaced", std::to_string(replaced.peak_mb));
      EXPECT_LT(run.peak_mb - replaced.peak_mb, (long{c.letters} * kFields * 120) >> 20)
          << replaced.peak_mb;
    }
    // The output is not read here: what this process holds of it, and its allocator keeps after,
    // the children of the next rows would count.
    const size_t output_size = std::stoul(dir_.Run("stat -c %s out.pdf"));
    // The template once, and some 200 bytes a field of a letter.
    EXPECT_LT(output_size, 2 * input.size() + size_t(c.letters) * kFields * 200);
    // An update leaves the signed bytes as they stood.
    const std::string kept = "cmp -s -n " + std::to_string(input.size()) + " template.pdf out.pdf";
    EXPECT_EQ(dir_.Try(kept).exit_code == 0, c.shape == std::string("signed"));
    EXPECT_EQ(dir_.Run(std::string("qpdf") + (encrypted ? " --password=pw " : " ") +
                       "--show-npages out.pdf"),
              std::to_string(c.letters) + "\n");
    if (encrypted) {
      const std::string shown = dir_.Run("qpdf --password=pw --show-encryption out.pdf");
      EXPECT_NE(shown.find(std::string("stream encryption method: ") + c.method), std::string::npos)
          << shown;
    }
    if (uncompressed) {
      // Every stream of the first, middle and last letter as pikepdf reads their dictionaries:
      // the first letter's whole page, the pieces that the others show at each field.
      const std::string filters = dir_.Python(
          "import pikepdf\npdf = pikepdf.open('out.pdf')\nfor n in (0, " +
          std::to_string(c.letters / 2) + ", " + std::to_string(c.letters - 1) +
          "):\n    contents = pdf.pages[n].obj.Contents\n"
          "    print(*sorted({str(s.get('/Filter')) for s in contents}), len(contents))");
      const std::string pieces = std::to_string(2 * kFields + 2);
      EXPECT_EQ(filters, "None 2\nNone " + pieces + "\nNone " + pieces + "\n");
    }
    ExpectLettersShowTheirFields(dir_, c.letters, encrypted);
    EXPECT_EQ(dir_.Read("template.pdf"), input);
  }
}

}  // namespace vellumark::test
