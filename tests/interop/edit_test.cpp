// PDFEdit, judged by qpdf, poppler and pikepdf.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "interop/host.h"
#include "support/peak_memory.h"
#include "support/python_pdf.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

/// Pages "Page 1" to "Page n" in a nested page tree, which holds their MediaBox and Resources:
/// one font and one image, shared by every page, and a content stream of each.
constexpr char kMakePages[] = R"(
import pikepdf, sys, zlib
from pikepdf import Array, Dictionary, Name
n = int(sys.argv[2])
pdf = pikepdf.new()
font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))
image = pikepdf.Stream(pdf, zlib.compress(bytes([200, 30, 30]) * 16))
image.Type, image.Subtype, image.Width, image.Height = Name.XObject, Name.Image, 4, 4
image.ColorSpace, image.BitsPerComponent, image.Filter = Name.DeviceRGB, 8, Name.FlateDecode
image = pdf.make_indirect(image)
resources = Dictionary(Font=Dictionary(F1=font), XObject=Dictionary(Im1=image))
inner = pdf.make_indirect(Dictionary(Type=Name.Pages, Kids=Array([]), Count=0,
                                     MediaBox=Array([0, 0, 300, 200]), Resources=resources))
for i in range(n):
    text = b'BT /F1 12 Tf 20 100 Td (Page %d) Tj ET q 20 0 0 20 200 20 cm /Im1 Do Q' % (i + 1)
    page = pdf.make_indirect(Dictionary(Type=Name.Page, Parent=inner,
                                        Contents=pdf.make_stream(text)))
    inner.Kids.append(page)
inner.Count = n
root = pdf.make_indirect(Dictionary(Type=Name.Pages, Kids=Array([inner]), Count=n))
inner.Parent = root
pdf.Root.Pages = root
pdf.save(sys.argv[1])
)";

int64_t LongOf(Component& component, int property) {
  int64_t value = -1;
  component.api.get(component.handle, property, 0, nullptr, &value);
  return value;
}

int SetLong(Component& component, int property, int64_t value) {
  return component.api.set(component.handle, property, 0, &value, 0);
}

class Edit : public ::testing::Test {
 protected:
  Edit() {
    for (Component* edit : {&source_, &target_}) edit->Config("EnforcePDFA=false");
  }

  void Make(const std::string& file, int pages) {
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakePages) + " " + file + " " + std::to_string(pages));
  }
  static void Open(Component& edit, const TempDir& dir, const std::string& file) {
    edit.Set(VM_EDIT_INPUT_FILE, dir.Path(file));
    ASSERT_DONE(edit, VM_EDIT_DO_OPEN);
  }
  /// Saves to `file`, which must pass qpdf's check.
  void Save(Component& edit, const std::string& file) {
    edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path(file));
    edit.Set(VM_EDIT_OVERWRITE, 1);
    ASSERT_DONE(edit, VM_EDIT_DO_CLOSE);
    const CommandResult check = dir_.Try("qpdf --check " + file);
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  }
  int PageCount(const std::string& file) {
    return std::stoi(dir_.Run("qpdf --show-npages " + file));
  }
  std::string TextOf(const std::string& file, int page) {
    const std::string number = std::to_string(page);
    std::string text = dir_.Run("pdftotext -f " + number + " -l " + number + " " + file + " -");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\f')) text.pop_back();
    return text;
  }
  /// Makes the new page of the target a copy of the source's page at `index`.
  void Carry(int index) {
    ASSERT_DONE(source_, VM_EDIT_DO_SELECT_PAGE, {index});
    ASSERT_EQ(
        SetLong(target_, VM_EDIT_NEW_PAGE_HANDLE, LongOf(source_, VM_EDIT_SELECTED_PAGE_HANDLE)), 0)
        << target_.error();
  }

  /// Makes the source the form page of kMakeFormPages, the target a page of its own, and appends
  /// two copies of the form page to the target.
  void AppendTwoCopiesOfTheFormPage();

  TempDir dir_;
  Component source_{kPdfEdit};
  Component target_{kPdfEdit};
};

TEST_F(Edit, CopiesPagesWithTheirSharedResourcesOnce) {
  Make("source.pdf", 3);
  Make("target.pdf", 1);
  Open(source_, dir_, "source.pdf");
  Open(target_, dir_, "target.pdf");
  Carry(2);
  EXPECT_EQ(target_.Text(VM_EDIT_NEW_PAGE_WIDTH), "300");
  EXPECT_EQ(target_.Text(VM_EDIT_NEW_PAGE_HEIGHT), "200");
  ASSERT_DONE(target_, VM_EDIT_DO_INSERT_PAGE, {0});
  Carry(1);
  ASSERT_DONE(target_, VM_EDIT_DO_APPEND_PAGE);
  ASSERT_DONE(target_, VM_EDIT_DO_INSERT_PAGE, {3});  // the count: appends again
  Save(target_, "out.pdf");

  EXPECT_EQ(PageCount("out.pdf"), 4);
  const std::string expected[] = {"Page 3", "Page 1", "Page 2", "Page 2"};
  for (int page = 0; page < 4; ++page) EXPECT_EQ(TextOf("out.pdf", page + 1), expected[page]);
  const std::string info = dir_.Run("pdfinfo -f 1 -l 4 out.pdf");
  EXPECT_NE(info.find("Page    4 size:  300 x 200 pts"), std::string::npos) << info;
  // One image and one font object for the three copies, beside those of the target's own page.
  const std::string count = dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('out.pdf')
images = {o.objgen for o in pdf.objects if isinstance(o, pikepdf.Stream) and o.get('/Subtype') == '/Image'}
fonts = {o.objgen for o in pdf.objects if isinstance(o, pikepdf.Dictionary) and o.get('/Type') == '/Font'}
print(len(images), len(fonts), len({p.obj.Contents.objgen for p in pdf.pages}))
)");
  EXPECT_EQ(count, "2 2 4\n");
  const std::string images = dir_.Run("pdfimages -list out.pdf");
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2 + 4) << images;
  EXPECT_NE(dir_.Run("pdffonts out.pdf").find("Helvetica"), std::string::npos);
}

TEST_F(Edit, WithoutSharedKeysEachCopyHasItsOwnResources) {
  Make("source.pdf", 1);
  Make("target.pdf", 1);
  Open(source_, dir_, "source.pdf");
  Open(target_, dir_, "target.pdf");
  EXPECT_EQ(target_.Config("pagecopybyrefelements="), "");
  EXPECT_EQ(target_.Config("PageCopyByRefElements"), "");
  Carry(0);
  ASSERT_DONE(target_, VM_EDIT_DO_APPEND_PAGE);
  ASSERT_DONE(target_, VM_EDIT_DO_APPEND_PAGE);
  Save(target_, "out.pdf");
  const std::string count = dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('out.pdf')
print(len({o.objgen for o in pdf.objects if isinstance(o, pikepdf.Stream) and o.get('/Subtype') == '/Image'}))
)");
  EXPECT_EQ(count, "3\n");
}

// Copies that share their content stream by reference: a page added by a copy shows the stream
// as much as a page of the loaded file does, so an edit of one copy gets a stream of its own and
// leaves the other as it was.
TEST_F(Edit, EditsOneOfTheCopiesThatShareAContentStreamAlone) {
  Make("source.pdf", 1);
  Make("target.pdf", 1);
  target_.Config("PageCopyByRefElements=Resources;Contents");
  Open(source_, dir_, "source.pdf");
  Open(target_, dir_, "target.pdf");
  Carry(0);
  ASSERT_DONE(target_, VM_EDIT_DO_APPEND_PAGE);
  ASSERT_DONE(target_, VM_EDIT_DO_APPEND_PAGE);
  ASSERT_DONE(target_, VM_EDIT_DO_REPLACE_PAGE_TEXT, {1, "Page 1", "Edited"});
  EXPECT_EQ(reinterpret_cast<intptr_t>(target_.result), 1);
  Save(target_, "out.pdf");
  EXPECT_EQ(TextOf("out.pdf", 2), "Edited");
  EXPECT_EQ(TextOf("out.pdf", 3), "Page 1");
}

TEST_F(Edit, EndsCopiedStreamsWithALineFeedUnderPdfA) {
  Make("source.pdf", 1);
  Make("target.pdf", 1);
  for (const auto& [enforce, ends] :
       {std::pair{"true", "True True\n"}, std::pair{"false", "False False\n"}}) {
    SCOPED_TRACE(enforce);
    for (Component* edit : {&source_, &target_})
      edit->Config(std::string("EnforcePDFA=") + enforce);
    Open(source_, dir_, "source.pdf");
    Open(target_, dir_, "target.pdf");
    Carry(0);
    ASSERT_DONE(target_, VM_EDIT_DO_APPEND_PAGE);
    Save(target_, "out.pdf");
    // Whether a line feed stands before "endstream" in the copies of the content stream and of the
    // image, without being part of their data.
    EXPECT_EQ(dir_.Python(R"(
import pikepdf, re
pdf = pikepdf.open('out.pdf')
text = open('out.pdf', 'rb').read()
page = pdf.pages[1].obj
ends = []
for stream in (page.Contents, page.Resources.XObject.Im1):
    start = [m.end() for m in re.finditer(rb'\b%d %d obj' % stream.objgen, text)][-1]
    end = text.index(b'endstream', start)
    ends.append(text[end - 1:end] == b'\n')
    assert stream.Length == len(stream.read_raw_bytes())
print(*ends)
)"),
              ends);
  }
}

TEST_F(Edit, TakesOnlyHandlesOfLiveSelections) {
  Make("source.pdf", 2);
  Make("target.pdf", 1);
  Make("other.pdf", 1);
  Open(source_, dir_, "source.pdf");
  Open(target_, dir_, "target.pdf");
  // Values that no selection made are refused, whatever they point at.
  EXPECT_NE(SetLong(target_, VM_EDIT_NEW_PAGE_HANDLE, 1), 0);
  EXPECT_NE(SetLong(target_, VM_EDIT_NEW_PAGE_HANDLE, reinterpret_cast<int64_t>(&target_)), 0);
  EXPECT_EQ(LongOf(target_, VM_EDIT_NEW_PAGE_HANDLE), 0);

  EXPECT_EQ(source_.Do(VM_EDIT_DO_SELECT_PAGE, {-1}), 1203);
  EXPECT_EQ(source_.error(), "Page index is out of bounds.");
  EXPECT_EQ(LongOf(source_, VM_EDIT_SELECTED_PAGE_HANDLE), 0);
  EXPECT_EQ(source_.Text(VM_EDIT_SELECTED_PAGE_WIDTH), "");

  Carry(0);
  const int64_t old_selection = LongOf(source_, VM_EDIT_SELECTED_PAGE_HANDLE);
  // The copy outlives a new selection, but not the source's document.
  ASSERT_DONE(source_, VM_EDIT_DO_SELECT_PAGE, {1});
  EXPECT_NE(SetLong(target_, VM_EDIT_NEW_PAGE_HANDLE, old_selection), 0);
  ASSERT_DONE(target_, VM_EDIT_DO_APPEND_PAGE);
  ASSERT_DONE(source_, VM_EDIT_DO_CLOSE);
  EXPECT_NE(target_.Do(VM_EDIT_DO_APPEND_PAGE), 0);
  Open(source_, dir_, "other.pdf");
  EXPECT_NE(target_.Do(VM_EDIT_DO_APPEND_PAGE), 0);

  ASSERT_EQ(SetLong(target_, VM_EDIT_NEW_PAGE_HANDLE, 0), 0);
  EXPECT_EQ(target_.Text(VM_EDIT_NEW_PAGE_WIDTH), "");
  ASSERT_DONE(target_, VM_EDIT_DO_APPEND_PAGE);  // an empty page
  Save(target_, "out.pdf");
  EXPECT_EQ(PageCount("out.pdf"), 3);
  EXPECT_EQ(TextOf("out.pdf", 2), "Page 1");
}

TEST_F(Edit, CopiesIntoTheNextDocumentAnew) {
  Make("source.pdf", 1);
  Make("first.pdf", 1);
  Make("second.pdf", 1);
  Open(source_, dir_, "source.pdf");
  Open(target_, dir_, "first.pdf");
  Carry(0);
  ASSERT_DONE(target_, VM_EDIT_DO_APPEND_PAGE);
  Save(target_, "first-out.pdf");
  // The shared resources of the first document are not those of the second, whose objects may
  // carry the same numbers.
  Open(target_, dir_, "second.pdf");
  Carry(0);
  ASSERT_DONE(target_, VM_EDIT_DO_APPEND_PAGE);
  Save(target_, "second-out.pdf");
  EXPECT_EQ(PageCount("second-out.pdf"), 2);
  EXPECT_EQ(TextOf("second-out.pdf", 2), "Page 1");
  const std::string images = dir_.Run("pdfimages -list second-out.pdf");
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2 + 2) << images;
}

TEST_F(Edit, RemovesPages) {
  Make("five.pdf", 5);
  struct Case {
    int index, count, code;
    std::vector<int> left;
  };
  const Case cases[] = {
      {2, 100, 0, {1, 2}},
      {1, 0, 0, {1, 2, 3, 4, 5}},
      {9, 1, 1203, {1, 2, 3, 4, 5}},
      {0, 5, 1210, {1}},
  };
  for (const Case& c : cases) {
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    Open(edit, dir_, "five.pdf");
    EXPECT_EQ(edit.Do(VM_EDIT_DO_REMOVE_PAGES, {c.index, c.count}), c.code) << c.index;
    edit.Config("SaveChanges=1");
    Save(edit, "out.pdf");
    ASSERT_EQ(PageCount("out.pdf"), static_cast<int>(c.left.size())) << c.index;
    for (size_t i = 0; i < c.left.size(); ++i)
      EXPECT_EQ(TextOf("out.pdf", static_cast<int>(i) + 1), "Page " + std::to_string(c.left[i]));
  }
  Make("one.pdf", 1);
  Open(target_, dir_, "one.pdf");
  EXPECT_EQ(target_.Do(VM_EDIT_DO_REMOVE_PAGE, {5}), 1210);
  EXPECT_EQ(target_.error(), "Cannot remove last page.");
}

TEST_F(Edit, RemovingAPageKeepsWhatTheInputHoldsAndDropsUnusedCopies) {
  Make("source.pdf", 1);
  Make("target.pdf", 2);
  Open(source_, dir_, "source.pdf");
  Open(target_, dir_, "target.pdf");
  const std::string before = dir_.Run("qpdf --show-xref target.pdf");
  Carry(0);
  ASSERT_DONE(target_, VM_EDIT_DO_APPEND_PAGE);
  ASSERT_DONE(target_, VM_EDIT_DO_REMOVE_PAGE, {2});  // the copy
  ASSERT_DONE(target_, VM_EDIT_DO_REMOVE_PAGE, {0});  // a page of the input
  EXPECT_EQ(target_.Do(VM_EDIT_DO_GET_PAGE_TEXT, {0}), 0);
  EXPECT_STREQ(static_cast<const char*>(target_.result), "Page 2");
  Save(target_, "out.pdf");
  EXPECT_EQ(PageCount("out.pdf"), 1);
  EXPECT_EQ(TextOf("out.pdf", 1), "Page 2");
  // The update frees nothing of the input: its objects are all still in use in the file.
  const std::string objects = dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('out.pdf')
print(len([o for o in pdf.objects if isinstance(o, pikepdf.Stream) and b'Page 1' in o.read_bytes()]))
)");
  EXPECT_EQ(objects, "1\n");
  EXPECT_NE(dir_.Run("qpdf --show-xref out.pdf").find(before.substr(0, before.find('\n'))),
            std::string::npos);
}

TEST_F(Edit, ReadsAndReplacesText) {
  Make("three.pdf", 3);
  Open(target_, dir_, "three.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_GET_DOCUMENT_TEXT);
  EXPECT_STREQ(static_cast<const char*>(target_.result), "Page 1Page 2Page 3");
  for (const int outside : {-1, 3}) {
    ASSERT_DONE(target_, VM_EDIT_DO_GET_PAGE_TEXT, {outside});
    EXPECT_STREQ(static_cast<const char*>(target_.result), "");
    ASSERT_DONE(target_, VM_EDIT_DO_REPLACE_PAGE_TEXT, {outside, "Page", "Leaf"});
    EXPECT_EQ(VELLUMARK_AS_INT(target_.result), 0);
  }

  struct Seen {
    int page, entry;
    std::string pattern, substitute;
  };
  std::vector<Seen> seen;
  target_.on_event = [&](int event, void** argv, int*) {
    if (event != VM_EDIT_EVENT_REPLACE_TEXT) return 0;
    const char* substitute = static_cast<const char*>(Vellumark_EvtStr(argv[4], 0, nullptr, 0));
    seen.push_back({VELLUMARK_AS_INT(argv[0]), VELLUMARK_AS_INT(argv[1]),
                    static_cast<const char*>(argv[3]), substitute ? substitute : ""});
    if (seen.size() == 2) argv[5] = VELLUMARK_INT(1);               // skip the second page
    if (seen.size() == 3) Vellumark_EvtStr(argv[4], 2, "Moon", 0);  // and answer for the third
    return 0;
  };
  ASSERT_DONE(target_, VM_EDIT_DO_REPLACE_PAGE_TEXT, {0, "page", "Leaf"});
  EXPECT_EQ(VELLUMARK_AS_INT(target_.result), 0);  // case counts
  EXPECT_TRUE(seen.empty());
  ASSERT_DONE(target_, VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"Page", "Leaf"});
  EXPECT_EQ(VELLUMARK_AS_INT(target_.result), 2);
  ASSERT_EQ(seen.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].page, i);
    EXPECT_EQ(seen[i].entry, i);
    EXPECT_EQ(seen[i].pattern, "Page");
    EXPECT_EQ(seen[i].substitute, "Leaf");
  }
  target_.on_event = nullptr;
  Save(target_, "out.pdf");
  EXPECT_EQ(TextOf("out.pdf", 1), "Leaf 1");
  EXPECT_EQ(TextOf("out.pdf", 2), "Page 2");
  EXPECT_EQ(TextOf("out.pdf", 3), "Moon 3");
}

TEST_F(Edit, ReadsSettingsAndThePageSize) {
  EXPECT_EQ(target_.Config("PageCopyByRefElements"), "Resources");
  EXPECT_EQ(target_.Config("pagecopybyrefelements=Resources;Annots"), "");
  EXPECT_EQ(target_.Config("PageCopyByRefElements"), "Resources;Annots");
  ASSERT_DONE(target_, VM_EDIT_DO_RESET);
  EXPECT_EQ(target_.Config("PageCopyByRefElements"), "Resources");
  EXPECT_EQ(target_.Config("EnforcePDFA"), "True");
  ASSERT_DONE(target_, VM_EDIT_DO_SET_FONT, {"Arial", "10", "", "#FF8000"});
  EXPECT_EQ(target_.Text(VM_EDIT_FONT_COLOR), "#FF8000");

  Make("pages.pdf", 1);
  dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('pages.pdf')
pdf.pages[0].obj.Rotate = 90.4
pdf.save('rotated.pdf')
)");
  Open(target_, dir_, "rotated.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_SELECT_PAGE, {0});
  EXPECT_EQ(target_.Text(VM_EDIT_SELECTED_PAGE_WIDTH), "300");  // inherited
  EXPECT_EQ(target_.Int(VM_EDIT_SELECTED_PAGE_ROTATE), 90);
}

TEST_F(Edit, NewDocumentsOfBothEditingComponentsTakeTheDefaultPageSize) {
  const struct {
    const char* sizes;
    const char* media_box;
  } kCases[] = {
      {"DefaultPageWidth=595", "[0, 0, 595, 792]"},
      {"DefaultPageHeight=842.5", "[0, 0, 612, 842.5]"},
      {"DefaultPageWidth=200;DefaultPageHeight=300", "[0, 0, 200, 300]"},
  };
  const struct {
    const ComponentFunctions& component;
    int create, close, output, property;
  } kComponents[] = {
      {kPdfEdit, VM_EDIT_DO_CREATE_NEW, VM_EDIT_DO_CLOSE, VM_EDIT_OUTPUT_FILE,
       VM_EDIT_DO_GET_PAGE_PROPERTY},
      {kPdfForm, VM_FORM_DO_CREATE_NEW, VM_FORM_DO_CLOSE, VM_FORM_OUTPUT_FILE,
       VM_FORM_DO_GET_PAGE_PROPERTY},
  };
  for (const auto& kind : kComponents) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::to_string(kind.create) + " " + c.sizes);
      Component edit(kind.component);
      edit.Config("EnforcePDFA=false");
      for (std::string rest = c.sizes; !rest.empty();) {
        const size_t end = rest.find(';');
        edit.Config(rest.substr(0, end));
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
      }
      ASSERT_DONE(edit, kind.create);
      ASSERT_DONE(edit, kind.property, {0, "MediaUpperRightX"});
      const std::string width = static_cast<const char*>(edit.result);
      std::remove(dir_.Path("new.pdf").c_str());
      edit.Set(kind.output, dir_.Path("new.pdf"));
      ASSERT_DONE(edit, kind.close);
      const std::string box = dir_.Python(
          "import pikepdf\npdf = pikepdf.open('new.pdf')\nprint(list(map(float, "
          "pdf.pages[0].MediaBox)))");
      std::string expected = c.media_box;
      // pikepdf prints floats; the expectation names the numbers as a reader sees them.
      EXPECT_EQ(dir_.Python("print(list(map(float, " + expected + ")))"), box);
      EXPECT_EQ(std::stod(width), std::stod(box.substr(box.find(',', box.find(',') + 1) + 1)));
    }
  }
}

TEST_F(Edit, BothEditingComponentsAnswerThePageContentsAndBoxes) {
  dir_.Python(R"(
import pikepdf
from pikepdf import Array, Dictionary, Name
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(300, 200))
page = pdf.pages[0].obj
page.Contents = Array([pdf.make_stream(b'0 0 m 10 10 l S'), pdf.make_stream(b'\n1 0 0 RG')])
page.TrimBox = Array([1, 2.5, 299, 198])
page.BleedBox = Array([0, 0, 300])
page.ArtBox = Array([0, 0, Name.Wide, 20])
pdf.Root.Pages.CropBox = Array([5, 5, 295, 195])
pdf.Root.Pages.TrimBox = Array([9, 9, 9, 9])
pdf.save('boxes.pdf')
)");
  // The expected texts are Python's, over the bytes the script wrote.
  const std::string contents = "0 0 m 10 10 l S\n1 0 0 RG";
  const std::string base64 = dir_.Python(
      "import base64,sys\nsys.stdout.write(base64.b64encode(b'0 0 m 10 10 l S\\n1 0 0 RG')"
      ".decode())");
  const std::string hex =
      dir_.Python("import sys\nsys.stdout.write(b'0 0 m 10 10 l S\\n1 0 0 RG'.hex().upper())");
  const struct {
    const char* name;
    std::string value;
  } kCases[] = {
      {"Contents", contents},     {"contentslen", std::to_string(contents.size())},
      {"ContentsBase64", base64}, {"ContentsHex", hex},
      {"TrimLowerLeftX", "1"},    {"TrimLowerLeftY", "2.5"},
      {"TRIMUPPERRIGHTX", "299"}, {"TrimUpperRightY", "198"},
      {"BleedLowerLeftX", ""},                             // three items only
      {"ArtLowerLeftX", "0"},     {"ArtUpperRightX", ""},  // not a number
      {"ArtUpperRightY", "20"},   {"Width", "300"},
      {"CropLowerLeftX", "5"},  // the crop box is inherited, unlike the three others
  };
  const struct {
    const ComponentFunctions& component;
    int input, property;
  } kComponents[] = {
      {kPdfEdit, VM_EDIT_INPUT_FILE, VM_EDIT_DO_GET_PAGE_PROPERTY},
      {kPdfForm, VM_FORM_INPUT_FILE, VM_FORM_DO_GET_PAGE_PROPERTY},
  };
  for (const auto& kind : kComponents) {
    Component edit(kind.component);
    edit.Set(kind.input, dir_.Path("boxes.pdf"));
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::to_string(kind.property) + " " + c.name);
      ASSERT_DONE(edit, kind.property, {0, c.name});
      EXPECT_EQ(static_cast<const char*>(edit.result), c.value);
    }
    EXPECT_EQ(edit.Do(kind.property, {1, "Contents"}), 815);
    EXPECT_EQ(edit.error(), "Invalid parameter: Page.");
    EXPECT_EQ(edit.Do(kind.property, {0, "BleedBox"}), 815);
    EXPECT_EQ(edit.error(), "Unknown page property \"BleedBox\".");
  }
}

TEST_F(Edit, ConvertsStreamsWhoseFiltersItCanUndo) {
  Make("pages.pdf", 2);
  dir_.Python(R"(
import pikepdf, zlib
pdf = pikepdf.open('pages.pdf')
for page in pdf.pages:
    page.obj.Contents.write(zlib.compress(page.obj.Contents.read_bytes()), filter=pikepdf.Name.FlateDecode)
hex = pikepdf.Stream(pdf, b'48656c6c6f>')
hex.Filter = pikepdf.Name.ASCIIHexDecode
pdf.Root.Hex = pdf.make_indirect(hex)
pdf.Root.Plain = pdf.make_indirect(pikepdf.Stream(pdf, b'plain text'))
pdf.save('flate.pdf', compress_streams=False, stream_decode_level=pikepdf.StreamDecodeLevel.none)
)");
  const char* kReport = R"(
import pikepdf
pdf = pikepdf.open('out.pdf')
for page in pdf.pages:
    c = page.obj.Contents
    print(str(c.get('/Filter')), int(c.Length) == len(c.read_bytes()))
print(str(pdf.Root.Hex.get('/Filter')), pdf.Root.Hex.read_bytes(), str(pdf.Root.Plain.get('/Filter')))
)";
  Open(target_, dir_, "flate.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_CONVERT, {"uncompressedpdf"});
  Save(target_, "out.pdf");
  EXPECT_EQ(dir_.Python(kReport), "None True\nNone True\nNone b'Hello' None\n");
  EXPECT_EQ(dir_.Run("qpdf --qdf --object-streams=disable out.pdf - | grep -c FlateDecode || true"),
            "0\n");
  EXPECT_EQ(TextOf("out.pdf", 2), "Page 2");

  Open(target_, dir_, "flate.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_CONVERT, {"CompressedPDF"});
  Save(target_, "out.pdf");
  EXPECT_EQ(dir_.Python(kReport),
            "/FlateDecode False\n/FlateDecode False\n/ASCIIHexDecode b'Hello' /FlateDecode\n");

  // The later of two conversions holds.
  Open(target_, dir_, "flate.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_CONVERT, {"CompressedPDF"});
  ASSERT_DONE(target_, VM_EDIT_DO_CONVERT, {"UncompressedPDF"});
  Save(target_, "out.pdf");
  EXPECT_EQ(dir_.Python(kReport), "None True\nNone True\nNone b'Hello' None\n");
  Open(target_, dir_, "flate.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_CONVERT, {"UncompressedPDF"});
  ASSERT_DONE(target_, VM_EDIT_DO_CONVERT, {"CompressedPDF"});
  Save(target_, "out.pdf");
  EXPECT_EQ(dir_.Python(kReport),
            "/FlateDecode False\n/FlateDecode False\n/ASCIIHexDecode b'Hello' /FlateDecode\n");
}

// A page whose text is replaced in the handle of a conversion is written as the conversion asked,
// whichever comes first and whatever CompressStreams says, also when CLOSE writes over the input.
TEST_F(Edit, WritesAnEditedPageAsTheConversionAsked) {
  const struct {
    const char* format;
    bool compress;
    bool replace_first;
    bool over_input;
    bool encrypt;
    const char* filters;
  } kCases[] = {
      {"UncompressedPDF", true, true, false, false, "None None"},
      {"UncompressedPDF", true, false, false, false, "None None"},
      {"UncompressedPDF", true, true, true, false, "None None"},
      {"UncompressedPDF", true, false, true, false, "None None"},
      {"UncompressedPDF", true, false, false, true, "None None"},
      {"CompressedPDF", false, false, false, false, "/FlateDecode /FlateDecode"},
      {"CompressedPDF", false, true, true, false, "/FlateDecode /FlateDecode"},
  };
  Make("pages.pdf", 2);
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.format << (c.replace_first ? ", replaced first" : "")
                 << (c.over_input ? ", over the input" : "") << (c.encrypt ? ", encrypted" : ""));
    dir_.Python(std::string(R"(
import pikepdf, zlib
pdf = pikepdf.open('pages.pdf')
for page in pdf.pages:
    if )") + (c.compress ? "True" : "False") +
                R"(:
        page.obj.Contents.write(zlib.compress(page.obj.Contents.read_bytes()), filter=pikepdf.Name.FlateDecode)
if )" + (c.encrypt ? std::string("True") : std::string("False")) +
                R"(:
    pdf.save('in.pdf', encryption=pikepdf.Encryption(owner='own', user='', aes=True, R=6))
else:
    pdf.save('in.pdf', compress_streams=False, stream_decode_level=pikepdf.StreamDecodeLevel.none)
)");
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    edit.Config(std::string("CompressStreams=") + (c.compress ? "true" : "false"));
    Open(edit, dir_, "in.pdf");
    const auto replace = [&] {
      ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_PAGE_TEXT, {0, "Page", "Sheet"});
      EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), 1);
    };
    if (c.replace_first) replace();
    ASSERT_DONE(edit, VM_EDIT_DO_CONVERT, {c.format});
    if (!c.replace_first) replace();
    const std::string out = c.over_input ? "in.pdf" : "out.pdf";
    Save(edit, out);
    EXPECT_EQ(dir_.Python("import pikepdf\npdf = pikepdf.open('" + out +
                          "')\nprint(*[str(p.obj.Contents.get('/Filter')) for p in pdf.pages])"),
              std::string(c.filters) + "\n");
    EXPECT_EQ(TextOf(out, 1), "Sheet 1");
    EXPECT_EQ(TextOf(out, 2), "Page 2");
  }
}

// The font that a replacement embeds for a substitute that the page's font cannot show is stored
// as the conversion asked, as the edited page is: its font file and ToUnicode map plain after an
// uncompressed conversion, whichever comes first, and deflated after a compressed one, whatever
// CompressStreams says.
TEST_F(Edit, StoresAFontThatAReplacementEmbedsAsTheConversionAsked) {
  const struct {
    const char* format;
    bool compress;
    bool replace_first;
    const char* filters;
  } kCases[] = {
      {"UncompressedPDF", true, false, "/FontFile2 None /ToUnicode None"},
      {"UncompressedPDF", true, true, "/FontFile2 None /ToUnicode None"},
      {"CompressedPDF", false, false, "/FontFile2 /FlateDecode /ToUnicode /FlateDecode"},
  };
  // Each font stream's Filter, as qpdf reads the file.
  constexpr char kFontFilters[] = R"(
import json, subprocess
objects = json.loads(subprocess.run(['qpdf', '--json=2', 'out.pdf'], capture_output=True,
                                    check=True).stdout)['qpdf'][1]
filters = []
for value in objects.values():
    value = value.get('value')
    if not isinstance(value, dict):
        continue
    for key in ('/FontFile', '/FontFile2', '/FontFile3', '/ToUnicode'):
        if key in value:
            stream = objects['obj:' + value[key]]['stream']['dict']
            filters.append('%s %s' % (key, stream.get('/Filter')))
print(*sorted(filters))
)";
  Make("pages.pdf", 2);
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.format << (c.replace_first ? ", replaced first" : ""));
    Component edit(kPdfEdit);
    // Under PDF/A the font that Helvetica's text needs is embedded.
    edit.Config("EnforcePDFA=true");
    edit.Config(std::string("CompressStreams=") + (c.compress ? "true" : "false"));
    Open(edit, dir_, "pages.pdf");
    const auto replace = [&] {
      ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_PAGE_TEXT, {0, "Page", "\xCE\xA9mega"});
      EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), 1);
    };
    if (c.replace_first) replace();
    ASSERT_DONE(edit, VM_EDIT_DO_CONVERT, {c.format});
    if (!c.replace_first) replace();
    Save(edit, "out.pdf");
    EXPECT_EQ(dir_.Python(kFontFilters), std::string(c.filters) + "\n");
    EXPECT_EQ(TextOf("out.pdf", 1), "\xCE\xA9mega 1");
  }
}

/// Pages of near-blank grey scans, 2550 wide, each under the line "Scan n": the arguments are the
/// file, the count of pages, the height of a scan and how it is stored: "flate" deflated, "png"
/// deflated under the PNG predictor Up (Predictor 15), "double" under two FlateDecode filters.
constexpr char kMakeScans[] = R"(
import sys, zlib
name, n, h, mode = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
w = 2550
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [%s] /Count %d >>' % (b' '.join(b'%d 0 R' % (4 + 3 * i) for i in range(n)), n),
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>']
for i in range(n):
    entries = b'/Filter /FlateDecode'
    if mode == 'png':
        rows = bytearray(b'\x00' + b'\xff' * w + (b'\x02' + bytes(w)) * (h - 1))
        for k in range(40):
            rows[(1 + (i * 7919 + k * 104729) % (h - 1)) * (w + 1) + 1 + k * 31 % w] = 0x80
        image = zlib.compress(bytes(rows), 9)
        entries += b' /DecodeParms << /Predictor 15 /Columns %d >>' % w
    else:
        samples = bytearray(b'\xff' * (w * h))
        for k in range(40):
            samples[(i * 7919 + k * 104729) % len(samples)] = 0
        image = zlib.compress(bytes(samples), 9)
        if mode == 'double':
            image = zlib.compress(image, 9)
            entries = b'/Filter [/FlateDecode /FlateDecode]'
    text = b'BT /F1 24 Tf 72 720 Td (Scan %d) Tj ET q 612 0 0 792 0 0 cm /Im Do Q' % (i + 1)
    page = 4 + 3 * i
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R '
                   b'/Resources << /Font << /F1 3 0 R >> /XObject << /Im %d 0 R >> >> >>' % (page + 1, page + 2))
    objects.append(b'<< /Length %d >>\nstream\n' % len(text) + text + b'\nendstream')
    objects.append(b'<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray '
                   b'/BitsPerComponent 8 %s /Length %d >>\nstream\n' % (w, h, entries, len(image))
                   + image + b'\nendstream')
)";

/// The streams of each page of a file, content and image, with the filter each is left under and a
/// digest of its stored bytes.
constexpr char kPageStreams[] = R"(
import hashlib, pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
for page in pdf.pages:
    for o in (page.obj.Contents, page.obj.Resources.XObject.Im):
        print(str(o.get('/Filter')), hashlib.sha256(o.read_raw_bytes()).hexdigest())
)";

// What qpdf writes for --stream-data=uncompress is the judge: the same decoded bytes in every
// stream, the same text, and a file that passes its check, made in one call that holds one scan at
// a time rather than the 168 MB of all of them.
TEST_F(Edit, UncompressesAFileOfScansWholeAsQpdfDoes) {
  // Twenty scans of 2550 x 3300 (8.4 MB, some 8 KB deflated): 168 MB decoded from some 175 KB.
  dir_.Run("/usr/bin/python3 -c " + Quote(std::string(kMakeScans) + kWritePdfPython) +
           " scans.pdf 20 3300 flate");
  ASSERT_LT(dir_.Read("scans.pdf").size(), 200'000u);
  dir_.Run("qpdf --stream-data=uncompress scans.pdf judged.pdf");
  Open(target_, dir_, "scans.pdf");
  {
    const PeakGrowth growth;
    ASSERT_DONE(target_, VM_EDIT_DO_CONVERT, {"UncompressedPDF"});
    Save(target_, "out.pdf");
    ExpectHostileGrowthBounded(growth);
  }
  ASSERT_GT(dir_.Read("out.pdf").size(), 168'000'000u);
  const std::string streams = "/usr/bin/python3 -c " + Quote(kPageStreams);
  const std::string ours = dir_.Run(streams + " out.pdf");
  EXPECT_EQ(ours, dir_.Run(streams + " judged.pdf"));
  EXPECT_EQ(ours.find("/FlateDecode"), std::string::npos);
  EXPECT_EQ(dir_.Run("pdftotext out.pdf -"), dir_.Run("pdftotext judged.pdf -"));
  EXPECT_NE(TextOf("out.pdf", 20).find("Scan 20"), std::string::npos);
}

/// The streams of each page of a file, content and image, by the digest of their decoded bytes.
constexpr char kDecodedPageStreams[] = R"(
import hashlib, pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
for page in pdf.pages:
    for o in (page.obj.Contents, page.obj.Resources.XObject.Im):
        print(hashlib.sha256(o.read_bytes()).hexdigest())
)";

// A predictor and a chain are undone a piece at a time, so a scan that decodes past the memory
// bound still converts whole, holding far less than one scan; qpdf's --stream-data=uncompress gives
// the judged bytes. Encrypted, each stream is encrypted as it is written, with AES and with RC4,
// and left uncompressed where CompressStreams asks for compressed streams.
TEST_F(Edit, UncompressesScansPastTheMemoryBoundUnderPredictorsAndChains) {
  // Three scans of 2550 x 33000 (84 MB), each past the memory that the file's size allows (32 MB
  // and 32 times its size), all well within what a conversion may write.
  const std::string make = "/usr/bin/python3 -c " +
                           Quote(std::string(kMakeScans) + kWritePdfPython) + " scans.pdf 3 33000 ";
  const std::string streams = "/usr/bin/python3 -c " + Quote(kPageStreams);
  const std::string decoded = "/usr/bin/python3 -c " + Quote(kDecodedPageStreams);
  const struct {
    const char* mode;
    const char* encryption;
    bool compress;
  } kCases[] = {{"png", nullptr, false},
                {"double", nullptr, false},
                {"png", "aes=True, R=6", false},
                {"double", "aes=False, R=4, metadata=False", false},
                {"png", "aes=True, R=4", true}};
  for (const auto& c : kCases) {
    const std::string name =
        std::string(c.mode) + (c.encryption ? "_locked" : "") + (c.compress ? "_compressed" : "");
    SCOPED_TRACE(name);
    target_.Config(std::string("CompressStreams=") + (c.compress ? "true" : "false"));
    dir_.Run(make + c.mode);
    const size_t size = dir_.Read("scans.pdf").size();
    ASSERT_LT((size_t{32} << 20) + 32 * size, 84'150'000u);
    dir_.Run("qpdf --stream-data=uncompress scans.pdf judged.pdf");
    std::string input = "scans.pdf";
    if (c.encryption) {
      dir_.Python(std::string("import pikepdf\npikepdf.open('scans.pdf').save('locked.pdf', "
                              "encryption=pikepdf.Encryption(owner='own', user='', ") +
                  c.encryption + "))\n");
      input = "locked.pdf";
    }
    Open(target_, dir_, input);
    {
      const PeakGrowth growth;
      ASSERT_DONE(target_, VM_EDIT_DO_CONVERT, {"UncompressedPDF"});
      Save(target_, "out.pdf");
      ExpectHostileGrowthBounded(growth, name);
    }
    EXPECT_EQ(dir_.Run(decoded + " out.pdf"), dir_.Run(decoded + " judged.pdf"));
    EXPECT_EQ(dir_.Run("pdftotext out.pdf -"), dir_.Run("pdftotext judged.pdf -"));
    if (c.encryption) {
      EXPECT_EQ(dir_.Python("import pikepdf\nprint(pikepdf.open('out.pdf').is_encrypted)"),
                "True\n");
    }
    ASSERT_GT(dir_.Read("out.pdf").size(), 3 * 84'150'000u);
    const std::string ours = dir_.Run(streams + " out.pdf");
    EXPECT_EQ(ours, dir_.Run(streams + " judged.pdf"));
    EXPECT_EQ(ours.find("Decode"), std::string::npos);
  }
}

// Every standard filter is undone, alone and in a chain, and so qpdf reads the same bytes under no
// filter at all; an image codec is left as it is stored.
TEST_F(Edit, UncompressesChainsOfFilters) {
  dir_.Python(R"(
import base64, zlib
data = b'BT /F1 24 Tf 72 720 Td (Chained) Tj ET'
def stream(body, entries):
    return b'<< %s /Length %d >>\nstream\n' % (entries, len(body)) + body + b'\nendstream'
objects = [b'<< /Type /Catalog /Pages 2 0 R /Extra [5 0 R 6 0 R 7 0 R] >>',
           b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R '
           b'/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>',
           stream(zlib.compress(zlib.compress(data)), b'/Filter [/FlateDecode /FlateDecode]'),
           stream(base64.a85encode(zlib.compress(data * 3)) + b'~>', b'/Filter [/ASCII85Decode /FlateDecode]'),
           stream(bytes([2]) + b'abc' + bytes([0xFE]) + b'z' + bytes([128]), b'/Filter /RunLengthDecode'),
           stream(b'\xff\x4f not decoded here', b'/Filter /JPXDecode')]
name = 'chains.pdf'
)" + std::string(kWritePdfPython));
  Open(target_, dir_, "chains.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_CONVERT, {"UncompressedPDF"});
  Save(target_, "out.pdf");
  EXPECT_EQ(dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('out.pdf')
for n in (4, 5, 6, 7):
    o = pdf.get_object(n, 0)
    print(n, str(o.get('/Filter')), o.read_raw_bytes())
)"),
            "4 None b'BT /F1 24 Tf 72 720 Td (Chained) Tj ET'\n"
            "5 None b'" +
                std::string("BT /F1 24 Tf 72 720 Td (Chained) Tj ET") +
                "BT /F1 24 Tf 72 720 Td "
                "(Chained) Tj ETBT /F1 24 Tf 72 720 Td (Chained) Tj ET'\n"
                "6 None b'abczzz'\n"
                "7 /JPXDecode b'\\xffO not decoded here'\n");
  EXPECT_EQ(TextOf("out.pdf", 1), "Chained");
}

/// Three pages whose streams give their filters by the abbreviations of inline images (ISO
/// 32000-1, 8.9.7, table 94), as some writers store them: the first page's content under /Fl, with
/// a JPEG image under /DCT (object 9) and a fax image under /CCF (object 10); the second's under
/// [/AHx /Fl] and an unfiltered stream after it (object 12); the third's under [/A85 /RL]; and an
/// attachment under /Fl (object 14).
constexpr char kMakeAbbreviatedPages[] = R"(
import base64, binascii, io, zlib, PIL.Image
def stream(body, entries):
    return b'<< %s /Length %d >>\nstream\n' % (entries, len(body)) + body + b'\nendstream'
def text(words):
    return b'BT /F1 24 Tf 72 720 Td (%s) Tj ET' % words
def page(contents, resources=b''):
    return (b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %s '
            b'/Resources << /Font << /F1 11 0 R >> %s >> >>' % (contents, resources))
jpeg = io.BytesIO()
PIL.Image.new('RGB', (16, 12), (200, 30, 30)).save(jpeg, 'JPEG')
run = text(b'Run under ASCII85')
objects = [b'<< /Type /Catalog /Pages 2 0 R '
           b'/Names << /EmbeddedFiles << /Names [(note.txt) 13 0 R] >> >> >>',
           b'<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>',
           page(b'6 0 R', b'/XObject << /Photo 9 0 R /Fax 10 0 R >>'),
           page(b'[7 0 R 12 0 R]'),
           page(b'8 0 R'),
           stream(zlib.compress(text(b'Abbreviated Flate') +
                                b' q 64 0 0 48 72 600 cm /Photo Do Q q 32 0 0 32 200 600 cm /Fax Do Q'),
                  b'/Filter /Fl'),
           stream(binascii.hexlify(zlib.compress(text(b'Hex over Flate'))) + b'>', b'/Filter [/AHx /Fl]'),
           stream(base64.a85encode(bytes([len(run) - 1]) + run + b'\x80') + b'~>', b'/Filter [/A85 /RL]'),
           stream(jpeg.getvalue(), b'/Type /XObject /Subtype /Image /Width 16 /Height 12 '
                                   b'/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCT'),
           # Eight white rows in Group 4, each one vertical code, then the end of the data.
           stream(b'\xff\x00\x10\x01', b'/Type /XObject /Subtype /Image /Width 8 /Height 8 '
                                       b'/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCF '
                                       b'/DecodeParms << /K -1 /Columns 8 /Rows 8 >>'),
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
           stream(b' BT /F1 24 Tf 72 680 Td (and plain) Tj ET', b''),
           b'<< /Type /Filespec /F (note.txt) /UF (note.txt) /EF << /F 14 0 R >> >>',
           stream(zlib.compress(b'Attached under Fl'), b'/Type /EmbeddedFile /Filter /Fl')]
open('photo.jpg', 'wb').write(jpeg.getvalue())
name = 'abbreviated.pdf'
)";

// Abbreviated filter names read as the names in full: the text of each page, the JPEG as media,
// the attachment, and both conversions keep what poppler shows. The uncompressed one writes each
// other stream as qpdf decodes it and without a filter, and keeps the image codecs as they are
// stored, which qpdf, pdfimages and pdftoppm read.
TEST_F(Edit, ReadsAndConvertsStreamsUnderAbbreviatedFilterNames) {
  dir_.Python(std::string(kMakeAbbreviatedPages) + kWritePdfPython);
  const auto view = [&](const std::string& file) {
    return dir_.Run("qpdf --show-npages " + file + " && pdfimages -list " + file +
                    " | awk 'NF > 2 {NF -= 2; print}' && pdftoppm -r 20 " + file + " | md5sum");
  };
  const std::string judged = view("abbreviated.pdf");
  ASSERT_NE(judged.find("jpeg"), std::string::npos) << judged;
  ASSERT_NE(judged.find("ccitt"), std::string::npos) << judged;
  const auto words = [](std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
  };
  const char* const kTexts[] = {"Abbreviated Flate", "Hex over Flate\nand plain",
                                "Run under ASCII85"};

  Open(target_, dir_, "abbreviated.pdf");
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    ASSERT_EQ(TextOf("abbreviated.pdf", page + 1), kTexts[page]);
    ASSERT_DONE(target_, VM_EDIT_DO_GET_PAGE_TEXT, {page});
    EXPECT_EQ(words(static_cast<const char*>(target_.result)), words(kTexts[page]));
  }
  const std::string jpeg = dir_.Read("photo.jpg");
  int jpegs = 0;
  for (int i = 0; i < target_.Int(VM_EDIT_MEDIA_COUNT); ++i) {
    if (target_.Do(VM_EDIT_DO_SAVE_MEDIA, {i, ""}) == 0 &&
        target_.Bytes(VM_EDIT_MEDIA_DATA) == jpeg)
      ++jpegs;
  }
  EXPECT_EQ(jpegs, 1);
  ASSERT_DONE(target_, VM_EDIT_DO_SAVE_ATTACHMENT, {0, ""});
  EXPECT_EQ(target_.Bytes(VM_EDIT_ATTACHMENT + VM_ATTACHMENT_DATA),
            dir_.Run("qpdf --show-attachment=note.txt abbreviated.pdf"));
  ASSERT_DONE(target_, VM_EDIT_DO_CLOSE);

  for (const char* format : {"UncompressedPDF", "CompressedPDF"}) {
    SCOPED_TRACE(format);
    Open(target_, dir_, "abbreviated.pdf");
    ASSERT_DONE(target_, VM_EDIT_DO_CONVERT, {format});
    Save(target_, "out.pdf");
    EXPECT_EQ(view("out.pdf"), judged);
    for (int page = 1; page <= 3; ++page) EXPECT_EQ(TextOf("out.pdf", page), kTexts[page - 1]);
    const bool decoded = std::string(format) == "UncompressedPDF";
    for (const int object : {6, 7, 8, 9, 10, 14}) {
      SCOPED_TRACE(object);
      const std::string number = std::to_string(object);
      const bool codec = object == 9 || object == 10;
      EXPECT_TRUE(dir_.Run("qpdf --show-object=" + number + " --raw-stream-data out.pdf") ==
                  dir_.Run("qpdf --show-object=" + number +
                           (decoded && !codec ? " --filtered-stream-data" : " --raw-stream-data") +
                           " abbreviated.pdf"));
      const std::string dictionary = dir_.Run("qpdf --show-object=" + number + " out.pdf");
      EXPECT_EQ(dictionary.find("/Filter") == std::string::npos, decoded && !codec) << dictionary;
    }
    EXPECT_EQ(dir_.Run("qpdf --show-object=12 out.pdf").find("/FlateDecode") != std::string::npos,
              !decoded);
  }
}

// The streams of an encrypted document are written decoded and encrypted again, and those that
// the conversion leaves without filters stay so, though CompressStreams (on by default) has the
// streams that an encrypted save writes compressed: qpdf, decrypting, finds no filter.
TEST_F(Edit, UncompressesAnEncryptedDocument) {
  Make("pages.pdf", 2);
  // qpdf encrypts the streams as they are stored, deflated or plain, whatever its version would
  // make of them by default.
  dir_.Python(R"(
import pikepdf, subprocess
pdf = pikepdf.open('pages.pdf')
pdf.Root.Plain = pdf.make_indirect(pikepdf.Stream(pdf, b'plain text'))
pdf.save('plain.pdf', compress_streams=False, stream_decode_level=pikepdf.StreamDecodeLevel.none)
subprocess.run(['qpdf', '--compress-streams=n', '--decode-level=none', '--encrypt', '', 'own', '256',
                '--', 'plain.pdf', 'locked.pdf'], check=True)
)");
  Open(target_, dir_, "locked.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_CONVERT, {"UncompressedPDF"});
  Save(target_, "out.pdf");
  EXPECT_EQ(dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('out.pdf')
print(pdf.is_encrypted, pdf.pages[1].obj.Contents.read_raw_bytes()[:16], pdf.Root.Plain.read_raw_bytes())
)"),
            "True b'BT /F1 12 Tf 20 ' b'plain text'\n");
  const std::string plain = dir_.Run(
      "qpdf --decrypt --stream-data=preserve --object-streams=disable out.pdf - | "
      "grep -a -c /Filter || true");
  EXPECT_EQ(plain, "0\n");
  EXPECT_EQ(TextOf("out.pdf", 2), "Page 2");
}

// A 200 MB metadata stream of zeros, a 200 KB bomb, in a file encrypted with AES-128: the
// conversion may write it, and CLOSE encrypts it a piece at a time as it is decoded, under the
// file's cipher or, where the metadata stays in the clear, under the Identity crypt filter,
// holding far less than the stream. qpdf keeps the deflated metadata as it encrypts it, but
// writes metadata in the clear decoded, so that file takes qpdf's Encrypt dictionary and ID
// around a stream of its own.
TEST_F(Edit, UncompressesTheMetadataOfAnEncryptedDocumentAPieceAtATime) {
  constexpr size_t kDecoded = size_t{200} << 20;
  const std::string bomb = R"(
import zlib
xmp = zlib.compress(bytes(200 << 20), 9)
objects = [b'<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>',
           b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>',
           b'<< /Type /Metadata /Subtype /XML /Filter /FlateDecode /Length %d >>\nstream\n' % len(xmp)
           + xmp + b'\nendstream']
)";
  const char* kInClear = R"(
import pikepdf, subprocess
pikepdf.new().save('empty.pdf')
subprocess.run(['qpdf', '--encrypt', '', 'own', '128', '--use-aes=y', '--cleartext-metadata', '--',
                'empty.pdf', 'empty-locked.pdf'], check=True)
locked = pikepdf.open('empty-locked.pdf')
e, ident = locked.trailer.Encrypt, bytes(locked.trailer.ID[0]).hex().encode()
objects.append(b'<< /Filter /Standard /V 4 /R 4 /Length 128 /P %d /StmF /StdCF /StrF /StdCF '
               b'/CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> >> '
               b'/EncryptMetadata false /O <%s> /U <%s> >>'
               % (int(e.P), bytes(e.O).hex().encode(), bytes(e.U).hex().encode()))
name = 'locked.pdf'
)";
  const struct {
    const char* name;
    std::string make;
    const char* filter;
  } kCases[] = {
      {"encrypted", bomb + "name = 'bomb.pdf'\n" + kWritePdfPython, "None"},
      {"clear", bomb + kInClear + kWritePdfPython + R"(
trailer = b'/Encrypt 5 0 R /ID [<%s> <%s>] >>' % (ident, ident)
open(name, 'wb').write(out.replace(b'/Root 1 0 R >>', b'/Root 1 0 R ' + trailer))
)",
       "['/Crypt']"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    dir_.Python(c.make);
    if (c.filter[0] == 'N') {
      dir_.Run(
          "qpdf --stream-data=preserve --encrypt '' own 128 --use-aes=y -- bomb.pdf locked.pdf");
    }
    ASSERT_LT(dir_.Read("locked.pdf").size(), 300'000u);
    Open(target_, dir_, "locked.pdf");
    {
      const PeakGrowth growth;
      ASSERT_DONE(target_, VM_EDIT_DO_CONVERT, {"UncompressedPDF"});
      Save(target_, "out.pdf");
      ExpectHostileGrowthBounded(growth, c.name);
    }
    EXPECT_EQ(dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('out.pdf')
data, f = pdf.Root.Metadata.read_bytes(), pdf.Root.Metadata.get('/Filter')
print(pdf.is_encrypted, [str(x) for x in f] if isinstance(f, pikepdf.Array) else f, len(data),
      data.count(0))
)"),
              "True " + std::string(c.filter) + " " + std::to_string(kDecoded) + " " +
                  std::to_string(kDecoded) + "\n");
  }
}

/// Two unfiltered images of `side` x `side` grey samples, each row a run of its own.
constexpr char kMakeUnfilteredImages[] = R"(
import sys
name, side = sys.argv[1], int(sys.argv[2])
objects = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R '
           b'/Resources << /XObject << /A 5 0 R /B 6 0 R >> >> >>',
           b'<< /Length 59 >>\nstream\nq 300 0 0 300 0 0 cm /A Do Q q 300 0 0 300 300 0 cm /B Do Q\nendstream']
for k in range(2):
    samples = b''.join(bytes([(y * 7 + k) % 256]) * side for y in range(side))
    objects.append(b'<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray '
                   b'/BitsPerComponent 8 /Length %d >>\nstream\n' % (side, side, len(samples))
                   + samples + b'\nendstream')
)";

// Two unfiltered images of 81 MB each, beyond the memory bound together and each alone: the
// compressing conversion deflates each as the file is written, holding neither whole, and qpdf
// decodes the very samples that were stored.
TEST_F(Edit, CompressesLargeUnfilteredStreamsAsTheFileIsWritten) {
  dir_.Run("/usr/bin/python3 -c " + Quote(std::string(kMakeUnfilteredImages) + kWritePdfPython) +
           " images.pdf 9000");
  constexpr char kImages[] = R"(
import hashlib, pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
for name in ('/A', '/B'):
    image = pdf.pages[0].Resources.XObject[name]
    print(str(image.get('/Filter')), hashlib.sha256(image.read_bytes()).hexdigest())
)";
  const std::string images = "/usr/bin/python3 -c " + Quote(kImages);
  const std::string stored = dir_.Run(images + " images.pdf");
  Open(target_, dir_, "images.pdf");
  {
    const PeakGrowth growth;
    ASSERT_DONE(target_, VM_EDIT_DO_CONVERT, {"CompressedPDF"});
    Save(target_, "out.pdf");
    ExpectHostileGrowthBounded(growth);
  }
  EXPECT_LT(dir_.Read("out.pdf").size(), 10'000'000u);
  std::string expected = stored;
  for (size_t at = 0; (at = expected.find("None", at)) != std::string::npos;) {
    expected.replace(at, 4, "/FlateDecode");
  }
  EXPECT_EQ(dir_.Run(images + " out.pdf"), expected);
}

// A file of 160 KB whose streams would decode to 10 GB, each within what may be decoded whole, and
// one of 20 KB whose one stream passes 16 MB through 999 RunLengthDecode stages (0xFF 0xFF is its
// own decoding), 16 GB of work for 16 MB written: the conversion refuses each within its own bound,
// having changed nothing, so CLOSE writes no file.
TEST_F(Edit, RefusesAConversionPastWhatItMayWriteOrDecodeAndChangesNothing) {
  const struct {
    const char* make;
    const char* bound;
    size_t growth;
  } kCases[] = {
      {R"(
import zlib
n = 640
inner = zlib.compress(zlib.compress(bytes(16 << 20), 9), 9)
objects = [b'<< /Type /Catalog /Pages 2 0 R /Extra [%s] >>' % b' '.join(b'%d 0 R' % (4 + i) for i in range(n)),
           b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>']
for i in range(n):
    objects.append(b'<< /Filter [/FlateDecode /FlateDecode] /Length %d >>\nstream\n' % len(inner) + inner + b'\nendstream')
name = 'bombs.pdf'
)",
       "the data grows beyond the %zu bytes that the size of the document allows a conversion to "
       "write.",
       1},
      {R"(
import zlib
inner = zlib.compress(b'\xff' * (16 << 20), 9)
filters = b'/FlateDecode' + b' /RunLengthDecode' * 999
objects = [b'<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>',
           b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>',
           b'<< /Filter [%s] /Length %d >>\nstream\n' % (filters, len(inner)) + inner + b'\nendstream']
name = 'bombs.pdf'
)",
       "the stages of the filters give more than the %zu bytes that the size of the document "
       "allows a conversion to decode.",
       2},
  };
  for (const auto& c : kCases) {
    dir_.Python(std::string(c.make) + kWritePdfPython);
    const std::string input = dir_.Read("bombs.pdf");
    SCOPED_TRACE(input.size());
    ASSERT_LT(input.size(), 200'000u);
    Open(target_, dir_, "bombs.pdf");
    const double cpu = CpuSeconds();
    {
      const PeakGrowth growth;
      EXPECT_EQ(target_.Do(VM_EDIT_DO_CONVERT, {"UncompressedPDF"}), 804);
      ExpectHostileGrowthBounded(growth, std::to_string(c.growth));
    }
    const double spent = CpuSeconds() - cpu;
    RecordProperty("cpu_seconds_" + std::to_string(c.growth), std::to_string(spent));
    EXPECT_LT(spent, 5 * kSanitizerSlowdown);
    const size_t bound = c.growth * ((size_t{256} << 20) + 1024 * input.size());
    char text[200];
    std::snprintf(text, sizeof text, c.bound, bound);
    EXPECT_EQ(target_.error(), "Decompression error: " + std::string(text));
    target_.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
    ASSERT_DONE(target_, VM_EDIT_DO_CLOSE);
    EXPECT_FALSE(std::filesystem::exists(dir_.Path("out.pdf")));
    EXPECT_TRUE(dir_.Read("bombs.pdf") == input);
  }
}

// Three scans of 92 MB that a page copy brings into a new document of a few hundred bytes: what
// the conversion may write follows the stored bytes that the copies brought along, as it does in
// their own file, and the streams come out as qpdf's --stream-data=uncompress has them.
TEST_F(Edit, UncompressesScansCopiedIntoANewDocument) {
  dir_.Run("/usr/bin/python3 -c " + Quote(std::string(kMakeScans) + kWritePdfPython) +
           " scans.pdf 3 36000 flate");
  ASSERT_GT(3 * size_t{2550} * 36000, (size_t{256} << 20) + 1024 * 1024);
  dir_.Run("qpdf --stream-data=uncompress scans.pdf judged.pdf");
  Open(source_, dir_, "scans.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_CREATE_NEW);
  for (int i = 0; i < 3; ++i) {
    Carry(i);
    ASSERT_DONE(target_, VM_EDIT_DO_APPEND_PAGE);
  }
  {
    const PeakGrowth growth;
    ASSERT_DONE(target_, VM_EDIT_DO_CONVERT, {"UncompressedPDF"});
    Save(target_, "out.pdf");
    ExpectHostileGrowthBounded(growth);
  }
  const char* kImages = R"(
import hashlib, pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
for page in pdf.pages:
    if '/XObject' in page.obj.Resources:
        o = page.obj.Resources.XObject.Im
        print(str(o.get('/Filter')), hashlib.sha256(o.read_raw_bytes()).hexdigest())
)";
  const std::string images = "/usr/bin/python3 -c " + Quote(kImages);
  EXPECT_EQ(dir_.Run(images + " out.pdf"), dir_.Run(images + " judged.pdf"));
  EXPECT_EQ(PageCount("out.pdf"), 4);
  EXPECT_EQ(TextOf("out.pdf", 4), "Scan 3");
}

/// A page whose text and images use the predictors in ways that writers rarely do but ISO 32000-1
/// (7.4.4.4, table 8) allows: samples of 16 bits, and a last row cut short, which other readers
/// complete with zeros. Objects 4 to 7: the content, under PNG prediction at 16 bits with its last
/// row cut; an RGB image at 16 bits under PNG prediction; a grey image of 900 columns whose last
/// row holds 300 of its 900 bytes (45,900 bytes read); an RGB image at 16 bits under the TIFF
/// predictor with its last row cut.
constexpr char kMakePredictedPage[] = R"(
import random, zlib
random.seed(7)
def rows(count, row_bytes, png, cut=0):
    data = b''.join((bytes([r % 5]) if png else b'') + bytes(random.randrange(256) for _ in range(row_bytes))
                    for r in range(count))
    return data[:len(data) - cut]
def stream(data, entries):
    packed = zlib.compress(data)
    return b'<< %s /Filter /FlateDecode /Length %d >>\nstream\n' % (entries, len(packed)) + packed + b'\nendstream'
def image(width, height, colors, bits, parameters, data):
    space = b'/DeviceRGB' if colors == 3 else b'/DeviceGray'
    return stream(data, b'/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s '
                        b'/BitsPerComponent %d /DecodeParms << %s >>' % (width, height, space, bits, parameters))
text = b'BT /F1 24 Tf 72 720 Td (Sixteen bits) Tj ET q 100 0 0 100 72 500 cm /A Do Q ' \
       b'q 100 0 0 100 200 500 cm /B Do Q q 100 0 0 100 328 500 cm /C Do Q'
content = b''.join(b'\x00' + text[i:i + 16] for i in range(0, len(text), 16))
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources '
           b'<< /Font << /F1 8 0 R >> /XObject << /A 5 0 R /B 6 0 R /C 7 0 R >> >> >>',
           stream(content, b'/DecodeParms << /Predictor 12 /Columns 8 /BitsPerComponent 16 >>'),
           image(40, 30, 3, 16, b'/Predictor 15 /Colors 3 /BitsPerComponent 16 /Columns 40',
                 rows(30, 240, True)),
           image(900, 51, 1, 8, b'/Predictor 15 /Columns 900', rows(51, 900, True, 600)),
           image(20, 10, 3, 16, b'/Predictor 2 /Colors 3 /BitsPerComponent 16 /Columns 20',
                 rows(10, 120, False, 37)),
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>']
name = 'predicted.pdf'
)";

// The page reads and converts whole, and each stream is written as qpdf decodes it, byte for byte.
TEST_F(Edit, ReadsAndUncompressesSixteenBitAndCutPredictedStreamsAsQpdfDoes) {
  dir_.Python(std::string(kMakePredictedPage) + kWritePdfPython);
  Open(target_, dir_, "predicted.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_GET_PAGE_TEXT, {0});
  EXPECT_EQ(static_cast<const char*>(target_.result), std::string("Sixteen bits"));
  ASSERT_DONE(target_, VM_EDIT_DO_CONVERT, {"UncompressedPDF"});
  Save(target_, "out.pdf");
  for (int object = 4; object <= 7; ++object) {
    SCOPED_TRACE(object);
    const std::string number = std::to_string(object);
    const std::string judged =
        dir_.Run("qpdf --show-object=" + number + " --filtered-stream-data predicted.pdf");
    EXPECT_GT(judged.size(), 100u);
    EXPECT_TRUE(dir_.Run("qpdf --show-object=" + number + " --raw-stream-data out.pdf") == judged);
  }
  EXPECT_EQ(dir_.Run("qpdf --show-object=6 --filtered-stream-data predicted.pdf").size(), 45'900u);
  EXPECT_EQ(TextOf("out.pdf", 1), "Sixteen bits");
}

// A Flate stream that zlib cannot inflate is refused with a text that names the object, the
// filter and zlib's reason, by a read and by a conversion alike, whatever failed before; a key
// given in place of a document is refused with a text too.
TEST_F(Edit, SaysWhatIsWrongAndWhereWhenItRefuses) {
  dir_.Python(std::string(R"(
text = b'BT /F1 24 Tf 72 720 Td (Readable) Tj ET'
# A zlib header, then a last block of the reserved type 3 (RFC 1951, 3.2.3).
corrupt = b'\x78\x9c\x07'
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>',
           b'<< /Filter /FlateDecode /Length %d >>\nstream\n' % len(corrupt) + corrupt + b'\nendstream']
name = 'corrupt.pdf'
)") + kWritePdfPython);
  EXPECT_NE(dir_.Try("qpdf --show-object=4 --filtered-stream-data corrupt.pdf").exit_code, 0);
  const std::string text =
      "Decompression error: the data of object 4 0 is no FlateDecode data (invalid block type).";
  Open(target_, dir_, "corrupt.pdf");
  EXPECT_EQ(target_.Do(VM_EDIT_DO_GET_PAGE_TEXT, {0}), 804);
  EXPECT_EQ(target_.error(), text);
  EXPECT_EQ(target_.Do(VM_EDIT_DO_CONVERT, {"UncompressedPDF"}), 804);
  EXPECT_EQ(target_.error(), text);

  dir_.Run("openssl ecparam -name prime256v1 -genkey -noout -out ec.key");
  dir_.Run("openssl ec -in ec.key -pubout -out key.pem 2>/dev/null");
  dir_.Run("openssl ec -in ec.key -pubout -outform DER -out key.der 2>/dev/null");
  for (const char* key : {"key.pem", "key.der"}) {
    SCOPED_TRACE(key);
    EXPECT_NE(dir_.Try(std::string("qpdf --check ") + key).exit_code, 0);
    target_.Set(VM_EDIT_INPUT_FILE, dir_.Path(key));
    EXPECT_EQ(target_.Do(VM_EDIT_DO_OPEN), 1010);
    EXPECT_EQ(target_.error().rfind("Unexpected character at position ", 0), 0u) << target_.error();
  }
}

/// Two pages, whose first content stream declares a Length that runs 200 bytes past the end of
/// the second's, over the objects that the table places between them; a 3 KB stream comes after,
/// so that the declared end lies inside the file. With a second argument the table is left out,
/// and startxref points nowhere.
constexpr char kMakeOverlongLength[] = R"(
import sys
name = sys.argv[1]
tableless = len(sys.argv) > 2
def stream(body, length=None):
    return b'<< /Length %d >>\nstream\n' % (len(body) if length is None else length) + body + b'\nendstream'
first = b'BT /F1 24 Tf 72 720 Td (First page) Tj ET'
filler = b'% filler\n' * 300
def page(contents):
    return (b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R '
            b'/Resources << /Font << /F1 5 0 R >> >> >>' % contents)
objects = [b'<< /Type /Catalog /Pages 2 0 R /Extra [7 0 R 9 0 R] >>',
           b'<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>', page(4), None,
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>', page(8), stream(filler),
           stream(b'BT /F1 24 Tf 72 720 Td (Second page) Tj ET'), stream(filler)]
def lay_out(length):
    objects[3] = stream(first, length)
    out, offsets = bytearray(b'%PDF-1.7\n'), []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out)); out += b'%d 0 obj\n' % i + body + b'\nendobj\n'
    return out, offsets
out, offsets = lay_out(1000)
start = out.index(b'stream\n', offsets[3]) + 7
out, offsets = lay_out(out.index(b'endstream', offsets[7]) - start + 200)
xref = len(out)
if tableless:
    out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n999999\n%%%%EOF\n' % (len(objects) + 1)
else:
    out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    for o in offsets: out += b'%010d 00000 n \n' % o
    out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
open(name, 'wb').write(out)
)";

// qpdf ends the first stream at its first "endstream", and so does the conversion: every object
// and the text of both pages stay as qpdf reads them. Without the table, both rebuild it from the
// objects they find, and the "N G obj" headers inside the declared span end the stream there too.
TEST_F(Edit, ConvertsAStreamWhoseLengthRunsOverObjects) {
  for (const char* table : {"", " tableless"}) {
    SCOPED_TRACE(table);
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeOverlongLength) + " long.pdf" + table);
    dir_.Run("qpdf long.pdf judged.pdf || test $? = 3");
    Open(target_, dir_, "long.pdf");
    ASSERT_DONE(target_, VM_EDIT_DO_CONVERT, {"CompressedPDF"});
    Save(target_, "out.pdf");
    // qpdf's recovery keeps the line break before "endstream" in the data.
    const std::string first = "qpdf --show-object=4 --filtered-stream-data ";
    EXPECT_EQ(dir_.Run(first + "out.pdf") + "\n", dir_.Try(first + "long.pdf").out);
    EXPECT_EQ(dir_.Run("qpdf --show-xref out.pdf | wc -l"),
              dir_.Run("qpdf --show-xref judged.pdf | wc -l"));
    for (int page = 1; page <= 2; ++page)
      EXPECT_EQ(TextOf("out.pdf", page), TextOf("judged.pdf", page));
    EXPECT_EQ(TextOf("out.pdf", 2), "Second page");
  }
}

TEST_F(Edit, KeepsPropertiesInTheXmpPacket) {
  Make("pages.pdf", 1);
  Open(target_, dir_, "pages.pdf");
  const auto get = [&](const std::string& name) {
    EXPECT_EQ(target_.Do(VM_EDIT_DO_GET_DOCUMENT_PROPERTY, {name}), 0) << target_.error();
    return std::string(static_cast<const char*>(target_.result));
  };
  const auto set = [&](const std::string& name, const std::string& value) {
    return target_.Do(VM_EDIT_DO_SET_DOCUMENT_PROPERTY, {name, value});
  };
  EXPECT_EQ(get("xmp"), "");
  EXPECT_EQ(get("xmp[dc:title]"), "");
  ASSERT_EQ(set("XMP[ dc:title[x-default] ]", "Report"), 0) << target_.error();
  ASSERT_EQ(set("xmp[dc:creator[1]]", "Ada"), 0) << target_.error();
  ASSERT_EQ(set("xmp[xmp:CreatorTool]", "Vellumark"), 0) << target_.error();
  ASSERT_EQ(set("xmp[pdfaid:part]", "1"), 0);  // neither declared nor standard: nothing made
  ASSERT_EQ(set("Title", "x"), 0);
  EXPECT_EQ(get("Title"), "");
  EXPECT_EQ(get("xmp[dc:title[X-DEFAULT]]"), "Report");
  EXPECT_EQ(get("xmp[dc:title]"), "Report");
  EXPECT_EQ(get("xmp[dc:creator[0]]"), "Ada");
  EXPECT_EQ(get("xmp[dc:creator[1]]"), "");
  EXPECT_EQ(get("xmp[pdfaid:part]"), "");
  EXPECT_EQ(get("xmpstream[x]"), "");
  const std::string hex = get("xmpstream");
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);

  EXPECT_EQ(set("xmp", "<x:xmpmeta"), 1014);
  EXPECT_EQ(target_.error().rfind("Invalid RDF object. (", 0), 0u) << target_.error();
  // A value that XML cannot carry would make a packet that no reader takes.
  EXPECT_EQ(set("xmp[dc:creator[1]]", "Ada\x01"), 434);
  EXPECT_EQ(target_.error(), "The text holds bytes that are no XML characters.");
  EXPECT_EQ(get("xmp[dc:title]"), "Report");
  EXPECT_EQ(get("xmp[dc:creator[0]]"), "Ada");
  Save(target_, "out.pdf");

  const std::string packet = dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('out.pdf')
print(pdf.Root.Metadata.read_bytes().decode())
)");
  dir_.Write("packet.xml", packet);
  const CommandResult lint = dir_.Try("xmllint --noout packet.xml");
  EXPECT_EQ(lint.exit_code, 0) << lint.err << packet;
  EXPECT_EQ(dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('out.pdf')
with pdf.open_metadata() as meta:
    print(meta['dc:title'], meta['dc:creator'], meta['xmp:CreatorTool'])
)"),
            "Report {'Ada'} Vellumark\n");  // a Bag reads as a set
}

TEST_F(Edit, PlacesTextBlocks) {
  Make("pages.pdf", 2);
  Open(target_, dir_, "pages.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_SET_FONT, {"Helvetica", "12", "50%", "#000000"});
  ASSERT_DONE(target_, VM_EDIT_DO_SET_POSITION, {1, "100", "100"});
  ASSERT_DONE(target_, VM_EDIT_DO_SET_ALIGNMENT, {1, 0});
  ASSERT_DONE(target_, VM_EDIT_DO_ADD_TEXT_BLOCK, {"Hello"});
  ASSERT_DONE(target_, VM_EDIT_DO_SET_ALIGNMENT, {0, 2});
  ASSERT_DONE(target_, VM_EDIT_DO_SET_TRANSFORM, {"", "", "2", "", "90", "", ""});
  ASSERT_DONE(target_, VM_EDIT_DO_SET_POSITION, {-2, "150", "50"});
  ASSERT_DONE(target_, VM_EDIT_DO_ADD_TEXT_BLOCK, {"World"});
  Save(target_, "out.pdf");

  EXPECT_EQ(TextOf("out.pdf", 1), "Page 1");
  const std::string text = TextOf("out.pdf", 2);
  EXPECT_NE(text.find("Hello"), std::string::npos) << text;
  EXPECT_NE(text.find("World"), std::string::npos) << text;
  const CommandResult drawn = dir_.Try("mutool draw -q -F pgm -o /dev/null out.pdf 2");
  EXPECT_EQ(drawn.exit_code, 0);
  // This build of MuPDF says once that it has no colour management.
  EXPECT_EQ(drawn.err, drawn.err.find("ICC") == std::string::npos ? "" : drawn.err.substr(0, 39))
      << drawn.err;
  // "Hello" at 12 points is taken as 30 wide: centred on 100, its top at 100. The second turns a
  // quarter about its bottom-left corner, twice as wide.
  EXPECT_EQ(dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('out.pdf')
page = pdf.pages[1]
for operands, op in pikepdf.parse_content_stream(page):
    if str(op) in ('Tm', 'gs'):
        print(str(op), ' '.join('%g' % round(float(x), 6) if not isinstance(x, pikepdf.Name) else str(x) for x in operands))
states = page.obj.Resources.ExtGState
print(sorted(states.keys()), float(states.GS1.ca), float(states.GS1.CA))
)"),
            "gs /GS1\nTm 1 0 0 1 85 88\ngs /GS1\nTm 0 2 -1 0 150 50\n['/GS1'] 0.5 0.5\n");

  // A page that is gone takes no text.
  Open(target_, dir_, "pages.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_SET_POSITION, {1, "10", "10"});
  ASSERT_DONE(target_, VM_EDIT_DO_REMOVE_PAGE, {1});
  EXPECT_EQ(target_.Do(VM_EDIT_DO_ADD_TEXT_BLOCK, {"Lost"}), 1203);
  EXPECT_EQ(target_.error(), "Page index is out of bounds.");
}

/// Three pages whose content or boxes have tripped text blocks: a MediaBox away from 0,0, a
/// CropBox inside the MediaBox, and a q before marked content that a Q inside it closes.
constexpr char kMakeAwkwardPages[] = R"(
import pikepdf, sys
from pikepdf import Array, Dictionary, Name
pdf = pikepdf.new()
font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))
pages = [([100, 300, 712, 1092], None, b'BT /F1 12 Tf 120 1000 Td (Shifted) Tj ET'),
         ([0, 0, 612, 792], [200, 200, 500, 600], b'BT /F1 12 Tf 220 500 Td (Cropped) Tj ET'),
         ([0, 0, 300, 200], None, b'q /P <</MCID 0>> BDC 0 g BT /F1 12 Tf 20 150 Td (Marked) Tj ET Q EMC')]
for media, crop, content in pages:
    page = Dictionary(Type=Name.Page, MediaBox=Array(media), Contents=pdf.make_stream(content),
                      Resources=Dictionary(Font=Dictionary(F1=font)))
    if crop:
        page.CropBox = Array(crop)
    pdf.pages.append(pikepdf.Page(pdf.make_indirect(page)))
pdf.save(sys.argv[1])
)";

TEST_F(Edit, PlacesTextBlocksFromTheCornerOfTheVisiblePage) {
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeAwkwardPages) + " awkward.pdf");
  Open(target_, dir_, "awkward.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_SET_FONT, {"Helvetica", "12", "", "#000000"});
  for (int page = 0; page < 3; ++page) {
    ASSERT_DONE(target_, VM_EDIT_DO_SET_POSITION, {page, "10", "40"});
    ASSERT_DONE(target_, VM_EDIT_DO_ADD_TEXT_BLOCK, {"Added"});
  }
  Save(target_, "out.pdf");
  // pdftotext reads only what lies on the visible page, and stops drawing at a surplus Q.
  const char* kFirstText[] = {"Shifted", "Cropped", "Marked"};
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    const std::string text = TextOf("out.pdf", page);
    EXPECT_NE(text.find(kFirstText[page - 1]), std::string::npos) << text;
    EXPECT_NE(text.find("Added"), std::string::npos) << text;
  }
  // One font size below y, counted from the lower-left corner of the CropBox, else the MediaBox.
  EXPECT_EQ(dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('out.pdf')
for page in pdf.pages:
    for operands, op in pikepdf.parse_content_stream(page):
        if str(op) == 'Tm':
            print(' '.join('%g' % float(x) for x in operands[4:]))
)"),
            "110 328\n210 228\n10 28\n");
}

// Seen in a document that qpdf calls clean: an ET that no BT opened, which readers pass over.
TEST_F(Edit, OpensAPageThatClosesATextObjectTwice) {
  dir_.Python(R"(
import pikepdf
from pikepdf import Dictionary, Name
pdf = pikepdf.new()
font = Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica)
pdf.pages.append(pikepdf.Page(pdf.make_indirect(Dictionary(Type=Name.Page, MediaBox=[0, 0, 300, 200],
    Contents=pdf.make_stream(b'BT /F1 12 Tf 20 150 Td (Before) Tj ET ET'),
    Resources=Dictionary(Font=Dictionary(F1=font))))))
pdf.save('stray.pdf')
)");
  Open(target_, dir_, "stray.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_SET_POSITION, {0, "20", "100"});
  ASSERT_DONE(target_, VM_EDIT_DO_ADD_TEXT_BLOCK, {"Added"});
  Save(target_, "out.pdf");
  const std::string text = TextOf("out.pdf", 1);
  EXPECT_NE(text.find("Before"), std::string::npos) << text;
  EXPECT_NE(text.find("Added"), std::string::npos) << text;
}

// Arial, the font of new text after a reset, is not installed here: its text must embed the
// fallback font instead of failing the save.
TEST_F(Edit, EmbedsTheFallbackForTextInAMissingFont) {
  for (const char* pdfa : {"EnforcePDFA=false", "EnforcePDFA=true"}) {
    SCOPED_TRACE(pdfa);
    Component edit(kPdfEdit);
    edit.Config(pdfa);
    Make("pages.pdf", 1);
    Open(edit, dir_, "pages.pdf");
    ASSERT_DONE(edit, VM_EDIT_DO_SET_POSITION, {0, "20", "150"});
    ASSERT_DONE(edit, VM_EDIT_DO_ADD_TEXT_BLOCK, {"Hello \xC3\x89mile"});
    Save(edit, "out.pdf");
    // The save succeeded, and the font it missed is no error left behind.
    EXPECT_EQ(edit.error(), "");
    EXPECT_NE(TextOf("out.pdf", 1).find("Hello \xC3\x89mile"), std::string::npos);
    const std::string fonts = dir_.Run("pdffonts out.pdf");
    EXPECT_NE(fonts.find("DejaVuSans"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("CID TrueType"), std::string::npos) << fonts;
  }

  // A named fallback that is missing too fails with the name the text asked for.
  Component edit(kPdfEdit);
  edit.Config("FallbackFont=No Such Sans");
  Make("pages.pdf", 1);
  Open(edit, dir_, "pages.pdf");
  ASSERT_DONE(edit, VM_EDIT_DO_ADD_TEXT_BLOCK, {"Hello"});
  edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("lost.pdf"));
  EXPECT_EQ(edit.Do(VM_EDIT_DO_CLOSE), 815);
  EXPECT_EQ(edit.error(), "Font file not found for Arial");
}

// A substitute whose font file is not found is replaced all the same, and the save that would
// embed it fails as it encodes it, naming the font asked for. The replacement leaves no error
// behind.
TEST_F(Edit, RefusesAtTheSaveASubstituteWhoseFontIsNotFound) {
  Make("pages.pdf", 2);
  Component edit(kPdfEdit);
  edit.Config("FallbackFont=No Such Sans");
  Open(edit, dir_, "pages.pdf");
  ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"Page", "\xCE\xA9mega"});
  EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), 2);
  EXPECT_EQ(edit.error(), "");
  edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("lost.pdf"));
  EXPECT_EQ(edit.Do(VM_EDIT_DO_CLOSE), 815);
  EXPECT_EQ(edit.error(), "Font file not found for Helvetica");
}

// Every letter that a substitute needs is drawn, those past U+FFFF too (the font's format 12
// map, a surrogate pair in its ToUnicode), or the call fails naming the first letter that no
// font at hand shows, with the document as it was: DejaVu Sans, which stands in for Helvetica,
// embedded with or without PDF/A, has U+1D538 and U+1F600 but no CJK. Judged by pdftotext and by
// pdftoppm's render, where two missing glyphs would be the same box.
TEST_F(Edit, DrawsEveryLetterASubstituteNeedsOrRefusesItAtTheCall) {
  Make("pages.pdf", 2);
  const struct {
    const char* config;
    const char* substitute;
    const char* error;
  } kCases[] = {
      {"", "\xF0\x9D\x94\xB8", ""},
      {"", "\xF0\x9F\x98\x80", ""},
      {"", "\xE6\x97\xA5\xE6\x9C\xAC",
       "Text cannot be encoded: U+65E5 (\xE6\x97\xA5) is not in DejaVuSans."},
      {"", "CN=\xF0\xA0\xAE\xB7",
       "Text cannot be encoded: U+20BB7 (\xF0\xA0\xAE\xB7) is not in DejaVuSans."},
      // Without PDF/A, what WinAnsiEncoding lacks is embedded as with it.
      {"EnforcePDFA=false", "\xCE\xA9\xF0\x9D\x94\xB8", ""},
      {"EnforcePDFA=false", "\xE6\x97\xA5",
       "Text cannot be encoded: U+65E5 (\xE6\x97\xA5) is not in DejaVuSans."},
  };
  std::vector<std::string> renders;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.substitute);
    Component edit(kPdfEdit);
    if (*c.config) edit.Config(c.config);
    Open(edit, dir_, "pages.pdf");
    if (*c.error) {
      EXPECT_EQ(edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"Page", c.substitute}), 1010);
      EXPECT_EQ(edit.error(),
                std::string("Skipped pages 1, 2, whose text could not be replaced: ") + c.error);
      ASSERT_DONE(edit, VM_EDIT_DO_GET_DOCUMENT_TEXT);
      EXPECT_STREQ(static_cast<const char*>(edit.result), "Page 1Page 2");
      continue;
    }
    ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"Page", c.substitute});
    EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), 2);
    ASSERT_DONE(edit, VM_EDIT_DO_GET_DOCUMENT_TEXT);
    EXPECT_EQ(static_cast<const char*>(edit.result),
              std::string(c.substitute) + " 1" + c.substitute + " 2");
    Save(edit, "out.pdf");
    // In raw order: pdftotext's layout joins a letter past U+FFFF to the word after it.
    EXPECT_EQ(dir_.Run("pdftotext -raw -f 2 -l 2 out.pdf -"), std::string(c.substitute) + " 2\n\f");
    dir_.Run("pdftoppm -gray -r 72 -f 1 -l 1 out.pdf page");
    renders.push_back(dir_.Read(dir_.Run("ls page*.pgm | head -1").substr(0, 10)));
  }
  ASSERT_EQ(renders.size(), 3u);
  EXPECT_NE(renders[0], renders[1]);
}

// A replacement on a page with a stamp is decided in the page's content and in the stamp before
// either changes: when the host gives an occurrence a letter that no font at hand draws, the call
// fails naming it and the page stays as it was, whichever of the two the letter was for, as on a
// page without a stamp. A replacement after it then takes both, as pdftotext reads the save.
TEST_F(Edit, LeavesAStampedPageAsItWasWhenAPartOfItsReplacementFails) {
  Make("pages.pdf", 1);
  const struct {
    bool stamp;
    int failing;
  } kCases[] = {{true, 1}, {true, 0}, {false, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << (c.stamp ? "stamped, " : "") << "entry " << c.failing);
    Component edit(kPdfEdit);
    bool refuse = true;
    edit.on_event = [&](int event, void** argv, int*) {
      if (refuse && event == VM_EDIT_EVENT_REPLACE_TEXT && VELLUMARK_AS_INT(argv[1]) == c.failing)
        Vellumark_EvtStr(argv[4], 2, "\xE6\x97\xA5", 0);
      return 0;
    };
    Open(edit, dir_, "pages.pdf");
    std::string before = "Page 1";
    if (c.stamp) {
      ASSERT_DONE(edit, VM_EDIT_DO_SET_POSITION, {0, "20", "40"});
      ASSERT_DONE(edit, VM_EDIT_DO_ADD_TEXT_BLOCK, {"Page stamp"});
      before += "Page stamp";
    }
    EXPECT_EQ(edit.Do(VM_EDIT_DO_REPLACE_PAGE_TEXT, {0, "Page", "Sheet"}), 1010);
    EXPECT_EQ(edit.error(), "Text cannot be encoded: U+65E5 (\xE6\x97\xA5) is not in DejaVuSans.");
    ASSERT_DONE(edit, VM_EDIT_DO_GET_PAGE_TEXT, {0});
    EXPECT_EQ(static_cast<const char*>(edit.result), before);
    refuse = false;
    ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_PAGE_TEXT, {0, "Page", "Sheet"});
    EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), c.stamp ? 2 : 1);
    Save(edit, "out.pdf");
    const std::string text = TextOf("out.pdf", 1);
    EXPECT_NE(text.find("Sheet 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("Sheet stamp") != std::string::npos, c.stamp) << text;
    EXPECT_EQ(text.find("Page"), std::string::npos) << text;
  }
}

/// Writes `name`, a page that shows "ACME 1" (or a third argument) and "\u03a9" in an embedded
/// Identity-H subset of the TrueType font file `sans` that holds the letters of "ACME 1\u03a9"
/// alone, its codes the font's glyph numbers, with their ToUnicode map, as producers embed one.
constexpr char kMakeOwnSubset[] = R"(
import sys, subprocess
from fontTools.ttLib import TTFont
name, sans = sys.argv[1], sys.argv[2]
shown = [sys.argv[3] if len(sys.argv) > 3 else 'ACME 1', '\u03a9']
subprocess.run(['/usr/bin/python3', '-m', 'fontTools.subset', '--text=ACME 1\u03a9',
                '--retain-gids', '--output-file=sub.ttf', sans], check=True)
font = TTFont('sub.ttf')
cmap, scale = font.getBestCmap(), 1000 / font['head'].unitsPerEm
gid = {c: font.getGlyphID(cmap[ord(c)]) for c in set(''.join(shown))}
hexed = lambda t: b'<' + ''.join('%04X' % gid[c] for c in t).encode() + b'>'
content = b'BT /F1 24 Tf 20 100 Td %s Tj 0 -40 Td %s Tj ET' % (hexed(shown[0]), hexed(shown[1]))
widths = b' '.join(b'%d [%d]' % (g, round(font['hmtx'][font.getGlyphName(g)][0] * scale))
                   for g in sorted(gid.values()))
tounicode = (b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /U def '
             b'1 begincodespacerange <0000> <FFFF> endcodespacerange %d beginbfchar %s endbfchar '
             b'endcmap CMapName currentdict /CMap defineresource pop end end') % (
                 len(gid), b' '.join(b'<%04X> <%04X>' % (g, ord(c)) for c, g in gid.items()))
program = open('sub.ttf', 'rb').read()
tag = b'QWERTY+DejaVuSans'
objects = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] '
           b'/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
           b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream',
           b'<< /Type /Font /Subtype /Type0 /BaseFont /%s /Encoding /Identity-H '
           b'/DescendantFonts [6 0 R] /ToUnicode 7 0 R >>' % tag,
           b'<< /Type /Font /Subtype /CIDFontType2 /BaseFont /%s /CIDSystemInfo << /Registry '
           b'(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R '
           b'/CIDToGIDMap /Identity /DW 1000 /W [%s] >>' % (tag, widths),
           b'<< /Length %d >>\nstream\n' % len(tounicode) + tounicode + b'\nendstream',
           b'<< /Type /FontDescriptor /FontName /%s /Flags 32 /FontBBox [-1021 -463 1793 1232] '
           b'/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 '
           b'/FontFile2 9 0 R >>' % tag,
           b'<< /Length %d >>\nstream\n' % len(program) + program + b'\nendstream']
)";

// A substitute whose letters the run's own embedded subset holds is written in that font, with
// or without PDF/A: it takes no other font, and reads and draws as the letters it was given, as
// pdftotext judges it and a render of the page written with that line by another producer.
TEST_F(Edit, ShowsASubstituteInTheRunsOwnSubsetThatHoldsItsLetters) {
  const auto make = [&](const std::string& name, const std::string& line) {
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeOwnSubset + std::string(kWritePdfPython)) + " " +
             name + " /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf " + Quote(line));
  };
  make("own.pdf", "ACME 1");
  // The page as a producer would have written it with the new line.
  make("wanted.pdf", "\xCE\xA9MEA 1");
  dir_.Run("pdftoppm -gray -r 72 wanted.pdf wanted");
  for (const char* config : {"EnforcePDFA=false", ""}) {
    SCOPED_TRACE(*config ? config : "defaults");
    Component edit(kPdfEdit);
    if (*config) edit.Config(config);
    Open(edit, dir_, "own.pdf");
    ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_PAGE_TEXT, {0, "ACME", "\xCE\xA9MEA"});
    EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), 1);
    Save(edit, "out.pdf");
    EXPECT_EQ(TextOf("out.pdf", 1), "\xCE\xA9MEA 1\n\xCE\xA9");
    const std::string fonts = dir_.Run("pdffonts out.pdf");
    EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), 3) << fonts;
    EXPECT_NE(fonts.find("QWERTY+DejaVuSans"), std::string::npos) << fonts;
    // Drawn as the page written with that line is.
    dir_.Run("pdftoppm -gray -r 72 out.pdf after");
    EXPECT_EQ(dir_.Read("after-1.pgm"), dir_.Read("wanted-1.pgm"));
  }
}

// The characters of replacements that need a font the save embeds take their codes in one subset
// until a save writes it. A save that wrote it and then failed leaves it as written: the text
// reads as before, and a later substitute with letters the subset lacks takes a subset of its
// own, so that each font shows what it was given, as pdffonts and pdftotext read the next save.
TEST_F(Edit, GivesLaterTextANewSubsetOnceASaveWroteTheFont) {
  Make("pages.pdf", 2);
  Component edit(kPdfEdit);
  Open(edit, dir_, "pages.pdf");
  ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"Page", "\xCE\xA9mega"});
  EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), 2);
  edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("no such folder/out.pdf"));
  EXPECT_NE(edit.Do(VM_EDIT_DO_CLOSE), 0);
  ASSERT_DONE(edit, VM_EDIT_DO_GET_DOCUMENT_TEXT);
  EXPECT_STREQ(static_cast<const char*>(edit.result), "\xCE\xA9mega 1\xCE\xA9mega 2");
  ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_PAGE_TEXT, {1, "mega", "\xCE\xB4\xCE\xB5"});
  EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), 1);
  ASSERT_DONE(edit, VM_EDIT_DO_GET_DOCUMENT_TEXT);
  EXPECT_STREQ(static_cast<const char*>(edit.result), "\xCE\xA9mega 1\xCE\xA9\xCE\xB4\xCE\xB5 2");
  Save(edit, "out.pdf");
  EXPECT_EQ(TextOf("out.pdf", 1), "\xCE\xA9mega 1");
  EXPECT_EQ(TextOf("out.pdf", 2), "\xCE\xA9\xCE\xB4\xCE\xB5 2");
  // Two subsets of the fallback that stands in for Helvetica, each embedded with its ToUnicode.
  const std::string fonts = dir_.Run("pdffonts out.pdf");
  const auto count = [&fonts](const std::string& what) {
    size_t found = 0;
    for (size_t at = fonts.find(what); at != std::string::npos; at = fonts.find(what, at + 1))
      ++found;
    return found;
  };
  EXPECT_EQ(count("+DejaVuSans "), 2u) << fonts;
  EXPECT_EQ(count("CID TrueType      Identity-H       yes yes yes"), 2u) << fonts;
}

// A font whose Encoding is a dictionary reads its bytes through its BaseEncoding and the
// Differences over it, as pdftotext reads them, and a replacement is written in its codes: the
// text is UTF-8, never the bytes as they stand.
TEST_F(Edit, ReadsAndWritesAFontThroughItsEncodingDictionary) {
  dir_.Run("/usr/bin/python3 -c " + Quote(std::string(R"(
import sys
name = sys.argv[1]
content = b'BT /F1 12 Tf 20 100 Td (caf\xe9 \x80 \x41\xc8 \x91x\x92 ok) Tj ET'
objects = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] '
           b'/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
           b'<< /Length %d >>\nstream\n' % len(content) + content + b'\nendstream',
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding '
           b'/BaseEncoding /WinAnsiEncoding /Differences [65 /Aring 200 /uni0141 /Lslash] >> >>']
)") + kWritePdfPython) +
           " encoded.pdf");
  const std::string judged = TextOf("encoded.pdf", 1);
  EXPECT_EQ(judged, "caf\xC3\xA9 \xE2\x82\xAC \xC3\x85\xC5\x81 \xE2\x80\x98x\xE2\x80\x99 ok");
  Open(target_, dir_, "encoded.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_GET_PAGE_TEXT, {0});
  EXPECT_EQ(static_cast<const char*>(target_.result), judged);
  // Through the same codes: \xC8 for Ł, \x41 for Å.
  ASSERT_DONE(target_, VM_EDIT_DO_REPLACE_PAGE_TEXT, {0, "ok", "\xC5\x81\xC3\x85\xC3\xA9"});
  EXPECT_EQ(reinterpret_cast<intptr_t>(target_.result), 1);
  Save(target_, "out.pdf");
  EXPECT_EQ(TextOf("out.pdf", 1),
            "caf\xC3\xA9 \xE2\x82\xAC \xC3\x85\xC5\x81 \xE2\x80\x98x\xE2\x80\x99 "
            "\xC5\x81\xC3\x85\xC3\xA9");
}

TEST_F(Edit, RefusesTextThatAStandardFontCannotShow) {
  Make("pages.pdf", 1);
  Open(target_, dir_, "pages.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_SET_FONT, {"Helvetica", "12", "", "#000000"});
  ASSERT_DONE(target_, VM_EDIT_DO_ADD_TEXT_BLOCK, {"\xE6\x97\xA5\xE6\x9C\xAC"});
  target_.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
  EXPECT_EQ(target_.Do(VM_EDIT_DO_CLOSE), 1010);
  EXPECT_EQ(target_.error(), "Text cannot be encoded");
}

TEST_F(Edit, PlacesBitmapsAndDrawings) {
  Make("pages.pdf", 1);
  const std::string jpeg = dir_.Python(R"(
import io, sys, PIL.Image
out = io.BytesIO()
PIL.Image.new('RGB', (10, 8), (0, 0, 255)).save(out, 'JPEG')
sys.stdout.buffer.write(out.getvalue())
)");
  Open(target_, dir_, "pages.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_SET_POSITION, {0, "20", "180"});
  const auto add_bitmap = [&](const std::string& format, const std::string& data, int width,
                              int height) {
    void* argv[5] = {const_cast<char*>(format.c_str()), const_cast<char*>(data.data()),
                     VELLUMARK_INT(width), VELLUMARK_INT(height), nullptr};
    int lengths[5] = {0, static_cast<int>(data.size()), 0, 0, 0};
    return Vellumark_PDFEdit_Do(target_.handle, VM_EDIT_DO_ADD_BITMAP, 4, argv, lengths, nullptr);
  };
  ASSERT_EQ(add_bitmap("JPEG", jpeg, 10, 8), 0) << target_.error();
  ASSERT_DONE(target_, VM_EDIT_DO_SET_POSITION, {-2, "60", "180"});
  ASSERT_EQ(add_bitmap("Custom Gray", std::string(16, '\x80'), 4, 4), 0) << target_.error();
  ASSERT_DONE(target_, VM_EDIT_DO_SET_POSITION, {-2, "100", "100"});
  ASSERT_DONE(target_, VM_EDIT_DO_ADD_DRAWING, {"", "0 0 1 RG 0 0 m 50 50 l S"});
  // After the image that the page already draws.
  ASSERT_EQ(target_.Int(VM_EDIT_MEDIA_COUNT), 3);
  EXPECT_EQ(target_.Int(VM_EDIT_MEDIA_WIDTH, 0), 4);
  EXPECT_EQ(target_.Text(VM_EDIT_MEDIA_CONTENT_TYPE, 1), "JPEG");
  EXPECT_EQ(target_.Text(VM_EDIT_MEDIA_CONTENT_TYPE, 2), "Custom");
  EXPECT_EQ(target_.Int(VM_EDIT_MEDIA_WIDTH, 1), 10);
  Save(target_, "out.pdf");

  const std::string images = dir_.Run("pdfimages -list out.pdf");
  EXPECT_NE(images.find("10     8  rgb     3   8  jpeg"), std::string::npos) << images;
  EXPECT_NE(images.find("4     4  gray    1   8  image"), std::string::npos) << images;
  const CommandResult drawn = dir_.Try("mutool draw -q -F pgm -o /dev/null out.pdf 1");
  EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
  EXPECT_EQ(dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('out.pdf')
for operands, op in pikepdf.parse_content_stream(pdf.pages[0]):
    if str(op) == 'cm':
        print(' '.join('%g' % round(float(x), 6) for x in operands))
)"),
            "20 0 0 20 200 20\n10 0 0 8 20 172\n4 0 0 4 60 176\n1 0 0 1 100 100\n");

  // An RGB fill needs the output intent of PDF/A; a stroke colour does not count.
  for (const auto& [drawing, intents] :
       {std::pair{"1 0 0 RG 0 0 m 9 9 l S", "0"}, std::pair{"1 0 0 rg 0 0 9 9 re f", "1"}}) {
    Component edit(kPdfEdit);
    Open(edit, dir_, "pages.pdf");
    ASSERT_DONE(edit, VM_EDIT_DO_ADD_DRAWING, {"", drawing});
    Save(edit, "intent.pdf");
    EXPECT_EQ(
        dir_.Python(
            "import pikepdf\n"
            "pdf = pikepdf.open('intent.pdf')\nprint(len(pdf.Root.get('/OutputIntents', [])))"),
        std::string(intents) + "\n")
        << drawing;
  }
}

// PDFEdit loads the images without being asked.
TEST_F(Edit, ListsAndDropsTheImagesOfThePages) {
  Make("pages.pdf", 2);
  Open(target_, dir_, "pages.pdf");
  ASSERT_EQ(target_.Int(VM_EDIT_MEDIA_COUNT), 1);  // shared by both pages
  EXPECT_EQ(target_.Int(VM_EDIT_MEDIA_WIDTH), 4);
  EXPECT_EQ(Vellumark_PDFEdit_CheckIndex(target_.handle, VM_EDIT_MEDIA_HEIGHT, 1), 280);
  EXPECT_EQ(target_.Do(VM_EDIT_DO_SAVE_MEDIA, {1, ""}), 815);
  ASSERT_DONE(target_, VM_EDIT_DO_SAVE_MEDIA, {0, ""});
  std::string samples;
  for (int i = 0; i < 16; ++i) samples += "\xC8\x1E\x1E";
  EXPECT_EQ(target_.Bytes(VM_EDIT_MEDIA_DATA), samples);
  EXPECT_EQ(LongOf(target_, VM_EDIT_MEDIA_SIZE), 48);
  ASSERT_DONE(target_, VM_EDIT_DO_SAVE_MEDIA, {0, dir_.Path("image.bin")});
  EXPECT_EQ(dir_.Read("image.bin").size(), 48u);

  target_.Set(VM_EDIT_MEDIA_COUNT, 0);
  Save(target_, "out.pdf");
  const std::string images = dir_.Run("pdfimages -list out.pdf");
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;
  EXPECT_EQ(TextOf("out.pdf", 2), "Page 2");
}

TEST_F(Edit, PlacesAnEntryAddedByRaisingTheMediaCount) {
  Make("pages.pdf", 1);
  const std::string jpeg = dir_.Python(R"(
import io, sys, PIL.Image
out = io.BytesIO()
PIL.Image.new('L', (10, 8), 90).save(out, 'JPEG')
sys.stdout.buffer.write(out.getvalue())
)");
  // The host's streams: the new entry reads the JPEG, saveMedia of the first image writes.
  std::string written;
  int closes = 0;
  size_t served = 0;
  target_.on_event = [&](int request, void** argv, int* lengths) {
    if (request == VM_STREAM_READ) {
      lengths[1] = static_cast<int>(std::min<size_t>(lengths[1], jpeg.size() - served));
      std::memcpy(argv[1], jpeg.data() + served, lengths[1]);
      served += lengths[1];
    } else if (request == VM_STREAM_WRITE) {
      written.append(static_cast<char*>(argv[1]), lengths[1]);
    } else if (request == VM_STREAM_CLOSE) {
      ++closes;
    }
    return 0;
  };
  target_.Config("LoadMedia=true");
  Open(target_, dir_, "pages.pdf");
  target_.Set(VM_EDIT_MEDIA_OUTPUT_STREAM, 1, 0);
  ASSERT_DONE(target_, VM_EDIT_DO_SAVE_MEDIA, {0, ""});
  std::string samples;
  for (int i = 0; i < 16; ++i) samples += "\xC8\x1E\x1E";
  EXPECT_EQ(written, samples);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(target_.Bytes(VM_EDIT_MEDIA_DATA), "");

  // The entry takes the placement in force when it is added, not the one at saving.
  ASSERT_DONE(target_, VM_EDIT_DO_SET_POSITION, {0, "20", "180"});
  ASSERT_DONE(target_, VM_EDIT_DO_SET_TRANSFORM, {"", "", "50", "40", "", "", ""});
  target_.Set(VM_EDIT_MEDIA_COUNT, 2);
  target_.Set(VM_EDIT_MEDIA_INPUT_STREAM, 1, 1);
  EXPECT_EQ(
      target_.api.set(target_.handle, VM_EDIT_MEDIA_INPUT_STREAM, 2, VELLUMARK_CALLBACK_STREAM, 0),
      432);
  ASSERT_DONE(target_, VM_EDIT_DO_SET_TRANSFORM, {"", "", "1", "1", "", "", ""});
  Save(target_, "out.pdf");
  target_.on_event = nullptr;

  const std::string images = dir_.Run("pdfimages -list out.pdf");
  EXPECT_NE(images.find("10     8  gray    1   8  jpeg"), std::string::npos) << images;
  // The page's own content is put inside q and Q first; then comes the new image, of a name of
  // its own, with a cm that its size does not scale.
  EXPECT_EQ(dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('out.pdf')
names = set(pdf.pages[0].Resources.XObject.keys())
for operands, op in pikepdf.parse_content_stream(pdf.pages[0]):
    if str(op) == 'cm':
        print(op, ' '.join('%g' % round(float(x), 6) for x in operands))
    elif str(op) == 'Do':
        print(op, 'old' if operands[0] == '/Im1' else 'new' if operands[0] in names else '?')
    elif str(op) in ('q', 'Q'):
        print(op)
)"),
            "q\nq\ncm 20 0 0 20 200 20\nDo old\nQ\nQ\nq\ncm 50 0 0 40 20 172\nDo new\nQ\n");
}

TEST_F(Edit, TellsThePageCountAloneWhenADocumentOpens) {
  Make("pages.pdf", 3);
  const std::string path = dir_.Path("pages.pdf");
  using Values = std::vector<int>;
  // DocumentInfo is the first event of both; PDFForm's also counts the signatures.
  const struct {
    const ComponentFunctions& functions;
    int input_file, open;
    Values expected;
  } kCases[] = {{kPdfEdit, VM_EDIT_INPUT_FILE, VM_EDIT_DO_OPEN, {3}},
                {kPdfForm, VM_FORM_INPUT_FILE, VM_FORM_DO_OPEN, {3, 0}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.functions.name);
    Values seen;
    const auto record = [](void* context, int event, int argc, void** argv, int*) {
      for (int i = 0; event == 1 && i < argc; ++i)
        static_cast<Values*>(context)->push_back(VELLUMARK_AS_INT(argv[i]));
      return 0;
    };
    void* handle = c.functions.create(record, &seen, nullptr, 0);
    EXPECT_EQ(c.functions.set(handle, c.input_file, 0, path.c_str(), 0), 0);
    EXPECT_EQ(c.functions.invoke(handle, c.open, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(seen, c.expected);
    c.functions.destroy(handle);
  }
}

TEST_F(Edit, EntersCopiedWidgetsIntoTheFormUnderNamesOfTheirOwn) {
  Make("pages.pdf", 1);
  dir_.Python(R"(
import pikepdf
from pikepdf import Array, Dictionary, Name, String
def form(names, out, indirect_annots):
    pdf = pikepdf.open('pages.pdf')
    page = pdf.pages[0].obj
    widgets = [pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx,
               T=String(n), Rect=Array([10, 10, 90, 30]), P=page)) for n in names]
    link = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=Array([0, 0, 5, 5])))
    annots = Array(widgets + [link])
    page.Annots = pdf.make_indirect(annots) if indirect_annots else annots
    pdf.Root.AcroForm = Dictionary(Fields=Array(widgets))
    pdf.save(out)
form(['Name', 'Name1', 'Größe'], 'target.pdf', False)
form(['Name', 'Größe'], 'source.pdf', True)
)");
  Open(source_, dir_, "source.pdf");
  Open(target_, dir_, "target.pdf");
  Carry(0);
  ASSERT_DONE(target_, VM_EDIT_DO_APPEND_PAGE);
  Save(target_, "out.pdf");
  EXPECT_EQ(dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('out.pdf')
fields = pdf.Root.AcroForm.Fields
print([str(f.T) for f in fields], fields[3].P.objgen == pdf.pages[1].obj.objgen,
      len(pdf.pages[1].obj.Annots))
)"),
            "['Name', 'Name1', 'Größe', 'Name2', 'Größe1'] True 3\n");
}

/// Whether page `page` of `file` renders, by MuPDF, as page `source_page` of `source` does:
/// the same size and no grey level further than 8 apart, outside a rectangle given in points
/// from the lower-left corner.
constexpr char kSameRender[] = R"(
import subprocess, sys
def draw(name, page):
    data = subprocess.run(['mutool', 'draw', '-q', '-r', '36', '-F', 'pgm', '-o', '-', name, page],
                          check=True, capture_output=True).stdout
    parts = data.split(None, 4)
    return int(parts[1]), int(parts[2]), parts[4]
a, b = draw(sys.argv[1], sys.argv[2]), draw(sys.argv[3], sys.argv[4])
x1, y1, x2, y2 = (int(v) // 2 for v in sys.argv[5].split(','))
w, h = a[0], a[1]
masked = lambda i: x1 <= i % w < x2 and h - y2 <= i // w < h - y1
same = a[:2] == b[:2] and all(abs(x - y) <= 8 or masked(i)
                              for i, (x, y) in enumerate(zip(a[2], b[2])))
print('same' if same else 'differs %dx%d %dx%d' % (a[0], a[1], b[0], b[1]))
)";

std::string SameRender(const TempDir& dir, const std::string& file, int page,
                       const std::string& source, int source_page,
                       const std::string& masked = "0,0,0,0") {
  return dir.Run("/usr/bin/python3 -c " + Quote(kSameRender) + " " + file + " " +
                 std::to_string(page) + " " + source + " " + std::to_string(source_page) + " " +
                 masked);
}

// A page keeps its look in a tree that would lend it another rotation or crop box (ISO 32000-1,
// 7.7.3.4); one with a rotation and crop box of its own keeps those.
TEST_F(Edit, ACopiedPageLooksAsItDidInItsSource) {
  Make("pages.pdf", 2);
  dir_.Python(R"(
import pikepdf
from pikepdf import Array
pdf = pikepdf.open('pages.pdf')
pdf.pages[1].obj.Rotate = 270
pdf.pages[1].obj.CropBox = Array([10, 10, 250, 180])
pdf.save('source.pdf')
pdf = pikepdf.open('pages.pdf')
pdf.Root.Pages.Rotate = 90
pdf.Root.Pages.CropBox = Array([0, 0, 150, 100])
pdf.save('target.pdf')
)");
  Open(source_, dir_, "source.pdf");
  Open(target_, dir_, "target.pdf");
  for (const int page : {0, 1}) {
    Carry(page);
    ASSERT_DONE(target_, VM_EDIT_DO_APPEND_PAGE);
  }
  Save(target_, "out.pdf");
  // A copy says what its source showed in boxes that are rectangles (ISO 32000-1, 7.9.5): readers
  // draw a page of a malformed crop box each in their own way.
  EXPECT_EQ(dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('out.pdf')
for page in pdf.pages[2:]:
    print([float(v) for v in page.obj.CropBox], int(page.obj.Rotate))
)"),
            "[0.0, 0.0, 300.0, 200.0] 0\n[10.0, 10.0, 250.0, 180.0] 270\n");
  EXPECT_EQ(SameRender(dir_, "out.pdf", 3, "source.pdf", 1), "same\n");
  EXPECT_EQ(SameRender(dir_, "out.pdf", 4, "source.pdf", 2), "same\n");
  // The target's own pages still take what their tree gives them.
  EXPECT_EQ(SameRender(dir_, "out.pdf", 1, "target.pdf", 1), "same\n");
}

/// Three pages; the first holds a link to the third, a link to itself, a radio group "choice" of
/// two buttons, a text field "name" and a signed signature field "sig" whose ByteRange fits this
/// file only.
constexpr char kMakeFormPages[] = R"(
import pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.open('pages.pdf')
page, third = pdf.pages[0].obj, pdf.pages[2].obj
def appearance(colour):
    return pdf.make_stream(b'%s rg 0 0 20 20 re f' % colour, BBox=Array([0, 0, 20, 20]),
                           Type=Name.XObject, Subtype=Name.Form)
def widget(rect, **entries):
    return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, P=page,
                                        Rect=Array(rect), **entries))
group = pdf.make_indirect(Dictionary(FT=Name.Btn, T=String('choice'), Ff=49152, V=Name.a))
buttons = [widget([20 + 30 * i, 150, 40 + 30 * i, 170], Parent=group, AS=Name('/' + n),
                  AP=Dictionary(N=Dictionary({'/' + n: appearance(b'0 0 1'), '/Off': appearance(b'1 1 0')})))
           for i, n in enumerate('ab')]
group.Kids = Array(buttons)
name = widget([100, 150, 180, 170], FT=Name.Tx, T=String('name'), V=String('Ada'),
              AP=Dictionary(N=appearance(b'0 1 0')))
value = pdf.make_indirect(Dictionary(Type=Name.Sig, Filter=Name('/Adobe.PPKLite'),
                                     SubFilter=Name('/adbe.pkcs7.detached'),
                                     ByteRange=Array([0, 100, 200, 300]), Contents=String(b'\0' * 32)))
sig = widget([200, 150, 260, 170], FT=Name.Sig, T=String('sig'), V=value,
             AP=Dictionary(N=appearance(b'1 0 0')))
far = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=Array([0, 0, 20, 20]),
                                   Dest=Array([third, Name.Fit])))
near = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=Array([30, 0, 50, 20]),
                                    A=Dictionary(S=Name.GoTo, D=Array([page, Name.Fit]))))
page.Annots = Array(buttons + [name, sig, far, near])
pdf.Root.AcroForm = Dictionary(Fields=Array([group, name, sig]), SigFlags=3)
pdf.save('source.pdf')
)";

void Edit::AppendTwoCopiesOfTheFormPage() {
  Make("pages.pdf", 3);
  dir_.Python(kMakeFormPages);
  Make("target.pdf", 1);
  Open(source_, dir_, "source.pdf");
  Open(target_, dir_, "target.pdf");
  Carry(0);
  ASSERT_DONE(target_, VM_EDIT_DO_APPEND_PAGE);
  ASSERT_DONE(target_, VM_EDIT_DO_APPEND_PAGE);
}

// ISO 32000-1, 12.7.2 and 12.8.1: each copy of a form page holds fields of its own, listed by
// their root fields, and a signature that covered the bytes of another file arrives unsigned; a
// link to a page that stays behind loses its destination rather than bring that page along.
TEST_F(Edit, ACopiedFormPageBringsFieldsOfItsOwnAndNoOtherPage) {
  ASSERT_NO_FATAL_FAILURE(AppendTwoCopiesOfTheFormPage());
  Save(target_, "out.pdf");
  // MuPDF shows an unsigned signature field as a field to sign, in place of its appearance.
  EXPECT_EQ(SameRender(dir_, "out.pdf", 2, "source.pdf", 1, "196,146,264,174"), "same\n");
  EXPECT_EQ(SameRender(dir_, "out.pdf", 3, "source.pdf", 1, "196,146,264,174"), "same\n");
  EXPECT_EQ(dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('out.pdf')
seen, work = set(), [pdf.trailer]
while work:
    o = work.pop()
    if isinstance(o, (pikepdf.Dictionary, pikepdf.Array, pikepdf.Stream)):
        if o.is_indirect:
            if o.objgen in seen: continue
            seen.add(o.objgen)
        work.extend(list(o) if isinstance(o, pikepdf.Array) else [o[k] for k in o.keys()])
print('unreachable', len([o for o in pdf.objects if o.is_indirect and o.objgen not in seen
                          and isinstance(o, (pikepdf.Dictionary, pikepdf.Array, pikepdf.Stream))]))
fields = pdf.Root.AcroForm.Fields
print([str(f.T) for f in fields], ['/Parent' in f for f in fields])
print(['/V' in f for f in fields if f.get('/FT') == '/Sig'])
groups = []
for p in pdf.pages[1:]:
    links = [a for a in p.Annots if a.Subtype == '/Link']
    groups.append({k.Parent.objgen for k in p.Annots if '/Parent' in k})
    print('/Dest' in links[0], links[1].A.D[0].objgen == p.obj.objgen,
          groups[-1] <= {f.objgen for f in fields})
print(len(groups[0] | groups[1]))
)"),
            "unreachable 0\n"
            "['choice', 'name', 'sig', 'choice1', 'name1', 'sig1'] [False, False, False, False, "
            "False, False]\n"
            "[False, False]\n"
            "False True True\n"
            "False True True\n"
            "2\n");
  // Without a value the copied signature fields are no signatures to poppler either.
  EXPECT_EQ(dir_.Try("pdfsig out.pdf").out.find("ByteRange"), std::string::npos);
}

// What the host placed stays on its page while pages before it come and go; on a removed page it
// is on none, and a drawing there fails rather than land on a neighbour.
TEST_F(Edit, ADrawingStaysOnItsPageAfterPagesComeAndGo) {
  Make("five.pdf", 5);
  struct Case {
    int method;
    int index;
    int code;
    const char* page;  // the text of the page drawn on
  };
  for (const Case& c :
       {Case{VM_EDIT_DO_REMOVE_PAGE, 0, 0, "Page 4"}, Case{VM_EDIT_DO_INSERT_PAGE, 0, 0, "Page 4"},
        Case{VM_EDIT_DO_REMOVE_PAGES, 0, 0, "Page 4"}, Case{VM_EDIT_DO_REMOVE_PAGE, 4, 0, "Page 4"},
        Case{VM_EDIT_DO_REMOVE_PAGE, 3, 1203, nullptr}}) {
    SCOPED_TRACE(std::to_string(c.method) + " " + std::to_string(c.index));
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    Open(edit, dir_, "five.pdf");
    ASSERT_DONE(edit, VM_EDIT_DO_SET_POSITION, {3, "20", "180"});
    if (c.method == VM_EDIT_DO_REMOVE_PAGES) {
      ASSERT_DONE(edit, c.method, {c.index, 2});
    } else {
      ASSERT_DONE(edit, c.method, {c.index});
    }
    const int code = edit.Do(VM_EDIT_DO_ADD_DRAWING, {"", "0 0 1 rg 0 0 40 40 re f"});
    EXPECT_EQ(code, c.code) << edit.error();
    const char* page = c.page;
    if (!page) {
      EXPECT_EQ(edit.error(), "Page index is out of bounds.");
      // -1 still names the last page.
      ASSERT_DONE(edit, VM_EDIT_DO_SET_POSITION, {-1, "20", "180"});
      ASSERT_DONE(edit, VM_EDIT_DO_ADD_DRAWING, {"", "0 0 1 rg 0 0 40 40 re f"});
      page = "Page 5";
    }
    Save(edit, "out.pdf");
    const std::string drawn = dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('out.pdf')
for i, page in enumerate(pdf.pages):
    contents = page.obj.get('/Contents', pikepdf.Array())
    parts = contents if isinstance(contents, pikepdf.Array) else [contents]
    if b'40 40 re f' in b''.join(part.read_bytes() for part in parts): print(i + 1)
)");
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.find('\n'), drawn.size() - 1) << drawn;
    EXPECT_EQ(TextOf("out.pdf", std::stoi(drawn)), page);
  }
}

// A removed page takes its widgets out of the form, and a field whose widgets were all on it;
// the fields of the pages that stay keep theirs.
TEST_F(Edit, RemovingAPageRemovesItsFields) {
  ASSERT_NO_FATAL_FAILURE(AppendTwoCopiesOfTheFormPage());
  ASSERT_DONE(target_, VM_EDIT_DO_REMOVE_PAGE, {1});  // the first copy
  ASSERT_DONE(target_, VM_EDIT_DO_REMOVE_PAGE, {0});  // a page without fields
  Save(target_, "copies.pdf");
  Component edit(kPdfEdit);
  edit.Config("EnforcePDFA=false");
  Open(edit, dir_, "source.pdf");
  ASSERT_DONE(edit, VM_EDIT_DO_REMOVE_PAGES, {0, 2});
  Save(edit, "source-left.pdf");
  const std::string script = R"(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
pages = {p.obj.objgen for p in pdf.pages}
fields = pdf.Root.AcroForm.Fields
def widgets(f):
    return [w for k in f.get('/Kids', []) for w in widgets(k)] if '/Kids' in f else [f]
print([str(f.T) for f in fields], all(w.P.objgen in pages for f in fields for w in widgets(f)))
)";
  EXPECT_EQ(dir_.Run("/usr/bin/python3 -c " + Quote(script) + " copies.pdf"),
            "['choice1', 'name1', 'sig1'] True\n");
  EXPECT_EQ(dir_.Run("/usr/bin/python3 -c " + Quote(script) + " source-left.pdf"), "[] True\n");
}

TEST_F(Edit, EmbedsAttachments) {
  Make("pages.pdf", 1);
  dir_.Write("notes.txt", "Some notes");
  Open(target_, dir_, "pages.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_ADD_ATTACHMENT, {dir_.Path("notes.txt"), "The notes"});
  EXPECT_EQ(target_.Int(VM_EDIT_ATTACHMENT_COUNT), 1);
  Save(target_, "out.pdf");
  EXPECT_EQ(dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('out.pdf')
files = pdf.attachments
print(list(files), files['notes.txt'].get_file().read_bytes())
)"),
            "['notes.txt'] b'Some notes'\n");
}

// The bytes are those of the file when it was attached: a later change or removal of the file does
// not reach the document, and the copy kept meanwhile has no name in the temporary folder. The
// notes, of several megabytes that do not repeat, are deflated and inflated in several pieces.
TEST_F(Edit, AnAttachmentHoldsTheFileAsItWasWhenAdded) {
  Make("pages.pdf", 1);
  std::string notes(3'500'000, ' ');
  uint32_t state = 1;
  for (char& c : notes) {
    state = state * 1'103'515'245 + 12'345;
    c = static_cast<char>('!' + (state >> 16) % 90);
  }
  dir_.Write("expected.txt", notes);
  const TempDir temp;
  target_.Config("TempPath=" + temp.path());
  Open(target_, dir_, "pages.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_ADD_ATTACHMENT, {dir_.Write("notes.txt", notes), ""});
  ASSERT_DONE(target_, VM_EDIT_DO_ADD_ATTACHMENT, {dir_.Write("gone.txt", "Removed later"), ""});
  dir_.Write("notes.txt", "Changed after it was attached");
  std::filesystem::remove(dir_.Path("gone.txt"));
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
  ASSERT_DONE(target_, VM_EDIT_DO_SAVE_ATTACHMENT, {1, ""});
  EXPECT_EQ(target_.Bytes(VM_EDIT_ATTACHMENT + VM_ATTACHMENT_DATA, 1), "Removed later");
  Save(target_, "out.pdf");
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
  EXPECT_EQ(dir_.Python(R"(
import hashlib, pikepdf
pdf = pikepdf.open('out.pdf')
expected = {'notes.txt': open('expected.txt', 'rb').read(), 'gone.txt': b'Removed later'}
for name, spec in pdf.attachments.items():
    stream = spec.get_file()
    data = stream.read_bytes()
    print(name, data == expected[name], stream.size == len(data),
          stream.md5 == hashlib.md5(data).digest())
)"),
            "gone.txt True True True\nnotes.txt True True True\n");

  // A file that cannot be read is the source by its name, and fails the save that reads it. A
  // folder that takes no file fails the call, which adds nothing.
  Open(target_, dir_, "pages.pdf");
  ASSERT_DONE(target_, VM_EDIT_DO_ADD_ATTACHMENT, {dir_.Path("gone.txt"), ""});
  target_.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("unsaved.pdf"));
  EXPECT_NE(target_.Do(VM_EDIT_DO_CLOSE), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("unsaved.pdf")));
  target_.Config("TempPath=" + dir_.Path("missing"));
  Open(target_, dir_, "pages.pdf");
  EXPECT_EQ(target_.Do(VM_EDIT_DO_ADD_ATTACHMENT, {dir_.Write("notes.txt", "Some notes"), ""}),
            813);
  EXPECT_EQ(target_.Int(VM_EDIT_ATTACHMENT_COUNT), 0);
}

}  // namespace
}  // namespace vellumark::test
