/*
 * Checks page insertion, position expressions and font styles in the editing engine. The page
 * insertion test builds a nested page tree with a Python script, hands it to the engine as input
 * data and calls InsertPage between Open and Close. Only after Close is the saved output read, by
 * PDF tools other than the engine itself. The expression and style tests need no document: they
 * run tables of inputs against expected values.
 */
#include <gtest/gtest.h>

#include "components/edit_base/edit_engine_base.h"
#include "support/expect.h"

namespace vellumark::test {
namespace {

/// Four pages under two Pages nodes, one with its Kids as an indirect array, the Resources and
/// MediaBox inherited from the root.
constexpr std::string_view kNestedTree = R"(
import pikepdf, sys
pdf = pikepdf.new()
for i in range(4): pdf.add_blank_page(page_size=(300, 400))
root = pdf.Root.Pages
pages = [p.obj for p in pdf.pages]
for p in pages:
    del p.MediaBox
    del p.Resources
root.MediaBox = pikepdf.Array([0, 0, 300, 400])
root.Resources = pikepdf.Dictionary(ProcSet=pikepdf.Array([pikepdf.Name.PDF]))
a = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Pages, Count=2, Parent=root))
b = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Pages, Count=2, Parent=root))
a.Kids = pikepdf.Array(pages[:2])
b.Kids = pdf.make_indirect(pikepdf.Array(pages[2:]))
for p in pages[:2]: p.Parent = a
for p in pages[2:]: p.Parent = b
root.Kids = pikepdf.Array([a, b])
pdf.save(sys.stdout.buffer)
)";

// Makes edit_document() public here, so that a test can look into the open document before it is
// saved.
struct EditEngine : PdfEditEngineBase {
  using PdfEditEngineBase::edit_document;
};

// With the old pages as a to d and a new one as N, the calls give N a b c d, then N a b N c d,
// then N a b N c d N, as -1 appends. Position 3 falls on the border between the two Pages nodes.
TEST(PdfEditEngineBase, InsertsPagesIntoANestedTree) {
  TempDir dir;
  EditEngine engine;
  engine.settings().document.input_data = std::make_shared<ByteString>(dir.Python(kNestedTree));
  ASSERT_OK(engine.Open());
  ASSERT_OK(engine.InsertPage(0));
  ASSERT_OK(engine.InsertPage(3));
  ASSERT_OK(engine.InsertPage(-1));
  EXPECT_EQ(engine.edit_document().pages().size(), 7u);
  // The new pages have no Contents entry, yet they count here like the others.
  EXPECT_EQ(engine.edit_document().GetPageContents().size(), 7u);
  ASSERT_OK(engine.Close());

  dir.Write("out.pdf", engine.settings().document.output_data);
  EXPECT_EQ(dir.Try("qpdf --check out.pdf").exit_code, 0) << dir.Try("qpdf --check out.pdf").out;
  EXPECT_EQ(dir.Run("qpdf --show-npages out.pdf"), "7\n");
  const std::string info = dir.Run("pdfinfo out.pdf");
  EXPECT_NE(info.find("Pages:           7"), std::string::npos) << info;
  // Every new page inherits the size of the tree and sits where it was asked for.
  EXPECT_EQ(dir.Python("import pikepdf\n"
                       "pdf = pikepdf.open('out.pdf')\n"
                       "print(['/Contents' in p.obj for p in pdf.pages],\n"
                       "      all(list(p.mediabox) == [0, 0, 300, 400] for p in pdf.pages))\n"),
            "[False, True, True, False, True, True, False] True\n");
}

TEST(PdfEditEngineBase, StopsCountingAtAParentLoop) {
  TempDir dir;
  EditEngine engine;
  engine.settings().document.input_data = std::make_shared<ByteString>(dir.Python(kNestedTree));
  ASSERT_OK(engine.Open());
  PdfDictionary& page = *engine.edit_document().pages()[0].dictionary();
  auto* parent = page.Find<PdfDictionary>("Parent");
  ASSERT_NE(parent, nullptr);
  // Makes the first Pages node its own parent. The insertion must raise its Count once, from 2 to
  // 3, and then stop; an unguarded walk up the Parent links would never end.
  parent->SetReference("Parent", HolderOf(parent)->id());
  ASSERT_OK(engine.InsertPage(0));
  EXPECT_EQ(parent->FindInteger("Count"), 3);
}

TEST(PdfEditEngineBase, RefusesToInsertIntoADocumentWithoutPages) {
  EditEngine engine;
  // No document was opened, so there is no page tree to insert into.
  EXPECT_EQ(engine.InsertPage(0), Status(1209));
}

// With x at 100, an empty expression keeps the current value, a bare number replaces it and a
// leading sign makes it relative, so "--5" is 100 - (-5) = 105. "10 - 2 + 1" is worked out from
// left to right, and "abc" yields 0.
TEST(PdfEditEngineBase, EvaluatesPositionExpressions) {
  EditEngine engine;
  engine.position().set_x(100);
  const struct {
    const char* expression;
    double value;
  } kCases[] = {
      {"", 100},         {"50", 50}, {"+20", 120},  {"-20", 80},  {"%x%+-5", 95},
      {"10 - 2 + 1", 9}, {"abc", 0}, {"{X}-1", 99}, {"--5", 105},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expression);
    ByteString expression(c.expression);
    EXPECT_EQ(engine.EvaluatePositionExpression(engine.position().x(), expression), c.value);
  }
}

// One number sets both opacities; two set fill, then stroke. A percent sign divides by 100, and
// without it the number is taken as it stands, so "50" gives 50 and is not limited to 1.
TEST(PdfEditEngineBase, ParsesFontStyles) {
  const struct {
    const char* style;
    bool bold, italic;
    double fill, stroke;
  } kCases[] = {
      {"Bold Italic", true, true, 0, 0}, {"bold 30% 60%", true, false, 0.3, 0.6},
      {"50%", false, false, 0.5, 0.5},   {"50", false, false, 50, 50},
      {".5", false, false, 0.5, 0.5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.style);
    FontStyle style;
    style.Parse(c.style);
    EXPECT_EQ(style.bold, c.bold);
    EXPECT_EQ(style.italic, c.italic);
    EXPECT_DOUBLE_EQ(style.fill_opacity, c.fill);
    EXPECT_DOUBLE_EQ(style.stroke_opacity, c.stroke);
  }
  EditEngine engine;
  ASSERT_OK(engine.SetFont("Helvetica", "14", "Bold Italic", ""));
  EXPECT_EQ(engine.style().font_name(), "Helvetica-BoldOblique");
  // The empty size keeps the 14 of the call before.
  ASSERT_OK(engine.SetFont("times", "", "bold", "red"));
  EXPECT_EQ(engine.style().font_name(), "Times-Bold");
  EXPECT_EQ(engine.style().size(), 14);
  EXPECT_EQ(engine.style().red(), 1);
  // The unknown colour fails the call, but the font name has changed all the same, while the size
  // is still 14.
  EXPECT_EQ(engine.SetFont("courier", "+2", "", "nosuchcolour"), Status(-1));
  EXPECT_EQ(engine.style().font_name(), "courier");
  EXPECT_EQ(engine.style().size(), 14);
}

}  // namespace
}  // namespace vellumark::test
