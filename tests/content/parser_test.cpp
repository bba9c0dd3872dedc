/*
 * Tests the parser that turns content streams into a tree of items, and the writing of that tree
 * back to content. Most tests parse a string into a PageContent and compare the written bytes or
 * the extracted text; the awkward cases are compared by meaning instead, with pikepdf reading the
 * content before and after. Other tests look into the tree itself: fonts in force, rectangles,
 * nesting and the ownership of items. The parser gets the page twice, and a null document or
 * rectangle list where a test does not need one.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "content/fixtures.h"

namespace vellumark::test {
namespace {

using namespace std::string_literals;

/// Awkward but valid content: each must come back with the same operators and operands.
const struct {
  const char* name;
  // A std::string, with literals that end in s, because some cases hold NUL bytes at which a plain
  // C string would end.
  std::string content;
} kAwkwardContent[] = {
    {"inline image with binary data",
     "q 10 0 0 10 0 0 cm BI /W 4 /H 1 /BPC 8 /CS /G ID \x00EI\xff E"
     "I\n EI Q 0 g"s},
    {"inline image at the very end", "BI /W 1 /H 1 /BPC 8 /CS /G ID \x7f EI"s},
    {"comments", "0 g % a comment (with a paren\n1 0 0 RG %last"s},
    {"comment between operands", "1 0 % why\n0 1 72 72 cm"s},
    {"nested parentheses", "BT /F1 12 Tf (a(b)c) Tj ET"s},
    {"string ending in an escaped backslash", "BT /F1 12 Tf (a\\\\) Tj (b) Tj ET"s},
    {"NUL bytes", "BT /F1 12 Tf (a\x00)b) Tj ET\x00q\x00Q"s},
    {"hex string before a quote operator", "BT /F1 12 Tf <41 42> ' 1 2 <43> \" ET"s},
    {"operands split by line ends and tabs", "1\n0\t0\r\n1 72\r72 cm 0\n0\n1 rg 1\t2 3 4 re f"s},
    {"tokens without blanks", "BT/F1 12 Tf[(a)-20(b)]TJ(x)Tj ET/Im1 Do 0 0 1 rg/GS1 gs"s},
    {"nested dictionaries", "/P <</MCID 0 /X <</Y (>>)>>>> BDC BT (t) Tj ET EMC"s},
    {"span properties", "BT /Span <</ActualText (fi)>> BDC (f) Tj EMC ET"s},
    {"crossing text and marked content", "/P BMC BT /F1 9 Tf (x) Tj EMC (y) Tj ET"s},
    {"EMC at the top level", "EMC BT (x) Tj ET"s},
    {"array not shown", "[1 2] 0 d 0 J [(a)] pop"s},
    {"unterminated string", "0 g (abc"s},
    {"unterminated array", "0 g [1 (2"s},
    {"numbers without operator", "1 2 3"s},
    {"strange numbers", "+.5 -0 5. 1 rg 12345678.123456789 0 0 1 0 0 cm"s},
    {"text state operators", "BT 1 Tr 2 Tc -3 Tw 100 Tz 14 TL 2 Ts 1 0 0 1 9 9 Tm T* ET"s},
    {"marked content with a name property", "/OC /oc1 BDC 0 0 10 10 re f EMC"s},
};

TEST(ContentParser, KeepsAwkwardContentUnchangedInMeaning) {
  EditDocument document;
  TempDir dir;
  std::string pairs;
  for (size_t i = 0; i < std::size(kAwkwardContent); ++i) {
    const auto& c = kAwkwardContent[i];
    const std::string before = dir.Write("before" + std::to_string(i), c.content);
    const std::string after =
        dir.Write("after" + std::to_string(i), RoundTrip(c.content, &document));
    // The script splits each line at blanks into exactly two names, so the paths must not contain
    // any.
    pairs += before + " " + after + "\n";
  }
  // One Python run judges all the pairs and prints one line for each in the order given, so the
  // loop below can match verdicts to cases by position.
  const std::string verdicts = dir.Python(kSameOperatorsScript, pairs);
  std::istringstream lines(verdicts);
  std::string line;
  for (const auto& c : kAwkwardContent) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "same") << RoundTrip(c.content, &document);
  }
}

TEST(ContentParser, WritesTheItemsInTheirOwnForm) {
  EditDocument document;
  EXPECT_EQ(RoundTrip("BT /F1 12 Tf 72 712 Td (Hello) Tj [(A) -5 (B)] TJ ET", &document),
            "BT\r\n/F1 12 Tf 72 712 Td\r\n(Hello) Tj\r\n[(A) -5 (B)] TJ\r\nET\r\n");
  // The layout is pinned to the byte: a matrix, a colour and a rectangle end their line, while Do
  // and a plain operator such as g are followed by a blank.
  EXPECT_EQ(RoundTrip("q 1 0 0 1 50.5 50 cm /Im1 Do 0.5 0 0 rg 0 0 0 1 K 1 2 3 4 re Q", &document),
            "q\r\n1 0 0 1 50.5 50 cm\r\n/Im1 Do 0.5 0 0 rg\r\n0 0 0 1 K\r\n1 2 3 4 re\r\nQ\r\n");
  EXPECT_EQ(RoundTrip("/P <</MCID 0>> BDC 0 g EMC /Span <<>> BDC EMC", &document),
            "/P <</MCID 0>> BDC\r\n0 g EMC\r\n/Span <<>>\r\nBDC\r\nEMC\r\n");
  // Without a document a font selection stays a name and an operator.
  EXPECT_EQ(RoundTrip("/F1 12 Tf /Im1 Do"), "/F1 12 Tf /Im1 Do ");
}

TEST(ContentParser, BuildsTheTreeWithTheFontInForce) {
  EditDocument document;
  PageContent page;
  page.Init(&document);
  ASSERT_OK(
      ContentParser::Parse("q /A 9 Tf Q BT (before) Tj /B 12 Tf /Span <<>> BDC (in) ' EMC "
                           "q /C 1 Tf Q (after) Tj ET",
                           nullptr, &page, &page, &document));
  PointerList<TextOperatorItem> shown;
  // The search goes into marked content too. The ' operator is held as a T* and a Tj, so its
  // string is the second of the three found here and its line move is the single T* found below.
  page.CollectTextOperators("Tj", shown);
  ASSERT_EQ(shown.size(), 3u);
  // Q restores the font of before its q; marked content keeps the font; one-letter names count.
  EXPECT_EQ(shown[0]->GetString()->GetFontSelection(), nullptr);
  ASSERT_NE(shown[1]->GetString()->GetFontSelection(), nullptr);
  EXPECT_EQ(shown[1]->GetString()->GetFontSelection()->GetName(), "B");
  // The same selection object, not just an equal name: /C was chosen between q and Q, so B is in
  // force again for the last string.
  EXPECT_EQ(shown[2]->GetString()->GetFontSelection(), shown[1]->GetString()->GetFontSelection());

  PointerList<TextOperatorItem> next_lines;
  page.CollectTextOperators("T*", next_lines);
  EXPECT_EQ(next_lines.size(), 1u);
  ByteString text;
  // The line move of the ' operator adds no blank or line break to the text.
  ASSERT_OK(page.ExtractText(text));
  EXPECT_EQ(text, "beforeinafter");
}

// aw ac string " is aw Tw ac Tc string ' (ISO 32000-1, 9.4.3): its string is text, it is written
// back as it came, and when a replacement takes its string the spacing and the line stay.
TEST(ContentParser, ShowsTheStringOfADoubleQuote) {
  PageContent page;
  ASSERT_OK(
      ContentParser::Parse("BT (ab) Tj 1 2 (c) \" 3 4 <64> \" ET", nullptr, &page, &page, nullptr));
  ByteString text;
  ASSERT_OK(page.ExtractText(text));
  EXPECT_EQ(text, "abcd");
  ByteString written;
  ASSERT_OK(page.WriteContent(written));
  EXPECT_EQ(written, "BT\r\n(ab) Tj\r\n1 2 (c) \"\r\n3 4 <64> \"\r\nET\r\n");
  // The match spans two operators: b ends the string of the Tj and c is the whole string of the
  // first double quote. The X goes where the match starts, giving (aX), and the emptied operator
  // leaves its effects behind as 1 Tw, 2 Tc and T*. The second double quote has no part in the
  // match and keeps its form.
  EXPECT_EQ(page.ReplaceText("bc", "X"), 1);
  written.Clear();
  ASSERT_OK(page.WriteContent(written));
  EXPECT_EQ(written, "BT\r\n(aX) Tj\r\n1 Tw\r\n2 Tc\r\nT*\r\n3 4 <64> \"\r\nET\r\n");
}

TEST(ContentParser, ReadsContentNestedTooDeeplyFlat) {
  std::string content;
  for (int i = 0; i < 200; ++i) content += "/P BMC ";
  content += "BT (deep) Tj ET";
  for (int i = 0; i < 200; ++i) content += " EMC";
  PageContent page;
  ASSERT_OK(ContentParser::Parse(content, nullptr, &page, &page, nullptr));
  ByteString text;
  ASSERT_OK(page.ExtractText(text));
  EXPECT_EQ(text, "deep");
  ByteString written;
  ASSERT_OK(page.WriteContent(written));
  // Every opening and closing mark must survive, even those past the depth at which the tree stops
  // nesting.
  EXPECT_EQ(CountOf(written, "BMC"), 200);
  EXPECT_EQ(CountOf(written, "EMC"), 200);
}

TEST(ContentParser, ItemsOutliveThePageTheyWereParsedInto) {
  // Enough items to fill several of the blocks that a parse makes its items from.
  std::string content;
  for (int i = 0; i < 3000; ++i)
    content += "q 1 0 0 1 9 9 cm BT /F1 9 Tf (x" + std::to_string(i) + ") Tj ET Q\n";
  auto first = std::make_unique<PageContent>();
  ASSERT_OK(ContentParser::Parse(content, nullptr, first.get(), first.get(), nullptr));
  PageContent second;
  second.AddChild<OperatorItem>()->Init("q", {});
  // Each round of the loop makes four top-level items: q, cm, the text object and Q. Index 9002 is
  // 4 * 2250 + 2, the text x2250; 6 is 4 * 1 + 2, the text x1; 0 is the first q. Going from the
  // highest index down keeps the lower ones valid while items are taken out.
  for (const int index : {9002, 6, 0}) second.InsertChild(first->DetachChild(index));
  second.AddChild<OperatorItem>()->Init("Q", {});
  // With the first q gone, index 1 is now the text object of x0. It is removed, and then the whole
  // first page goes, before the second page is written: the moved items must not depend on either.
  first->RemoveChild(1);
  first.reset();
  ByteString written;
  ASSERT_OK(second.WriteContent(written));
  EXPECT_EQ(written,
            "q\r\nBT\r\n/F1 9 Tf (x2250) Tj\r\nET\r\nBT\r\n/F1 9 Tf (x1) Tj\r\nET\r\nq\r\nQ\r\n");
}

// Found in a document that qpdf and poppler read: a stray ET closes nothing and stays.
TEST(ContentParser, KeepsAnEtThatNoBtOpened) {
  PageContent page;
  ASSERT_OK(ContentParser::Parse("BT ET ET 0 g", nullptr, &page, &page, nullptr));
  ByteString written;
  ASSERT_OK(page.WriteContent(written));
  // The first ET closes the text object and ends its line; the stray one is written like a plain
  // operator, with a blank after it.
  EXPECT_EQ(written, "BT\r\nET\r\nET 0 g ");
}

TEST(ContentParser, CollectsTheRectangleInForceOncePerTextObject) {
  PageContent page;
  ASSERT_OK(ContentParser::Parse("0 0 10 10 re BT ET BT ET 5 5 1 1 re BT ET", &page.GetRectangles(),
                                 &page, &page, nullptr));
  // Three text objects give two rectangles, since the second BT finds the same rectangle in force
  // as the first and adds nothing.
  ASSERT_EQ(page.GetRectangles().size(), 2u);
  EXPECT_EQ(page.GetRectangles()[1]->x(), 5);
}

TEST(ContentParser, WrapsContentThatChangesTheGraphicsState) {
  // A wrap is added only where some state would leak out. The content q 0 g Q restores all it
  // changes and stays as it is, whereas q 0 g gets an outer q and two Q, one for its own open q
  // and one for the wrap. In the last case the cm after the balanced pair is what calls for the
  // wrap.
  const struct {
    const char* content;
    const char* written;
  } kCases[] = {
      {"1 0 0 1 9 9 cm 0 g", "q\r\n1 0 0 1 9 9 cm\r\n0 g Q\r\n"},
      {"q 0 g Q", "q\r\n0 g Q\r\n"},
      {"q 0 g", "q\r\nq\r\n0 g Q\r\nQ\r\n"},
      {"0 0 9 9 re W n", "q\r\n0 0 9 9 re\r\nW n Q\r\n"},
      // Saved outside marked content, restored inside it: balanced, so one Q closes the wrap.
      {"q /P <</MCID 0>> BDC 0 g Q EMC", "q\r\n/P <</MCID 0>> BDC\r\n0 g Q\r\nEMC\r\n"},
      {"q /P <</MCID 0>> BDC 0 g Q EMC 1 0 0 1 5 5 cm",
       "q\r\nq\r\n/P <</MCID 0>> BDC\r\n0 g Q\r\nEMC\r\n1 0 0 1 5 5 cm\r\nQ\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.content);
    PageContent page;
    ASSERT_OK(ContentParser::Parse(c.content, nullptr, &page, &page, nullptr));
    ASSERT_OK(ContentParser::WrapInSaveRestore(page));
    ByteString out;
    ASSERT_OK(page.WriteContent(out));
    EXPECT_EQ(out, c.written);
  }
}

}  // namespace
}  // namespace vellumark::test
