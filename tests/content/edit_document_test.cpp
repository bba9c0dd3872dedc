#include <gtest/gtest.h>

#include "content/fixtures.h"
#include "pdf/filters.h"

namespace vellumark::test {
namespace {

constexpr std::string_view kStandardFonts = R"(
page = pdf.add_blank_page(page_size=(612, 792))
helvetica = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                               BaseFont=pikepdf.Name.Helvetica,
                               Encoding=pikepdf.Name.WinAnsiEncoding)
times = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                           BaseFont=pikepdf.Name('/Times-Roman'))
page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=pdf.make_indirect(helvetica),
                                                            T=pdf.make_indirect(times)))
page.Contents = pdf.make_stream(b'BT /F1 12 Tf 72 700 Td (Hello World) Tj 0 -20 Td '
    b'[(Hel) -20 (lo) 30 ( again)] TJ 0 -20 Td (Hello skipped) Tj /T 12 Tf 0 -20 Td '
    b'(Hello Times) Tj ET')
)";

std::string Text(std::string_view pdf) { return Judge("pdftotext -q in.pdf -", pdf).out; }

TEST(EditDocument, BuildsOnePageContentPerPage) {
  EditEngine engine(MakeWithPikepdf("for i in range(3): pdf.add_blank_page()"));
  EXPECT_EQ(engine.document.GetPageContents().size(), 3u);
  ASSERT_OK(engine.Open(MakeWithPikepdf("pdf.add_blank_page()")));
  EXPECT_EQ(engine.document.GetPageContents().size(), 1u);
  EXPECT_FALSE(engine.Page(0).IsModified());
}

TEST(EditDocument, ReplacesTextInAStandardFont) {
  EditEngine engine(MakeWithPikepdf(kStandardFonts));
  engine.skip_entries = {2};
  EXPECT_EQ(engine.Page(0).ReplaceText("Hello", "\xC3\xA9\xE2\x82\xAC"),
            3);  // the skipped occurrence is not counted
  ASSERT_EQ(engine.events.size(), 4u);
  EXPECT_EQ(engine.events[3].entry, 3);
  EXPECT_EQ(engine.events[0].pattern, "Hello");

  const std::string saved = engine.Save();
  EXPECT_EQ(Text(saved),
            "\xC3\xA9\xE2\x82\xAC World\n\xC3\xA9\xE2\x82\xAC again\nHello skipped\n"
            "\xC3\xA9\xE2\x82\xAC Times\n\n\f");
  EXPECT_TRUE(IsSound(saved));
  // Times without an encoding cannot show the euro: a new Times with WinAnsiEncoding does.
  const std::string fonts = Judge("pdffonts in.pdf", saved).out;
  EXPECT_NE(fonts.find("Helvetica"), std::string::npos) << fonts;
  EXPECT_EQ(CountOf(fonts, "Times-Roman"), 2) << fonts;
}

TEST(EditDocument, AddsAndReplacesTextInAnEmbeddedFont) {
  EditEngine engine(MakeWithPikepdf("pdf.add_blank_page(page_size=(612, 792))"));
  TextStyle style;
  style.SetFontName("DejaVu Sans");
  style.SetSize(14);
  ASSERT_OK(engine.Page(0).AddTextRun("Hello embedded text", "72", "700", style, false));
  const std::string added = engine.Save();
  EXPECT_EQ(Text(added), "Hello embedded text\n\n\f");
  EXPECT_TRUE(IsSound(added));

  EditEngine second(added);
  EXPECT_EQ(second.Page(0).ReplaceText("embedded", "\xC3\xA9\xE2\x82\xAC"), 1);
  const std::string replaced = second.Save();
  EXPECT_EQ(Text(replaced), "Hello \xC3\xA9\xE2\x82\xAC text\n\n\f");
  EXPECT_TRUE(IsSound(replaced));
  const std::string fonts = Judge("pdffonts in.pdf", replaced).out;
  EXPECT_EQ(CountOf(fonts, "DejaVuSans"), 2) << fonts;

  // A second save writes no font again: the written runs are not read as text of the new font.
  const std::string again = second.Save();
  EXPECT_EQ(Text(again), "Hello \xC3\xA9\xE2\x82\xAC text\n\n\f");
  EXPECT_EQ(CountOf(Judge("pdffonts in.pdf", again).out, "DejaVuSans"), 2);
}

TEST(EditDocument, ReadsTheStreamsOfAnArrayAsOneWithLineFeedsBetween) {
  EditEngine engine(
      MakeWithPikepdf("page = pdf.add_blank_page()\n"
                      "page.obj.Contents = pikepdf.Array([pdf.make_stream(b'BT (a) Tj ET q'), "
                      "pdf.make_stream(b'Q')])"));
  ByteString content;
  ASSERT_OK(ContentParser::GetPageContents(engine.Page(0).GetPageDictionary(), content));
  EXPECT_EQ(content, "BT (a) Tj ET q\nQ");
  ByteString written;
  ASSERT_OK(engine.Page(0).WriteContent(written));
  EXPECT_EQ(written, "q\r\nBT\r\n(a) Tj\r\nET\r\nq\r\nQ\r\nQ\r\n");
}

// A filter of pictures is none that content is read through.
TEST(EditDocument, RefusesToRewriteContentInAnotherFilter) {
  EditEngine engine(
      MakeWithPikepdf("page = pdf.add_blank_page()\n"
                      "page.obj.Contents = pdf.make_stream(b'42 54 20 45 54>', "
                      "Filter=pikepdf.Name.DCTDecode)"));
  EXPECT_FALSE(engine.Page(0).IsWritable());
  EXPECT_EQ(engine.Page(0).ChildCount(), 0);
  TextStyle style;
  style.SetFontName("Helvetica");
  ASSERT_OK(engine.Page(0).AddTextRun("new", "10", "10", style, false));
  EXPECT_EQ(engine.document.WriteChanges(false, 0, 0), error::kUnsupportedFilter);
}

TEST(EditDocument, GivesAPageThatSharesItsContentAStreamOfItsOwn) {
  EditEngine engine(MakeWithPikepdf(
      "shared = pdf.make_stream(b'BT /F1 12 Tf 72 700 Td (shared) Tj ET')\n"
      "font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, "
      "Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))\n"
      "for i in range(2):\n"
      "    page = pdf.add_blank_page()\n"
      "    page.obj.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))\n"
      "    page.obj.Contents = shared\n"));
  EXPECT_EQ(engine.Page(0).ReplaceText("shared", "own"), 1);
  const std::string saved = engine.Save();
  EXPECT_TRUE(IsSound(saved));
  EXPECT_EQ(Text(saved), "own\n\n\fshared\n\n\f");
}

// What one call's rewrite of a shared stream gave serves a page in a later call only while the
// stream holds the data it was made of: once the data changes, the next page is rewritten from
// what the stream holds then, and the page rewritten before keeps its own.
TEST(EditDocument, RewritesASharedStreamFromTheDataItHoldsInEachCall) {
  EditEngine engine(MakeWithPikepdf(
      "shared = pdf.make_stream(b'BT /F1 12 Tf 72 700 Td (Hello shared) Tj ET')\n"
      "font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, "
      "Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))\n"
      "for i in range(4):\n"
      "    page = pdf.add_blank_page()\n"
      "    page.obj.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))\n"
      "    page.obj.Contents = shared\n"));
  PdfHelpers::InflateBudget& budget = engine.document.file().inflate_budget();
  budget.StartOperation();
  EXPECT_EQ(engine.Page(0).ReplaceText("Hello", "Bye"), 1);
  budget.StartOperation();
  EXPECT_EQ(engine.Page(1).ReplaceText("Hello", "Bye"), 1);
  PdfObject* contents = nullptr;
  ASSERT_OK(engine.document.pages()[2].dictionary()->GetValue("Contents", contents));
  auto* stream = As<PdfStream>(contents);
  ASSERT_NE(stream, nullptr);
  ASSERT_OK(stream->SetData(ByteString("BT /F1 12 Tf 72 700 Td (Hello changed) Tj ET")));
  budget.StartOperation();
  EXPECT_EQ(engine.Page(2).ReplaceText("Hello", "Bye"), 1);
  const std::string saved = engine.Save();
  EXPECT_TRUE(IsSound(saved));
  EXPECT_EQ(Text(saved), "Bye shared\n\n\fBye shared\n\n\fBye changed\n\n\fHello changed\n\n\f");
  // The first two pages show one stream, written once.
  Judge("true", saved);
  EXPECT_EQ(Scratch().Python("import pikepdf\n"
                             "pdf = pikepdf.open('in.pdf')\n"
                             "print([p.Contents.objgen for p in pdf.pages].count("
                             "pdf.pages[0].Contents.objgen))\n"),
            "2\n");
}

/// A rewrite of several pieces, such as a plan gives the runs of one letter.
std::shared_ptr<const ContentRewrite> RewriteOf(const std::vector<std::string>& pieces) {
  auto rewrite = std::make_shared<ContentRewrite>();
  ByteString deflated, ends;
  for (const std::string& piece : pieces) {
    ByteString one;
    EXPECT_OK(PdfHelpers::Deflate(piece, one));
    deflated.Append(one.view());
    ContentRewrite::AppendEnd(deflated.size(), piece.size(), ends);
  }
  rewrite->deflated = CompactString(deflated.view());
  rewrite->ends = CompactString(ends.view());
  return rewrite;
}

// Letters that show the same bytes at a place share one stream for it, whatever rewrite holds
// them, and each page's Contents is an array of their numbers that the save writes; a page
// written again takes its array's number again.
TEST(EditDocument, WritesOneStreamForEqualPiecesOfLetters) {
  EditEngine engine(MakeWithPikepdf(
      "helvetica = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, "
      "Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))\n"
      "for i in range(2):\n"
      "    page = pdf.add_blank_page(page_size=(612, 792))\n"
      "    page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helvetica))\n"));
  // Deflated, as CompressStreams writes content, so that each stream is counted by its filter.
  engine.document.settings().compress_streams = true;
  const auto line = [](int y, const char* text) {
    return "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
  };
  const std::shared_ptr<const ContentRewrite> letters[2] = {
      RewriteOf({line(700, "Dear"), line(680, "Ann"), line(660, "Yours")}),
      RewriteOf({line(700, "Dear"), line(680, "Bob"), line(660, "Yours")})};
  std::vector<ObjectId> ids[2];
  for (int letter = 0; letter < 2; ++letter) {
    for (uint32_t piece = 0; piece < 3; ++piece)
      ids[letter].push_back(engine.document.WrittenPiece(letters[letter], piece, false));
  }
  EXPECT_EQ(ids[0][0], ids[1][0]);
  EXPECT_EQ(ids[0][2], ids[1][2]);
  EXPECT_NE(ids[0][1], ids[1][1]);
  EXPECT_NE(ids[0][0], ids[0][2]);
  uint32_t slots[2] = {0, 0};
  ObjectId arrays[2];
  for (int page = 0; page < 2; ++page) {
    arrays[page] = engine.document.WrittenContents(slots[page], ids[page]);
    PdfDictionary& dictionary = *engine.document.pages()[page].dictionary();
    dictionary.SetReference("Contents", arrays[page]);
    dictionary.MarkEnclosingChanged();
  }
  const std::string saved = engine.Save();
  EXPECT_TRUE(IsSound(saved));
  EXPECT_EQ(Judge("pdftotext -raw in.pdf -", saved).out,
            "Dear\nAnn\nYours\n\fDear\nBob\nYours\n\f");
  EXPECT_EQ(CountOf(saved, "/FlateDecode"), 4);
  EXPECT_EQ(CountOf(saved, std::to_string(arrays[1].number) + " 0 obj\n[" +
                               std::to_string(ids[1][0].number) + " 0 R " +
                               std::to_string(ids[1][1].number) + " 0 R " +
                               std::to_string(ids[1][2].number) + " 0 R]\nendobj\n"),
            1);

  // The first letter shows its pieces the other way round, under the number it had.
  const std::vector<ObjectId> reversed(ids[0].rbegin(), ids[0].rend());
  EXPECT_EQ(engine.document.WrittenContents(slots[0], reversed), arrays[0]);
  const std::string again = engine.Save();
  EXPECT_TRUE(IsSound(again));
  EXPECT_EQ(Judge("pdftotext -raw in.pdf -", again).out,
            "Yours\nAnn\nDear\n\fDear\nBob\nYours\n\f");
  // Its earlier array is not written beside it for nothing.
  EXPECT_EQ(CountOf(again, " 0 obj\n["), 2);
}

// What a save wrote from the pages of one document is not written into the next one read.
TEST(EditDocument, ForgetsThePiecesOfADocumentReadBefore) {
  EditEngine engine(MakeWithPikepdf("for i in range(40): pdf.add_blank_page()"));
  engine.document.settings().compress_streams = true;
  const std::vector<ObjectId> ids = {
      engine.document.WrittenPiece(RewriteOf({"BT ET\n", "0 0 m 9 9 l S\n"}), 1, false)};
  uint32_t slot = 0;
  PdfDictionary& dictionary = *engine.document.pages()[0].dictionary();
  dictionary.SetReference("Contents", engine.document.WrittenContents(slot, ids));
  dictionary.MarkEnclosingChanged();
  EXPECT_EQ(CountOf(engine.Save(), "/FlateDecode"), 1);
  ASSERT_OK(engine.Open(MakeWithPikepdf("for i in range(40): pdf.add_blank_page()")));
  const std::string next = engine.Save();
  EXPECT_EQ(CountOf(next, "/FlateDecode"), 0);
  EXPECT_EQ(CountOf(next, " 0 obj\n["), 0);
}

TEST(EditDocument, LeavesAnUntouchedDocumentAsItWas) {
  const std::string input = MakeWithPikepdf(kStandardFonts);
  EditEngine engine(input);
  Scratch().Write("original.pdf", input);
  Judge("true", engine.Save());
  EXPECT_EQ(Scratch().Python("import pikepdf\n"
                             "a, b = pikepdf.open('original.pdf'), pikepdf.open('in.pdf')\n"
                             "print(a.pages[0].Contents.read_raw_bytes() ==\n"
                             "      b.pages[0].Contents.read_raw_bytes())\n"),
            "True\n");
}

TEST(EditDocument, KeepsTheSignaturesOfAnUntouchedDocument) {
  REQUIRE_TEST_DATA();
  int checked = 0;
  for (const std::string& path : ListFiles(DataDir() + "/pdf/signed", ".pdf")) {
    const std::string input = ReadFile(path);
    const int valid =
        CountOf(Judge("timeout 30 pdfsig -nocert in.pdf", input).out, "Signature is Valid");
    if (valid == 0 || checked == 4) continue;
    SCOPED_TRACE(path);
    EditEngine engine;
    if (!engine.Open(input).ok() || engine.document.IsEncrypted()) continue;
    ++checked;
    const std::string saved = engine.Save();
    ASSERT_TRUE(saved.starts_with(input));
    // The update, if any, holds no page: nothing was changed.
    EXPECT_EQ(CountOf(saved.substr(input.size()), "/Page"), 0);
    EXPECT_EQ(CountOf(Judge("timeout 30 pdfsig -nocert in.pdf", saved).out, "Signature is Valid"),
              valid);
  }
  EXPECT_EQ(checked, 4);
}

}  // namespace
}  // namespace vellumark::test
