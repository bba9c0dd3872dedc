/*
 * Builds small PDF files in memory, or takes real ones, and checks what a loaded document answers
 * about its pages, form fields and attachments, and what it writes when it signs, attaches or
 * encrypts. Many tests open the same bytes twice, by default and after SetPagesOnDemand(true),
 * which is set before Open, and demand equal answers. Whether an object was read is seen from the
 * target() of its reference, which is null until then. Saved files are read back by qpdf and other
 * tools as well as by a second Engine.
 */
#include <regex>

#include "certs/certificate.h"
#include "document/embedded_file.h"
#include "document/fixtures.h"
#include "document/form.h"

namespace vellumark::test {
namespace {

TEST(Document, ReadsThePageTree) {
  Engine engine(
      AssemblePdf({"<</Type/Catalog/Pages 2 0 R>>",
                   "<</Type/Pages/Kids[3 0 R 7 6 0 R]/MediaBox[612 7 0 R 0 0]/Rotate -90>>",
                   "<</Parent 2 0 R/Kids[4 0 R 2 0 R 5 0 R]/CropBox[1 2 3 4]>>",
                   "<</Type/Page/Parent 3 0 R/Rotate 450>>", "<</Parent 3 0 R>>",
                   "<</Type/Page/Parent 6 0 R/UserUnit 2>>", "792"}));
  const std::vector<PageRecord>& pages = engine.document.pages();
  ASSERT_EQ(pages.size(), 3);
  // Page 0 is object 4. Its own /Rotate 450 comes down to 450 - 360 = 90. Its box is inherited
  // from the root, where 612 792 0 0 names the corners in reverse and takes 792 from object 7, so
  // the corners have to be sorted before a width of 612 and a height of 792 come out.
  EXPECT_EQ(std::tuple(pages[0].width(), pages[0].height(), pages[0].rotation),
            std::tuple(612, 792, 90));
  // Object 5 has no Type and no Kids and still counts as a page. It takes -90 from the root, which
  // becomes 270, and the crop box from node 3. That node also lists the root among its Kids, a
  // link back that must not be followed.
  EXPECT_EQ(pages[1].rotation, 270);
  EXPECT_EQ(pages[1].crop_box, (PdfRectangle{1, 2, 3, 4}));
  // Object 6 names itself as its parent, so the climb for inherited values has to stop there; it
  // never reaches the root's MediaBox, and the width stays 0. The bare 7 before it in Kids is not
  // a reference and adds no page.
  EXPECT_EQ(std::tuple(pages[2].width(), pages[2].user_unit), std::tuple(0, 2));
}

// The plain pages stay unread until they are asked for; what they inherit is read all the same, and
// a page that only its own reading can tell about (a box by reference, a UserUnit) is read at once.
TEST(Document, ReadsPagesOnlyWhenTheyAreNeeded) {
  Engine engine(AssemblePdf({
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R]/Count 6/MediaBox[0 0 300 400]"
      "/Rotate 90>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 200]/Rotate 180/Resources<</Font<<>>>>>>",
      "<</Parent 2 0 R>>",
      "<</Type/Page/Parent 2 0 R/MediaBox 9 0 R>>",
      "<</Type/Page/Parent 2 0 R/Annots[]/CropBox[1 2 3 4]>>",
      "<</Type/Page/Parent 2 0 R/UserUnit 2>>",
      "<</Type/Pages/Parent 2 0 R/Kids[10 0 R]/Count 1/Rotate 270>>",
      "[0 0 50 60]",
      "<</Type/Page/Parent 8 0 R>>",
  }));
  PdfFile& file = engine.document.file();
  // These checks come before pages() and dictionary() are asked, because dictionary() must hand
  // out the object and so has to load it. Object 10 lies under the inner node 8, which shows that
  // a node can be read without its kids.
  for (const int unread : {3, 4, 10}) {
    SCOPED_TRACE(unread);
    EXPECT_EQ(file.root_objects().FindReference({unread, 0})->target(), nullptr);
  }
  const std::vector<PageRecord>& pages = engine.document.pages();
  ASSERT_EQ(pages.size(), 6);
  // In page order these are objects 3, 4, 5, 6, 7 and 10. Object 3 overrides both inherited
  // values, object 5 takes 50 by 60 from object 9, and object 10 gets 270 from node 8 but 300 by
  // 400 from the root above it.
  const struct {
    double width, height;
    int rotation;
    double user_unit;
  } kExpected[] = {{100, 200, 180, 1}, {300, 400, 90, 1}, {50, 60, 90, 1},
                   {300, 400, 90, 1},  {300, 400, 90, 2}, {300, 400, 270, 1}};
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(
        std::tuple(pages[i].width(), pages[i].height(), pages[i].rotation, pages[i].user_unit),
        std::tuple(kExpected[i].width, kExpected[i].height, kExpected[i].rotation,
                   kExpected[i].user_unit));
    ASSERT_NE(pages[i].dictionary(), nullptr);
    EXPECT_TRUE(pages[i].dictionary()->HasKey("Parent"));
  }
  EXPECT_EQ(pages[3].crop_box, (PdfRectangle{1, 2, 3, 4}));
  EXPECT_EQ(pages[0].dictionary()->Find<PdfDictionary>("Resources")->Count(), 1);
}

/// What a caller can read of a page, beside the object it comes from.
auto PageAnswers(const PageRecord& page) {
  return std::tuple(page.media_box.x1, page.media_box.y1, page.media_box.x2, page.media_box.y2,
                    page.crop_box.x1, page.crop_box.y1, page.crop_box.x2, page.crop_box.y2,
                    page.rotation, page.user_unit, page.GetId());
}

// Each page of a lazy open, asked for one at a time, answers as the walk at open does; so do the
// pages of the signatures' widgets, which a lazy open finds without the other pages.
TEST(Document, PagesReadOnDemandAnswerAsPagesReadAtOpen) {
  REQUIRE_TEST_DATA();
  std::vector<std::string> paths = ListFiles(DataDir() + "/pdf/plain", ".pdf");
  for (const std::string& path : ListFiles(DataDir() + "/pdf/signed", ".pdf"))
    paths.push_back(path);
  int compared = 0;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const std::string input = ReadFile(path);
    Engine eager;
    // A file that the full open refuses is passed over, since an open on demand may put the same
    // damage off until the page is asked for; one that opens in full must open on demand too.
    if (!eager.Open(input).ok()) continue;
    Engine lazy;
    lazy.document.SetPagesOnDemand(true);
    ASSERT_OK(lazy.Open(input)) << lazy.error_text();
    ASSERT_EQ(lazy.document.GetSignatureCount(), eager.document.GetSignatureCount());
    // The widget pages are asked of `lazy` before GetPage or pages(), so the answers do not come
    // from a page list filled in meanwhile.
    for (int i = 0; i < eager.document.GetSignatureCount(); ++i) {
      EXPECT_EQ(lazy.document.GetSignature(i)->GetWidgetPage(),
                eager.document.GetSignature(i)->GetWidgetPage());
    }
    ASSERT_EQ(lazy.document.GetSignatureFieldCount(), eager.document.GetSignatureFieldCount());
    for (int i = 0; i < eager.document.GetSignatureFieldCount(); ++i) {
      const SignatureField* lazy_field = nullptr;
      const SignatureField* eager_field = nullptr;
      ASSERT_OK(lazy.document.GetSignatureField(i, lazy_field));
      ASSERT_OK(eager.document.GetSignatureField(i, eager_field));
      EXPECT_EQ(lazy_field->page, eager_field->page);
    }

    // Every page and node loaded, as CollectPages reads the tree, without skims.
    Engine loaded(input);
    std::vector<PageRecord> read;
    PointerList<PdfDictionary> leaves;
    PdfDictionary* root = loaded.Catalog().Find<PdfDictionary>("Pages");
    // A third reading that loads everything serves as the reference. Once the tree or one leaf
    // cannot be read, `readable` turns false, no further leaf is tried, and the comparisons with
    // `read` are skipped for this file.
    bool readable = root && CollectPages(*root, leaves).ok();
    for (PdfDictionary* leaf : leaves)
      readable = readable && ReadPageRecord(*leaf, read.emplace_back()).ok();

    const std::vector<PageRecord>& pages = eager.document.pages();
    if (readable) {
      EXPECT_EQ(read.size(), pages.size());
    }
    for (size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE(i);
      if (readable && i < read.size()) {
        EXPECT_EQ(PageAnswers(pages[i]), PageAnswers(read[i]));
      }
      const PageRecord* page = nullptr;
      ASSERT_OK(lazy.document.GetPage(static_cast<int>(i), page));
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(PageAnswers(*page), PageAnswers(pages[i]));
      ASSERT_NE(page->dictionary(), nullptr);
      EXPECT_EQ(page->dictionary()->HasKey("Annots"), pages[i].dictionary()->HasKey("Annots"));
    }
    // One past the last page is not an error: the status is OK and the page comes back null.
    const PageRecord* past = nullptr;
    ASSERT_OK(lazy.document.GetPage(static_cast<int>(pages.size()), past));
    EXPECT_EQ(past, nullptr);
    EXPECT_EQ(lazy.document.pages().size(), pages.size());
    EXPECT_EQ(lazy.document.GetPageCount(), eager.document.GetPageCount());
    compared += !pages.empty();
  }
  // Files without pages and files that do not open are not counted; the bound keeps the test from
  // passing on a data directory that is nearly empty.
  EXPECT_GT(compared, 400);
}

/// Appends an object stream that holds `bodies` as the objects from `first` on, and a
/// cross-reference stream, numbered after it, that places them there.
std::string WithObjectStream(const std::string& pdf, int first,
                             const std::vector<std::string>& bodies) {
  // With `first` 3 and three bodies the objects are 3, 4 and 5, the object stream is 6 and the
  // cross-reference stream 7. Numbers already used in `pdf` can be reused: the later section
  // replaces the older objects.
  const int stream = first + static_cast<int>(bodies.size());
  std::string header, data;
  for (size_t i = 0; i < bodies.size(); ++i) {
    // The header holds pairs of object number and offset, counted from /First. Bodies of 27, 36
    // and any number of bytes, each followed by a line break, give "3 0 4 28 5 65 ".
    header += std::to_string(first + static_cast<int>(i)) + " " + std::to_string(data.size()) + " ";
    data += bodies[i] + "\n";
  }
  data = header + data;
  const std::string object =
      std::to_string(stream) + " 0 obj\n<</Type/ObjStm/N " + std::to_string(bodies.size()) +
      "/First " + std::to_string(header.size()) + "/Length " + std::to_string(data.size()) +
      ">>stream\n" + data + "\nendstream\nendobj\n";
  // W [1 2 1]: the objects by their place in the stream, then the stream by its offset.
  std::string rows;
  for (size_t i = 0; i < bodies.size(); ++i) {
    rows += {'\2', static_cast<char>(stream >> 8), static_cast<char>(stream), static_cast<char>(i)};
  }
  // The object stream is appended directly behind `pdf`, so its offset is the old size. Two bytes
  // hold it, which limits the input to less than 65536 bytes; a larger offset would lose its upper
  // bits.
  rows += {'\1', static_cast<char>(pdf.size() >> 8), static_cast<char>(pdf.size()), '\0'};
  // Size is one more than the highest object number, in the example 7 + 1 = 8. Index covers the
  // bodies and the object stream, so with `first` 3 it reads [3 4]; the cross-reference stream has
  // no row of its own. Prev leads to the older table, whose `xref` keyword begins one byte after
  // the start of the match.
  const std::string size = std::to_string(stream + 2);
  return pdf + object + std::to_string(stream + 1) + " 0 obj\n<</Type/XRef/Size " + size +
         "/Root 1 0 R/W[1 2 1]/Index[" + std::to_string(first) + " " +
         std::to_string(bodies.size() + 1) + "]/Length " + std::to_string(rows.size()) + "/Prev " +
         std::to_string(pdf.rfind("\nxref") + 1) + ">>stream\n" + rows +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(pdf.size() + object.size()) +
         "\n%%EOF\n";
}

/// The pages with Annots, by the number of the object that is the page, or 0 for one written
/// inside another.
std::vector<int> AnnotatedPages(const PdfDocument& document) {
  PointerList<PdfDictionary> pages;
  EXPECT_OK(document.CollectAnnotatedPages(pages));
  std::vector<int> out;
  for (const PdfDictionary* page : pages) {
    const PdfIndirectObject* holder = HolderOf(page);
    out.push_back(holder ? holder->id().number : 0);
  }
  return out;
}

// The search for pages with Annots, which a lazy open makes from the text of the pages that are not
// loaded, finds what the walk at open finds, however the pages are written; so does the search for
// a page's place.
TEST(Document, FindsThePagesWithAnnotsAsTheWalkAtOpenDoes) {
  const std::string kRoot = "<</Type/Pages/Count 3/Kids[3 0 R 4 0 R 5 0 R]>>";
  const auto tree = [&](const std::string& three, const std::string& four,
                        std::vector<std::string> more = {}) {
    std::vector<std::string> bodies = {"<</Type/Catalog/Pages 2 0 R>>", kRoot, three, four,
                                       "<</Type/Page/Parent 2 0 R>>"};
    bodies.insert(bodies.end(), more.begin(), more.end());
    return AssemblePdf(bodies);
  };
  const std::string kPage = "<</Type/Page/Parent 2 0 R>>";
  const std::string kAnnotated = "<</Type/Page/Parent 2 0 R/Annots[]>>";
  // `annotated` gives the expected object numbers in tree order, with repeats. In the case with
  // the loop, the root leads to node 3, which leads back to 2 and on to 5; then the root's own
  // link to itself is dropped and page 4, listed twice, counts twice, hence 5, 4, 4. An Annots
  // entry counts even when its value is null, as long as it is a key of the page itself.
  const struct {
    const char* name;
    std::string pdf;
    std::vector<int> annotated;
  } kCases[] = {
      {"plain", tree(kPage, kAnnotated), {4}},
      {"escaped name", tree("<</Type/Page/Ann#6Fts[]>>", "<</Type/Pa#67e/Annots[]>>"), {3, 4}},
      {"longer names", tree("<</Type/Page/Annotsx[]>>", "<</Type/Page/XAnnots[]>>"), {}},
      {"in a string", tree("<</Type/Page/T(/Annots[])>>", "<</Type/Page/T<2F416E6E6F7473>>>"), {}},
      {"in a comment",
       tree("<</Type/Page %/Annots[]\n>>", "<</Type/Page/A 1 %x\n/Annots[]>>"),
       {4}},
      {"in a nested dictionary",
       tree("<</Type/Page/Resources<</Annots[]>>>>", "<</Type/Page/Resources<<>>/Annots[]>>"),
       {4}},
      {"as a value", tree("<</Type/Page/S/Annots>>", "<</Type/Page/A[/Annots]>>"), {}},
      {"by reference",
       tree("<</Type/Page/Annots 6 0 R>>", "<</Type/Page/Annots 7 0 R>>", {"[]", "null"}),
       {3, 4}},
      {"shared by reference",
       tree("<</Type/Page/Annots 6 0 R>>", "<</Type/Page/Annots 6 0 R>>", {"[7 0 R]", "<<>>"}),
       {3, 4}},
      {"items and Annots of every kind",
       tree("<</Type/Page/Annots[6 0 R<<>>null 99 0 R]>>", "<</Type/Page/Annots null>>", {"<<>>"}),
       {3, 4}},
      {"not a dictionary", tree("6", "[/Annots]", {"<</Annots[]>>"}), {}},
      {"no type", tree("<</Annots[]>>", "<</Kids[]/Annots[]>>"), {3}},
      {"type by reference",
       tree("<</Type 6 0 R>>", "<</Type 7 0 R/Annots[]>>", {"/Pages", "/Page"}),
       {4}},
      // Annots are not inherited: a node's own are no page's.
      {"inner node",
       tree("<</Type/Pages/Kids[6 0 R]/Annots[]>>", kPage, {"<</Type/Page/Parent 3 0 R>>"}),
       {}},
      {"loop and a lying Count",
       AssemblePdf({"<</Type/Catalog/Pages 2 0 R>>",
                    "<</Type/Pages/Count 9999/Kids[3 0 R 2 0 R 4 0 R 4 0 R]>>",
                    "<</Type/Pages/Kids[2 0 R 5 0 R]/Count 0>>", kAnnotated, kAnnotated}),
       {5, 4, 4}},
      {"direct kids",
       AssemblePdf({"<</Type/Catalog/Pages 2 0 R>>",
                    "<</Type/Pages/Kids[<</Type/Page/Annots[]>> 3 0 R <</Type/Page>>]>>",
                    kAnnotated}),
       {0, 3}},
      {"object stream",
       WithObjectStream(tree(kPage, kPage), 3, {kPage, kAnnotated, "<</Type/Page/Annots[]>>"}),
       {4, 5}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Engine eager;
    ASSERT_OK(eager.Open(c.pdf)) << eager.error_text();
    Engine lazy;
    lazy.document.SetPagesOnDemand(true);
    ASSERT_OK(lazy.Open(c.pdf)) << lazy.error_text();
    EXPECT_EQ(AnnotatedPages(lazy.document), c.annotated);
    EXPECT_EQ(AnnotatedPages(eager.document), c.annotated);
    // So does the place of each page, which a lazy open finds by a walk of its own.
    for (int number = 1; number <= 8; ++number) {
      SCOPED_TRACE(number);
      // The numbers 1 to 8 take in the catalog, the nodes and, in the smaller files, objects that
      // do not exist. Both ways must agree there too, whether on a place or on none.
      std::optional<int> lazy_place, eager_place;
      ASSERT_OK(lazy.document.FindPageIndex({number, 0}, lazy_place));
      ASSERT_OK(eager.document.FindPageIndex({number, 0}, eager_place));
      EXPECT_EQ(lazy_place, eager_place);
    }
  }

  // A damaged page with Annots fails both ways alike; one without them costs the lazy open
  // nothing, as the walk at open does not read it for its Annots either.
  const std::string damaged = tree(kPage, "<</Type/Page/Annots[1 2>>");
  Engine eager;
  const Status refused = eager.Open(damaged);
  Engine lazy;
  lazy.document.SetPagesOnDemand(true);
  const Status lazy_refused = lazy.Open(damaged);
  // The test asks for equal outcomes and not for a failure: the two opens must give the same
  // verdict and the same error text.
  EXPECT_EQ(lazy_refused.ok(), refused.ok());
  EXPECT_EQ(lazy.error_text(), eager.error_text());
}

// The pages are the leaves of the tree, whatever the root's Count says, before the walk and after.
TEST(Document, CountsTheLeavesOfTheTreeWhateverTheRootsCount) {
  // Kids lists objects 3, 5 and 6. Object 4 is the number 3 and serves the last count, which is a
  // reference. The others are right, too large, too small, zero, negative, beyond 32 bits, a
  // fraction and a name.
  for (const char* count : {"3", "7", "1", "0", "-1", "99999999999", "2.5", "/Three", "4 0 R"}) {
    SCOPED_TRACE(count);
    const std::string pdf = AssemblePdf({
        "<</Type/Catalog/Pages 2 0 R>>",
        std::string("<</Type/Pages/Kids[3 0 R 5 0 R 6 0 R]/Count ") + count + ">>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 20]>>",
        "3",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 30 40]>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 50 60]>>",
    });
    Engine lazy;
    lazy.document.SetPagesOnDemand(true);
    ASSERT_OK(lazy.Open(pdf));
    // The count is asked again after one page was read and after pages() was filled, since each
    // step may change what it is answered from.
    EXPECT_EQ(lazy.document.GetPageCount(), 3);
    const PageRecord* page = nullptr;
    ASSERT_OK(lazy.document.GetPage(1, page));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->height(), 40);
    EXPECT_EQ(lazy.document.GetPageCount(), 3);
    EXPECT_EQ(lazy.document.pages().size(), 3);
    EXPECT_EQ(lazy.document.GetPageCount(), 3);
    EXPECT_EQ(Engine(pdf).document.GetPageCount(), 3);
  }
}

// A tree that loops, or that cannot be walked, costs a lazy open nothing; its pages are those that
// the walk finds, as at open.
TEST(Document, WalksAHostileTreeOnlyWhenAskedAndAsAtOpen) {
  // From node 3 the walk reaches page 5, and from the root page 4; the three links to object 2 are
  // loops and add nothing. The counts of one and two million must not influence the result.
  const std::string loop = AssemblePdf({
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[2 0 R 3 0 R 4 0 R 2 0 R]/Count 2000000>>",
      "<</Type/Pages/Kids[2 0 R 5 0 R]/Count 1000000>>",
      "<</Type/Page/Parent 2 0 R>>",
      "<</Type/Page/Parent 3 0 R>>",
  });
  Engine eager(loop);
  Engine lazy;
  lazy.document.SetPagesOnDemand(true);
  ASSERT_OK(lazy.Open(loop));
  EXPECT_EQ(lazy.document.GetPageCount(), 2);
  ASSERT_EQ(eager.document.pages().size(), 2);
  ASSERT_EQ(lazy.document.pages().size(), 2);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(lazy.document.pages()[i].GetId(), eager.document.pages()[i].GetId());
  }

  const std::string broken = AssemblePdf({
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 20]>>",
      "<</Type/Page/Parent 2 0 R/MediaBox 5 0 R>>",
      "<</A [1 2>>",
  });
  // A MediaBox by reference makes the full open read page 4, whose box in object 5 is damaged, so
  // that open fails. On demand the damage stays hidden until that page is asked for.
  Engine refused;
  EXPECT_FALSE(refused.Open(broken).ok());
  Engine opened;
  opened.document.SetPagesOnDemand(true);
  ASSERT_OK(opened.Open(broken));
  EXPECT_EQ(opened.document.GetPageCount(), 2);
  const PageRecord* page = nullptr;
  ASSERT_OK(opened.document.GetPage(0, page));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->height(), 20);
  EXPECT_FALSE(opened.document.GetPage(1, page).ok());
  // The walk for the whole list stops at the damaged page and keeps the one before it, so the list
  // is shorter than the count of 2 given above.
  EXPECT_EQ(opened.document.pages().size(), 1);
}

// An invisible signature and its verification read the signed page and no other.
TEST(Document, SignsAndVerifiesWithoutReadingOtherPages) {
  std::vector<std::string> bodies = {"<</Type/Catalog/Pages 2 0 R>>", ""};
  std::string kids;
  for (int i = 0; i < 5; ++i) {
    kids += std::to_string(3 + i) + " 0 R ";
    bodies.emplace_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>");
  }
  bodies[1] = "<</Type/Pages/Count 5/Kids[" + kids + "]>>";
  Engine signer;
  signer.document.SetPagesOnDemand(true);
  ASSERT_OK(signer.Open(AssemblePdf(bodies)));
  signer.Sign().invisible = true;
  const std::string signed_pdf = signer.Save();
  EXPECT_EQ(ValidSignatures(signed_pdf), 1);

  Engine verifier;
  verifier.document.SetPagesOnDemand(true);
  ASSERT_OK(verifier.Open(signed_pdf));
  ASSERT_EQ(verifier.document.GetSignatureCount(), 1);
  EXPECT_EQ(verifier.document.GetSignature(0)->GetWidgetPage(), 0);
  PdfFile& file = verifier.document.file();
  // The widget is on page 0, object 3, which may be read; objects 4 to 7 must still be untouched
  // after the signature was found. The count and pages() are asked afterwards, as filling the list
  // may read them.
  for (int unread = 4; unread < 8; ++unread) {
    SCOPED_TRACE(unread);
    EXPECT_EQ(file.root_objects().FindReference({unread, 0})->target(), nullptr);
  }
  EXPECT_EQ(verifier.document.GetPageCount(), 5);
  EXPECT_EQ(verifier.document.pages().size(), 5);
}

/// The signatures and the empty signature fields that loading found, with their full names and the
/// pages of their widgets.
std::string FormAnswers(const PdfDocument& document) {
  std::string answers;
  for (int i = 0; i < document.GetSignatureCount(); ++i) {
    const SignatureDictionary& signature = *document.GetSignature(i);
    // A usage-rights signature has a random suffix.
    const std::string_view name = signature.field_name.view();
    // Without a hyphen find() gives npos and substr() keeps the whole name. One entry looks like
    // "sig s/s p0;"; the page is -1 for a widget that no page lists.
    answers += "sig " + std::string(name.substr(0, name.find('-'))) + "/" +
               std::string(signature.full_field_name.view()) + " p" +
               std::to_string(signature.GetWidgetPage()) + ";";
  }
  for (int i = 0; i < document.GetSignatureFieldCount(); ++i) {
    const SignatureField* field = nullptr;
    EXPECT_OK(document.GetSignatureField(i, field));
    answers +=
        "field " + std::string(field->full_name.view()) + " p" + std::to_string(field->page) + ";";
  }
  return answers;
}

/// The status of the list, which a document whose fields a load has not read yet gives, against
/// the one that reads each field whole, over the same objects. `with_fields` counts documents whose
/// lists are not empty.
int CompareFieldLists(const std::string& input, int* with_fields = nullptr) {
  Engine both;
  both.document.SetPagesOnDemand(true);
  // A failed open is accepted here, since the lists can be compared on whatever was loaded;
  // without a trailer there is nothing to start from, and the result is -1.
  both.Open(input).Ignore();
  if (!both.document.file().trailer()) return -1;
  FormFieldList lazy;
  // The list on demand comes first. CollectFields reads the fields whole, and after it no unread
  // field would be left to test.
  const Status lazy_status = lazy.Collect(both.document);
  std::vector<bool> lazy_verdicts;
  PointerList<PdfDictionary> lazy_fields;
  for (size_t i = 0; lazy_status.ok() && i < lazy.size(); ++i) {
    bool is_signature = false;
    // The verdict is asked before Get, which has to load the field to hand it out.
    EXPECT_OK(lazy.IsSignatureField(i, is_signature));
    lazy_verdicts.push_back(is_signature);
    EXPECT_OK(lazy.Get(i, lazy_fields.emplace_back()));
  }
  PointerList<PdfDictionary> eager;
  EXPECT_EQ(CollectFields(both.document, eager).code(), lazy_status.code());
  if (!lazy_status.ok()) return lazy_status.code();
  // Both lists come from one engine, so equal entries are the very same dictionaries, in the same
  // order.
  EXPECT_EQ(lazy_fields, eager);
  std::vector<bool> eager_verdicts;
  for (PdfDictionary* field : eager) {
    bool is_signature = false;
    EXPECT_OK(IsSignatureField(*field, is_signature));
    eager_verdicts.push_back(is_signature);
  }
  EXPECT_EQ(lazy_verdicts, eager_verdicts);
  if (with_fields && !eager.empty()) ++*with_fields;
  return 0;
}

// Loading reads only the fields and widgets that may be signature fields, and finds the same
// signatures, fields, names and widget pages, in the same order and with the same errors, as a
// collection that reads every field does. Fields [...] go into the form, the pages' entries into
// objects 3 and 4, and the bodies start at number 5.
TEST(Document, FormFieldsReadOnlyAsFarAsNeededAnswerAsFieldsReadWhole) {
  const std::string sig =
      "<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/adbe.pkcs7.detached/ByteRange[0 1 2 3]"
      "/Contents<00>>>";
  const std::string widget = "/Type/Annot/Subtype/Widget/Rect[0 0 0 0]";
  // The catalog and page texts are added to objects 1, 3 and 4. In the case with cycles, field 5
  // (a) leads to 6 (b), and 6 to 7, which has no name or type of its own and is b's widget; the
  // links back to 5 and 6 and the double entry in Fields add nothing, so one field a.b remains.
  const struct {
    const char* name;
    std::string catalog, page3, page4;
    std::vector<std::string> bodies;
    std::string answers;
    int code = 0;
    // Objects that must not be loaded. Among the fields written plainly and otherwise, 5, 8 and 10
    // can be told from their bytes to be text fields, while 7 has a comment behind its type key
    // and 9 an escaped key, so those two are left off.
    std::vector<int> unread;
  } kCases[] = {
      {"text fields and a signature",
       "/AcroForm<</Fields[5 0 R 6 0 R 7 0 R]>>",
       "/Annots[5 0 R 7 0 R]",
       "/Annots[6 0 R]",
       {"<<" + widget + "/FT/Tx/T(a)/V(x)/P 3 0 R>>", "<<" + widget + "/FT/Tx/T(b)/P 4 0 R>>",
        "<<" + widget + "/FT/Sig/T(s)/V 8 0 R/P 3 0 R>>", sig},
       "sig s/s p0;",
       0,
       {4, 5, 6}},
      {"a type and names from the parent",
       "/AcroForm<</Fields[5 0 R]>>",
       "/Annots[7 0 R]",
       "/Annots[6 0 R]",
       {"<</FT/Sig/T(form)/Kids[6 0 R 7 0 R]>>",
        "<<" + widget + "/T(one)/Parent 5 0 R/V 8 0 R/P 4 0 R>>",
        "<<" + widget + "/T(two)/Parent 5 0 R>>", sig},
       "sig one/form.one p1;field form.two p0;"},
      {"cycles of Kids, and fields listed twice",
       "/AcroForm<</Fields[5 0 R 5 0 R 6 0 R]>>",
       "/Annots[7 0 R 6 0 R]",
       "",
       {"<</FT/Tx/T(a)/Kids[6 0 R 5 0 R]>>",
        "<<" + widget + "/FT/Sig/T(b)/Parent 5 0 R/Kids[7 0 R]/P 3 0 R>>",
        "<<" + widget + "/Parent 6 0 R/Kids[6 0 R]/P 3 0 R>>"},
       "field a.b p0;"},
      {"a field in Fields, among Kids and on a page, that inherits its type",
       "/AcroForm<</Fields[5 0 R 6 0 R]>>",
       "/Annots[6 0 R]",
       "",
       {"<</FT/Sig/T(f)/Kids[6 0 R]>>", "<<" + widget + "/T(g)/Parent 5 0 R/P 3 0 R>>"},
       "field f.g p0;"},
      {"widgets that only a page leads to",
       "",
       "",
       "/Annots[5 0 R 6 0 R 9 0 R 8 0 R]",
       {"<</Type/Annot/Subtype/Link/Rect[0 0 1 1]>>", "<<" + widget + "/FT/Sig/T(p)/V 7 0 R>>", sig,
        "<</Kids[]/FT/Sig/T(q)>>"},
       "sig p/p p1;field q p0;",
       0,
       {5}},
      {"a type by reference, and an escaped one",
       "/AcroForm<</Fields[5 0 R 6 0 R]>>",
       "",
       "",
       {"<<" + widget + "/FT 7 0 R/T(r)/V 8 0 R>>", "<<" + widget + "/FT/S#69g/T(e)>>", "/Sig",
        sig},
       "sig r/r p-1;field e p-1;"},
      {"Kids shared by reference, with items that are not fields",
       "/AcroForm<</Fields[5 0 R 6 0 R]>>",
       "",
       "",
       {"<</T(a)/Kids 7 0 R>>", "<</T(b)/Kids 7 0 R>>", "[(x) 8 0 R 9 0 R 10 0 R]",
        "<</FT/Sig/T(c)/Parent 5 0 R>>", "12"},
       "field a.c p0;"},
      {"a usage-rights signature that is a field's value",
       "/AcroForm<</Fields[5 0 R]>>/Perms<</UR3 6 0 R>>",
       "/Annots[5 0 R]",
       "",
       {"<<" + widget + "/FT/Sig/T(u)/V 6 0 R/P 3 0 R>>", sig},
       "sig UsageRightsSignature/ p0;"},
      {"fields written in place",
       "/AcroForm<</Fields[<</FT/Sig/T(d)/Kids[5 0 R]>> 6 0 R]>>",
       "",
       "/Annots[5 0 R]",
       {"<<" + widget + "/P 4 0 R>>", "<</FT/Tx/T(t)/Kids[<<" + widget + ">>]>>"},
       "field d p1;"},
      // The pages' Annots, which a skim of an unread page reads where it can, and else the page.
      {"Annots shared by reference",
       "/AcroForm<</Fields[5 0 R]>>",
       "/Annots 7 0 R",
       "/Annots 7 0 R",
       {"<<" + widget + "/FT/Tx/T(a)/P 3 0 R>>", "<<" + widget + "/FT/Sig/T(s)/V 8 0 R/P 4 0 R>>",
        "[5 0 R 6 0 R]", sig},
       "sig s/s p1;",
       0,
       {3, 5}},
      {"Annots that name nothing, or null",
       "/AcroForm<</Fields[5 0 R]>>",
       "/Annots 99 0 R",
       "/Annots null",
       {"<<" + widget + "/FT/Sig/T(s)/V 6 0 R/P 4 0 R>>", sig},
       "sig s/s p1;"},
      {"null items, and items that name nothing",
       "",
       "/Annots[5 0 R 99 0 R 6 0 R 7 0 R]",
       "/Annots[null 7 0 R 8 0 R]",
       {"<<" + widget + "/FT/Sig/T(s)/V 9 0 R/P 3 0 R>>", "null",
        "<<" + widget + "/FT/Tx/T(t)/P 4 0 R>>", "<<" + widget + "/FT/Sig/T(e)/P 4 0 R>>", sig},
       "sig s/s p0;field e p1;",
       0,
       {7}},
      {"items written in place",
       "/AcroForm<</Fields[5 0 R]>>",
       "/Annots[5 0 R <<" + widget + "/FT/Sig/T(d)/P 3 0 R>>]",
       "/Annots[6 0 R]",
       {"<<" + widget + "/FT/Tx/T(a)/P 3 0 R>>", "<<" + widget + "/FT/Sig/T(s)/V 7 0 R/P 4 0 R>>",
        sig},
       "sig s/s p1;field d p0;",
       0,
       {5}},
      // Fields whose bytes are read without tokens where they are written plainly.
      {"fields written plainly, and otherwise",
       "/AcroForm<</Fields[5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R]>>",
       "/Annots[5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R]",
       "",
       {"<<" + widget + "/T(a\\)b\r\n(c))/FT/Tx/V<41 42>/MK<</BC[0 0 1]>>/P 3 0 R>>",
        "<<" + widget + "/FT/Sig/T(s>>)/V 11 0 R/P 3 0 R>>",
        "<<" + widget + "/FT %note\n/Tx/T(c)/P 3 0 R>>",
        "<<" + widget + "/FT/Tx/T(d)/P 3\n0\r\nR>>",
        "<<" + widget + "/F#54/Sig/FT/Tx/T(e)/P 3 0 R>>",
        "<<" + widget + "/FT/Tx/T(f)/V(" + std::string(5000, 'x') + ")/P 3 0 R>>", sig},
       "sig s>>/s>> p0;",
       0,
       {5, 8, 10}},
      {"an annotation by reference to a number", "", "/Annots[5 0 R]", "", {"42"}, "", 823},
      {"a number after annotations that a skim tells",
       "/AcroForm<</Fields[5 0 R]>>",
       "/Annots[5 0 R 6 0 R 7 0 R]",
       "",
       {"<<" + widget + "/FT/Tx/T(a)/P 3 0 R>>", "<<" + widget + "/FT/Sig/T(b)/P 3 0 R>>", "42"},
       "",
       823},
      {"Annots by reference to a dictionary", "", "/Annots 5 0 R", "", {"<</A 1>>"}, "", 823},
      {"Annots by reference to a damaged array", "", "/Annots 5 0 R", "", {"[5 0 R"}, "", 1001},
      {"Annots that is a dictionary", "", "", "/Annots<<>>", {}, "", 823},
      {"an annotation that is a string", "", "/Annots[(x)]", "", {}, "", 823},
      {"Annots that is no array", "", "/Annots 5 0 R", "", {"7"}, "", 823},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> bodies = {
        "<</Type/Catalog/Pages 2 0 R" + c.catalog + ">>",
        "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2/MediaBox[0 0 612 792]>>",
        "<</Type/Page/Parent 2 0 R" + c.page3 + ">>", "<</Type/Page/Parent 2 0 R" + c.page4 + ">>"};
    bodies.insert(bodies.end(), c.bodies.begin(), c.bodies.end());
    const std::string input = AssemblePdf(bodies);

    Engine engine;
    engine.document.SetPagesOnDemand(true);
    const Status opened = engine.Open(input);
    EXPECT_EQ(opened.code(), c.code);
    if (c.code) {
      EXPECT_EQ(engine.error_text(), c.code == 823 ? "Invalid annotation." : "Bad object.");
    }
    // This holds after a failed open too: where a number follows the signature field b among the
    // annotations, the expected answer is empty, so b must not be left behind half loaded.
    EXPECT_EQ(FormAnswers(engine.document), c.answers);
    // The names and pages were asked for just before, so this also shows that answering does not
    // load these objects.
    for (const int unread : c.unread) {
      SCOPED_TRACE(unread);
      EXPECT_EQ(engine.document.file().root_objects().FindReference({unread, 0})->target(),
                nullptr);
    }

    // The separate list of fields has to fail with the code that loading gave, or return 0 after
    // equal lists.
    EXPECT_EQ(CompareFieldLists(input), c.code);
  }
}

// So do the real documents.
TEST(Document, FormFieldsOfRealDocumentsReadOnlyAsFarAsNeededAnswerAsFieldsReadWhole) {
  REQUIRE_TEST_DATA();
  std::vector<std::string> paths = ListFiles(DataDir() + "/pdf/plain", ".pdf");
  for (const std::string& path : ListFiles(DataDir() + "/pdf/signed", ".pdf"))
    paths.push_back(path);
  int with_fields = 0;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // The returned code is ignored, as real files may be damaged; differences between the two
    // lists are reported inside.
    CompareFieldLists(ReadFile(path), &with_fields);
  }
  EXPECT_GT(with_fields, 80);
}

TEST(Document, ReadsRequirementsAndTheSecurityStore) {
  Engine engine(
      OnePage("/Requirements[<<>><</S/EnableJavaScripts/RH[<</S/JS/Script<FEFF0041>>>]>>]"
              "/DSS<</Certs[(no stream) 4 0 R]/CRLs[5 0 R 4 0 R 4 0 R]>>",
              "",
              {"<</Length 3>>stream\nabc\nendstream",
               "<</Length 3/Filter/FlateDecode>>stream\nbad\nendstream"}));
  // The empty dictionary among the requirements is skipped, and the script <FEFF0041>, UTF-16 text
  // with a byte order mark, is read as "A".
  ASSERT_EQ(engine.document.requirements().size(), 1);
  EXPECT_EQ(engine.document.requirements()[0].handlers.at(0).script, "A");
  // The string among Certs is no stream and is skipped. Among the CRLs, object 5 does not inflate
  // and is skipped too, and object 4, listed twice, is taken once. One bad entry does not cost the
  // others.
  EXPECT_EQ(engine.document.dss().certificates, std::vector<ByteString>{"abc"});
  EXPECT_EQ(engine.document.dss().crls, std::vector<ByteString>{"abc"});
}

TEST(Document, GivesACodeForHostileStructure) {
  // Objects 4 to 4999 form a chain of 4996 fields, linked by Parent and Kids. Anything that goes
  // down it by recursion gets that deep. The last one names object 5000, which does not exist.
  std::vector<std::string> chain;
  for (int i = 4; i < 5000; ++i) {
    chain.push_back("<</FT/Sig/T(a)/Parent " + std::to_string(i - 1) + " 0 R/Kids[" +
                    std::to_string(i + 1) + " 0 R]>>");
  }
  const std::string form = "/AcroForm<</Fields[4 0 R]>>";
  const struct {
    const char* name;
    std::string pdf;
    Status open = Status::Ok();
    Status save = Status::Ok();
  } kCases[] = {
      {"field cycle", OnePage(form, "",
                              {"<</T(a)/Parent 5 0 R/Kids[5 0 R]>>",
                               "<</FT/Sig/T(b)/Parent 4 0 R/Kids[4 0 R]>>"})},
      {"long chain", OnePage(form, "", chain)},
      {"reference cycle", OnePage(form, "/Annots 4 0 R", {"5 0 R", "4 0 R"})},
      {"name tree cycle", OnePage("/Names<</EmbeddedFiles 4 0 R>>", "", {"<</Kids[4 0 R]>>"})},
      {"huge size", Replaced(OnePage(), "/Size 4", "/Size 2147483647")},
      {"catalog", AssemblePdf({"[]"}), error::kBadCatalog},
      {"annotation", OnePage("", "/Annots[7]"), error::kBadAnnotation},
      {"requirements", OnePage("/Requirements<<>>"), error::kBadRequirements},
      {"linearization", OnePage("/Linearized 1"), error::kBadLinearization},
      {"form", OnePage("/AcroForm[]"), Status::Ok(), error::kBadAcroForm},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Engine engine;
    ASSERT_EQ(engine.Open(c.pdf), c.open);
    if (!c.open.ok()) continue;
    // An attachment and an empty field make the save go through the name tree and the form, which
    // is where a cycle or a bad form shows. A form that is an array passes the open and is refused
    // here.
    engine.Attach("a", "b");
    engine.Sign().empty_field = true;
    EXPECT_EQ(engine.TrySave(), c.save);
  }
}

TEST(Document, CapturesTheDataOfADeferredSignature) {
  Engine engine(OnePage());
  PdfSecurityHandler& handler = *engine.Sign().handler;
  ByteString value;
  EXPECT_EQ(engine.document.SignData(Certificate(), "data", "SHA256", false, value),
            error::kCannotSignData);
  // In this mode no key is needed: the empty Certificate was refused above, and now the value
  // comes back as ten FF bytes while the data to sign are kept for captured_sign_data().
  handler.set_deferred_mode(DeferredMode::kSignatureValue);
  EXPECT_OK(engine.document.SignData(Certificate(), "data", "SHA256", false, value));
  EXPECT_EQ(ToHex(value), "ffffffffffffffffffff");
  EXPECT_EQ(engine.document.captured_sign_data(), "data");
}

TEST(Document, CopiesAnInputThatDoesNotStandAtItsStart) {
  Engine engine;
  engine.input.OpenMemory("junk" + OnePage());
  ASSERT_OK(engine.input.Seek(4));
  ASSERT_OK(engine.document.Open(engine.input));
  // Emptying the input after the open proves that the save works from a copy.
  engine.input.OpenMemory();
  engine.Sign();
  EXPECT_TRUE(engine.Save().starts_with(OnePage()));

  engine.document.settings().temp_path = Tools().Path("missing");
  EXPECT_EQ(engine.document.Open(engine.input), error::kCannotCreateTempFile);
}

std::string FileSpec(const std::string& name) {
  return "(" + name + ")<</Type/Filespec/F(" + name + ")/EF<</F 4 0 R>>>>";
}

TEST(Attachments, GoIntoTheRightLeafOfASignedFile) {
  const std::string stream = "<</Length 3/Params<</ModDate(never)>>>>stream\nold\nendstream";
  const std::string inputs[] = {
      OnePage("/Names<</EmbeddedFiles<</Names 5 0 R>>>>", "",
              {stream, "[" + FileSpec("b") + FileSpec("m") + FileSpec("x") + "]"}),
      OnePage("/Names<</EmbeddedFiles<</Kids[5 0 R]>>>>", "",
              {stream, "<</Limits[(b)(x)]/Kids[6 0 R 7 0 R 8 0 R]>>",
               "<</Limits[(b)(b)]/Names[" + FileSpec("b") + "]>>",
               "<</Limits[(m)(m)]/Names[" + FileSpec("m") + "]>>",
               "<</Limits[(x)(x)]/Names[" + FileSpec("x") + "]>>"}),
  };
  for (const std::string& input : inputs) {
    Engine engine(input);
    // Signing first means that the changes below come as an update after signed bytes, and the
    // signature has to stay valid.
    engine.Sign();
    ASSERT_OK(engine.Open(engine.Save()));
    EXPECT_EQ(engine.document.RemoveAttachment(3), error::kIndexOutOfBounds);
    ASSERT_OK(engine.document.RemoveAttachment(1));
    // The names are added out of order. `a` sorts before the lowest limit, b, `p` falls between b
    // and x once m is gone, and `é` sorts after x, so the lower edge, the middle and the upper
    // edge of the tree are tried.
    for (const char* name : {"é", "a", "p"}) engine.Attach(name, std::string("new ") + name);
    const std::string pdf = engine.Save();

    EXPECT_EQ(ValidSignatures(pdf), 1);
    const CommandResult list = Judge("qpdf --list-attachments in.pdf | cut -d' ' -f1", pdf);
    EXPECT_EQ(list.out, "a\nb\np\nx\né\n");
    EXPECT_EQ(list.err, "");
    for (const std::string name : {"a", "p", "é"}) {
      EXPECT_EQ(Tools().Run("qpdf --show-attachment=" + name + " in.pdf"), "new " + name);
    }
    // The second attachment is b. Its data are in object 4, which the removed m shared, so
    // removing an attachment must not take away a stream that others still use.
    EXPECT_EQ(Tools().Run("pdfdetach -save 2 -o got in.pdf && cat got"), "old");
  }
}

TEST(Attachments, ComeFromQpdfAndLeaveNoTrace) {
  Tools().Write("secret.txt", "the secret");
  // Streams stay uncompressed so that the search for "secret" after the removal can find leftover
  // data as well as a leftover name.
  Engine engine(Judge("qpdf --compress-streams=n in.pdf --add-attachment secret.txt "
                      "--mimetype=text/plain --moddate=D:20240102030405Z -- -",
                      OnePage())
                    .out);
  ASSERT_EQ(engine.document.attachments().size(), 1);
  EmbeddedFile& file = *engine.document.attachments()[0];
  EXPECT_EQ(file.subtype, "text/plain");
  EXPECT_EQ(file.size, 10);
  EXPECT_EQ(file.mod_date.millis, 1704164645000);
  engine.output.OpenMemory();
  ASSERT_OK(file.ExtractTo(engine.output));
  EXPECT_EQ(engine.output.data(), "the secret");

  file.af_relationship = "Source";
  file.file_spec_string = "renamed";
  for (int i = 0; i < 2; ++i) {
    // Clearing the key makes the save enter the file under its new name. A second round must not
    // add a second entry to AF.
    file.tree_key.Clear();
    file.changed = true;
    EXPECT_TRUE(Judge("qpdf --list-attachments in.pdf", engine.Save()).out.starts_with("renamed"));
    EXPECT_EQ(engine.Catalog().Find<PdfArray>("AF")->Count(), 1);
  }
  ASSERT_OK(engine.document.RemoveAttachment(0));
  EXPECT_EQ(CountOf(engine.Save(), "secret"), 0);
  EXPECT_EQ(engine.Catalog().Find<PdfArray>("AF")->Count(), 0);

  engine.Attach("stray", "for the previous document");
  // Open drops what was attached before and not yet saved.
  ASSERT_OK(engine.Open(OnePage()));
  EXPECT_EQ(CountOf(engine.Save(), "EmbeddedFiles"), 0);
}

TEST(Attachments, InflateWithinTheBudgetOfTheFileOnlyIntoMemory) {
  // A file of 20 or 40 KB may hold some 33 MB in memory; a file or stream takes any amount.
  const struct {
    size_t megabytes;
    bool held_in_memory;
    Status status;
  } kCases[] = {
      {20, true, Status::Ok()}, {40, true, error::kDecompression}, {40, false, Status::Ok()}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.megabytes);
    ByteString packed;
    // A long run of one letter shrinks about a thousandfold, so 20 MB packs into some 20 KB and
    // the small file asks for far more memory than its size suggests.
    ASSERT_OK(PdfHelpers::Deflate(std::string(c.megabytes << 20, 'a'), packed));
    Engine engine(
        OnePage("/Names<</EmbeddedFiles<</Names[(a) 5 0 R]>>>>", "",
                {"<</Type/EmbeddedFile/Filter/FlateDecode/Length " + std::to_string(packed.size()) +
                     ">>stream\n" + std::string(packed.view()) + "\nendstream",
                 "<</Type/Filespec/F(a)/EF<</F 4 0 R>>>>"}));
    ASSERT_EQ(engine.document.attachments().size(), 1);
    engine.output.OpenMemory();
    EXPECT_EQ(engine.document.attachments()[0]->ExtractTo(engine.output, c.held_in_memory),
              c.status)
        << engine.document.LastErrorText();
    // A refused extraction must leave the output empty and not hold the part inflated before the
    // limit was reached.
    EXPECT_EQ(engine.output.GetSize(), c.status.ok() ? int64_t(c.megabytes << 20) : 0);
    if (!c.status.ok()) {
      EXPECT_NE(engine.document.LastErrorText().find("that the size of the document allows"),
                std::string::npos);
    }
  }
}

std::string Secrets() {
  // One secret each goes into a catalog string, a string in an array, the page's content, the
  // metadata and a field name. Both streams take their length from object 7, and "%secret c" is 9
  // bytes long.
  return OnePage("/Lang(secret a)/Metadata 5 0 R/AcroForm<</Fields[6 0 R]>>",
                 "/Contents 4 0 R/Note[(secret b)]/Annots[6 0 R]",
                 {"<</Length 7 0 R>>stream\n%secret c\nendstream",
                  "<</Length 7 0 R>>stream\n%secret d\nendstream",
                  "<</FT/Sig/T(secret e)/Subtype/Widget>>", "9"});
}

std::string Encrypted(std::string_view pdf) {
  Engine engine(pdf);
  engine.document.SetSecurityHandler(engine.NewHandler<StandardSecurityHandler>());
  EXPECT_OK(engine.document.Encrypt("", ""));
  // The second time shows that the first left the objects plain.
  engine.Save();
  return engine.Save();
}

void ExpectEncryptedOnce(const std::string& pdf, int signatures) {
  EXPECT_EQ(CountOf(pdf, "secret"), 0);
  EXPECT_TRUE(IsSound(pdf));
  EXPECT_EQ(ValidSignatures(pdf), signatures);
  // With --qdf qpdf writes the streams uncompressed, so the text can be counted. It takes off one
  // layer of encryption; a string encrypted twice would stay unreadable and the counts would be
  // too low.
  const std::string by_qpdf = Judge("qpdf --decrypt --qdf in.pdf -", pdf).out;
  EXPECT_EQ(CountOf(by_qpdf, "(Not specified)"), signatures);

  Engine engine(pdf);
  ASSERT_OK(engine.document.Decrypt());
  EXPECT_EQ(engine.document.GetSignatureCount(), signatures);
  while (engine.document.HasSignatures()) {
    // QueueUnsign takes the signature off the list at once, so index 0 is the next one each time
    // and the loop ends.
    ASSERT_OK(engine.document.QueueUnsign(0, UnsignKind::kKeepAppearance));
  }
  const std::string by_us = engine.Save();
  EXPECT_TRUE(IsSound(by_us));
  for (const char letter : {'a', 'b', 'c', 'd', 'e'}) {
    const std::string secret = std::string("secret ") + letter;
    EXPECT_GE(CountOf(by_qpdf, secret), 1) << secret;
    EXPECT_GE(CountOf(by_us, secret), 1) << secret;
  }
}

TEST(Encryption, HappensOnceHoweverOftenTheDocumentIsWritten) {
  // The same objects inside object streams take another way: there the strings are covered by the
  // encryption of the stream that holds them and must not be encrypted by themselves.
  const std::string compressed =
      Judge("qpdf --object-streams=generate --compress-streams=n in.pdf -", Secrets()).out;
  for (const std::string& plain : {Secrets(), compressed}) {
    const std::string pdf = Encrypted(plain);
    ExpectEncryptedOnce(pdf, 0);

    Engine engine(pdf);
    // The mode has to be set before Decrypt, which fixes it. With kKeepEncryption the save can
    // append to the encrypted file and leave its bytes as they were, which starts_with checks
    // below.
    ASSERT_OK(engine.document.SetDecryptionMode(DecryptionMode::kKeepEncryption));
    ASSERT_OK(engine.document.Decrypt());
    ASSERT_OK(engine.document.EncryptDocument("", ""));
    engine.Attach("secret f", "secret g");
    // The first signature fills the field that the document already has, named secret e. Like the
    // attachment's name and data, the signatures are new content that has to be encrypted on its
    // way into the update.
    ASSERT_OK(engine.document.ApplySignatureField(0, engine.Sign()));
    engine.document.GetSignature(0)->reference_kind = ReferenceKind::kCertification;
    engine.Sign();
    const std::string twice_signed = engine.Save();
    EXPECT_TRUE(twice_signed.starts_with(pdf));
    ExpectEncryptedOnce(twice_signed, 2);

    ASSERT_OK(engine.Open(plain));
    EXPECT_EQ(engine.document.GetSecurityHandler(), nullptr);
    engine.document.SetSecurityHandler(engine.NewHandler<StandardSecurityHandler>());
    // One signature may be waiting when Encrypt is called; RefusesWhatTheStateForbids shows the
    // refusal of two.
    engine.Sign();
    ASSERT_OK(engine.document.Encrypt("", ""));
    ExpectEncryptedOnce(engine.Save(), 1);
  }
}

// A certification names each annotation (NM) in the revision that it signs; in an encrypted
// document that name is encrypted with the rest, once, whether the input was encrypted or the save
// encrypts it.
TEST(Encryption, TakesInTheNamesThatACertificationGivesAnnotations) {
  const std::string plain =
      OnePage("/AcroForm<</Fields[4 0 R]>>", "/Annots[4 0 R 5 0 R]",
              {"<</FT/Sig/T(Approval)/Subtype/Widget/Rect[0 0 0 0]>>",
               "<</Type/Annot/Subtype/Text/Rect[9 9 30 30]/Contents(a note)>>"});
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  for (const bool input_encrypted : {true, false}) {
    SCOPED_TRACE(input_encrypted);
    Engine engine(input_encrypted ? Encrypted(plain) : plain);
    if (input_encrypted) {
      ASSERT_OK(engine.document.SetDecryptionMode(DecryptionMode::kKeepEncryption));
      ASSERT_OK(engine.document.Decrypt());
      ASSERT_OK(engine.document.EncryptDocument("", ""));
    } else {
      engine.document.SetSecurityHandler(engine.NewHandler<StandardSecurityHandler>());
      ASSERT_OK(engine.document.Encrypt("", ""));
    }
    ASSERT_OK(engine.document.ApplySignatureField(0, engine.Sign()));
    engine.document.GetSignature(0)->reference_kind = ReferenceKind::kCertification;
    const std::string pdf = engine.Save();
    // A name written in plain would match here. Below, qpdf decrypts object 5 once, so a name
    // encrypted twice would not show its 36 characters, 32 digits and 4 hyphens.
    EXPECT_FALSE(std::regex_search(pdf, uuid));
    EXPECT_EQ(ValidSignatures(pdf), 1);
    const std::string note = Judge("qpdf --show-object=5 in.pdf", pdf).out;
    EXPECT_TRUE(std::regex_search(note, std::regex("/NM \\([0-9a-f-]{36}\\)"))) << note;
  }
}

TEST(Encryption, StartsAfreshWhenTheAlgorithmChanges) {
  for (const auto mode : {DecryptionMode::kAtOnce, DecryptionMode::kStreamsOnDemand,
                          DecryptionMode::kKeepEncryption}) {
    Engine engine(Encrypted(Secrets()));
    ASSERT_OK(engine.document.SetDecryptionMode(mode));
    ASSERT_OK(engine.document.Decrypt());
    CryptSettings& settings = engine.document.GetSecurityHandler()->settings();
    // A file has one Encrypt dictionary, so after a change of algorithm the document is written
    // anew even under kKeepEncryption. The old dictionary must be gone, and streams and strings
    // share one crypt filter, hence the two counts of 1.
    settings.stream_algorithm = settings.string_algorithm = CryptAlgorithm::kAes256;
    ASSERT_OK(engine.document.EncryptDocument("", ""));
    const std::string pdf = engine.Save();
    EXPECT_EQ(CountOf(pdf, "/Standard"), 1);
    EXPECT_EQ(CountOf(pdf, "/AESV3"), 1);
    ExpectEncryptedOnce(pdf, 0);
  }
}

TEST(Encryption, RefusesWhatTheStateForbids) {
  Engine engine(Encrypted(Secrets()));
  EXPECT_EQ(engine.document.Encrypt("", ""), error::kAlreadyEncrypted);
  engine.Sign();
  EXPECT_EQ(engine.TrySave(), error::kBadDecryptionMode);
  ASSERT_OK(engine.document.Decrypt());
  // Decrypt without a mode set beforehand does not help: the signature has to be added to a file
  // that stays encrypted, which takes kKeepEncryption, and after Decrypt the mode cannot be
  // changed.
  EXPECT_EQ(engine.TrySave(), error::kBadDecryptionMode);
  EXPECT_EQ(engine.document.SetDecryptionMode(DecryptionMode::kKeepEncryption),
            error::kDecryptionModeFixed);
  engine.Sign();
  // Two signatures are waiting by now, the one from before Decrypt and this one.
  EXPECT_EQ(engine.document.Encrypt("", ""), error::kTooManySignaturesToEncrypt);

  ASSERT_OK(engine.Open(Encrypted(Secrets())));
  // The request comes before Decrypt starts and still stops it. It does not outlast the document:
  // after the next Open, Decrypt gives its usual answer.
  engine.document.Interrupt();
  EXPECT_EQ(engine.document.Decrypt(), error::kInterrupted);

  ASSERT_OK(engine.Open(Secrets()));
  EXPECT_EQ(engine.document.Decrypt(), error::kNotEncrypted);
  engine.Sign();
  // Encrypting would rewrite the signed bytes and break the signature, so a signed document is
  // refused.
  ASSERT_OK(engine.Open(engine.Save()));
  EXPECT_EQ(engine.document.Encrypt("", ""), error::kCannotEncryptSigned);
}

/// A host's stream whose second read fails, once, as a full disk or a dropped mount may fail it.
class FailingOnce final : public MemoryStream {
 public:
  FailingOnce(ByteString data, bool seekable)
      : MemoryStream(std::move(data)), seekable_(seekable) {}
  int64_t Read(std::span<char> buffer) override {
    ++reads_;
    // The first read is cut to 4 bytes so that the failure strikes in the middle: "atta" has been
    // delivered, and the position stands before "ched bytes".
    if (reads_ == 1) return MemoryStream::Read(buffer.first(std::min<size_t>(buffer.size(), 4)));
    return reads_ == 2 ? -1 : MemoryStream::Read(buffer);
  }
  bool IsSeekable() override { return seekable_; }

 private:
  bool seekable_;
  // Counts calls over the whole life of the stream; seeking back does not reset it, so the failure
  // comes once.
  int reads_ = 0;
};

// An attachment's stream that failed is read again from where it began at the next save; one
// that cannot go back keeps failing rather than embed what is left of it.
TEST(EmbeddedFiles, ReadAStreamThatFailedAgainAtTheNextSave) {
  for (const bool seekable : {true, false}) {
    SCOPED_TRACE(seekable);
    FailingOnce stream("attached bytes", seekable);
    EmbeddedFile file(nullptr);
    file.SetDataStream(&stream);
    ByteString out;
    EXPECT_FALSE(file.LoadData(out).ok());
    // Read on from where it stopped, the stream would give "ched bytes" with an OK status. A
    // seekable one is taken back to its start and gives all of it; the other has to fail again.
    const Status again = file.LoadData(out);
    EXPECT_EQ(again.ok(), seekable);
    if (seekable) {
      EXPECT_EQ(out, "attached bytes");
    }
  }
}

}  // namespace
}  // namespace vellumark::test
