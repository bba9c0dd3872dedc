// PDFForm as the page meets it: what a fill, a flatten or an added field leaves of the page around
// the fields, judged by MuPDF's drawing, poppler's text and pdfsig.

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "interop/form_fixture.h"
#include "interop/host.h"
#include "support/page_drawing.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

/// A page of text and an image whose resources are its own, or, with "inherit", those of the page
/// tree (ISO 32000-1, 7.7.3.4); a text field without an appearance and one with a value to flatten.
constexpr char kMakePage[] = R"(
import pikepdf, sys
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.new()
page = pdf.add_blank_page(page_size=(612, 792))
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))
box = pikepdf.Stream(pdf, bytes([0, 160, 160, 0]))
box.Type, box.Subtype, box.Width, box.Height = Name.XObject, Name.Image, 2, 2
box.ColorSpace, box.BitsPerComponent = Name.DeviceGray, 8
resources = Dictionary(Font=Dictionary(F1=helv), XObject=Dictionary(Box=pdf.make_indirect(box)))
page.obj.Contents = pdf.make_stream(
    b'BT /F1 24 Tf 50 700 Td (Page words) Tj ET q 100 0 0 100 300 600 cm /Box Do Q')
if sys.argv[2] == 'inherit':
    del page.obj['/Resources']
    pdf.Root.Pages.Resources = resources
else:
    page.obj.Resources = resources
def field(name, rect, **entries):
    return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx,
        T=String(name), Rect=Array(rect), P=page.obj, F=4, DA=String('/Helv 12 Tf 0 g'), **entries))
fields = [field('name', [50, 500, 250, 520]), field('plain', [50, 450, 250, 470], V=String('Flat'))]
page.obj.Annots = Array(fields)
pdf.Root.AcroForm = Dictionary(Fields=Array(fields), DR=Dictionary(Font=Dictionary(Helv=helv)))
pdf.save(sys.argv[1])
)";

class FormPage : public FormFixture {
 protected:
  void Make(const std::string& file, const std::string& shape) {
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakePage) + " " + file + " " + shape);
  }
  /// Saves to `file`, which qpdf must pass and poppler read without a complaint.
  void Save(const std::string& file) {
    FormFixture::Save(file);
    EXPECT_EQ(dir_.Try("pdftoppm -r 10 " + file + " > /dev/null").err, "") << file;
  }
  std::string Text(const std::string& file) {
    std::string text = dir_.Run("pdftotext " + file + " -");
    std::ranges::replace(text, '\n', ' ');
    return text;
  }
};

constexpr PageArea kName{50, 500, 250, 520};
constexpr PageArea kPlain{50, 450, 250, 470};

// A fill that makes an appearance, a flatten that draws one, and an added field each leave the
// page's own text and image where they were, whether the page's resources are its own or
// inherited.
TEST_F(FormPage, KeepsWhatThePageShowsAroundItsFields) {
  for (const std::string shape : {"own", "inherit"}) {
    SCOPED_TRACE(shape);
    Make(shape + ".pdf", shape);
    const PageImage before = DrawPage(dir_, shape + ".pdf");

    Open(shape + ".pdf");
    form_.Set(VM_FORM_FIELD_VALUE, "Filled", Find("name"));
    Save("filled.pdf");
    EXPECT_EQ(ChangedPixelsOutside(before, DrawPage(dir_, "filled.pdf"), {kName}), 0);
    EXPECT_NE(Text("filled.pdf").find("Page words"), std::string::npos);

    Open("filled.pdf");
    ASSERT_DONE(form_, VM_FORM_DO_FLATTEN);
    Save("flat.pdf");
    const PageImage flat = DrawPage(dir_, "flat.pdf");
    EXPECT_EQ(ChangedPixelsOutside(before, flat, {kName, kPlain}), 0);
    EXPECT_GT(ChangedPixelsInside(before, flat, {kPlain}), 20) << "the value is not drawn";
    const std::string text = Text("flat.pdf");
    for (const char* words : {"Page words", "Filled", "Flat"})
      EXPECT_NE(text.find(words), std::string::npos) << words << " in " << text;

    Open(shape + ".pdf");
    ASSERT_DONE(form_, VM_FORM_DO_SET_FONT, {"Helvetica", "10", "", "#000000"});
    ASSERT_DONE(form_, VM_FORM_DO_SET_PAGE, {0});
    ASSERT_DONE(form_, VM_FORM_DO_SET_POSITION, {"50", "300"});
    ASSERT_EQ(form_.Do(VM_FORM_DO_ADD_TEXT_BOX, {"added", "Added", 0}), 0) << form_.error();
    ASSERT_EQ(form_.Do(VM_FORM_DO_ADD_CHECK_BOX, {"tick", 1}), 0) << form_.error();
    std::vector<PageArea> added;
    for (const char* name : {"added", "tick"}) {
      const int index = Find(name);
      const double x = std::stod(form_.Text(VM_FORM_FIELD_OFFSET_X, index));
      const double y = std::stod(form_.Text(VM_FORM_FIELD_OFFSET_Y, index));
      added.push_back({x, y, x + std::stod(form_.Text(VM_FORM_FIELD_WIDTH, index)),
                       y + std::stod(form_.Text(VM_FORM_FIELD_HEIGHT, index))});
    }
    Save("added.pdf");
    const PageImage with_added = DrawPage(dir_, "added.pdf");
    EXPECT_EQ(ChangedPixelsOutside(before, with_added, added), 0);
    EXPECT_GT(ChangedPixelsInside(before, with_added, added), 20) << "the fields are not drawn";
    EXPECT_NE(Text("added.pdf").find("Page words"), std::string::npos);
  }
}

// Flattening draws every field into the page but the signatures, which stay fields, signed or not,
// with their widgets: the signed revision still verifies.
TEST_F(FormPage, FlattensAroundTheSignatures) {
  Make("form.pdf", "inherit");
  Pki pki;
  pki.Issue("signer");
  Signer signer(pki, "signer");
  dir_.Write("signed.pdf", signer.Sign(dir_.Read("form.pdf")));
  ASSERT_EQ(AskPdfsig(dir_, "signed.pdf"), std::vector<bool>{true});

  Open("signed.pdf");
  form_.Set(VM_FORM_FIELD_VALUE, "Filled", Find("name"));
  ASSERT_DONE(form_, VM_FORM_DO_FLATTEN);
  EXPECT_EQ(form_.Int(VM_FORM_FIELD_COUNT), 1);
  Save("flat.pdf");
  EXPECT_EQ(AskPdfsig(dir_, "flat.pdf"), std::vector<bool>{true});
  Verifier verifier;
  verifier.Trust(pki, "signer");
  EXPECT_EQ(verifier.Results(dir_.Read("flat.pdf")).size(), 1u);
  const std::string text = Text("flat.pdf");
  EXPECT_NE(text.find("Filled"), std::string::npos) << text;
  EXPECT_EQ(dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('flat.pdf')
fields = pdf.Root.AcroForm.Fields
print([str(f.FT) for f in fields], [str(a.get('/FT')) for a in pdf.pages[0].Annots])
)"),
            "['/Sig'] ['/Sig']\n");

  // An empty signature field, ready to be signed, stays too.
  Make("unsigned.pdf", "own");
  dir_.Python(R"(
import pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.open('unsigned.pdf')
page = pdf.pages[0]
sig = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Sig,
    T=String('approval'), Rect=Array([300, 100, 450, 150]), P=page.obj, F=4))
page.Annots.append(sig)
pdf.Root.AcroForm.Fields.append(sig)
pdf.save('with-field.pdf')
)");
  Open("with-field.pdf");
  ASSERT_DONE(form_, VM_FORM_DO_FLATTEN);
  EXPECT_EQ(form_.Int(VM_FORM_FIELD_COUNT), 1);
  EXPECT_EQ(form_.Int(VM_FORM_FIELD_TYPE, 0), ftSignature);
  Save("unsigned-flat.pdf");
  EXPECT_NE(Text("unsigned-flat.pdf").find("Flat"), std::string::npos);
}

/// Three fields without appearances: a text box of one line, a multi-line one and a push button.
constexpr char kMakeTextForm[] = R"(
import pikepdf, sys
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.new()
page = pdf.add_blank_page(page_size=(612, 792))
def field(name, rect, **entries):
    return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, T=String(name),
        Rect=Array(rect), P=page.obj, F=4, **entries))
fields = [field('line', [50, 700, 350, 720], FT=Name.Tx),
          field('lines', [50, 600, 350, 680], FT=Name.Tx, Ff=4096),
          field('go', [50, 500, 250, 530], FT=Name.Btn, Ff=65536)]
page.obj.Annots = Array(fields)
pdf.Root.AcroForm = Dictionary(Fields=Array(fields))
pdf.save(sys.argv[1])
)";

// A value is drawn in a font that has its letters: Latin text in a standard font, other text in
// an embedded one; a line break starts a line of a multi-line field and is a blank in a field of
// one line; a letter that no font has is refused in words, and nothing is written.
TEST_F(FormPage, ShowsEveryValueOrRefusesIt) {
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeTextForm) + " text.pdf");
  const std::string russian =
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
      "\xD0\xBC\xD0\xB8\xD1\x80";
  const struct {
    const char* line;
    const char* lines;
    const char* caption;
    const char* expected;
    bool embedded;
  } kCases[] = {
      {"Plain words", "Line one\r\nLine two", "Send", "Plain words\nLine one\nLine two\nSend",
       false},
      {russian.c_str(), "\xD0\x9E\xD0\xB4\xD0\xB8\xD0\xBD\nLine two", "\xD0\x9F\xD0\xBE", nullptr,
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    Open("text.pdf");
    form_.Set(VM_FORM_FIELD_VALUE, c.line, Find("line"));
    form_.Set(VM_FORM_FIELD_VALUE, c.lines, Find("lines"));
    form_.Set(VM_FORM_FIELD_CAPTION, c.caption, Find("go"));
    Save("filled.pdf");
    Open("filled.pdf");
    ASSERT_DONE(form_, VM_FORM_DO_FLATTEN);
    Save("flat.pdf");
    const std::string expected =
        c.expected ? std::string(c.expected)
                   : russian + "\n\xD0\x9E\xD0\xB4\xD0\xB8\xD0\xBD\nLine two\n\xD0\x9F\xD0\xBE";
    for (const char* file : {"filled.pdf", "flat.pdf"}) {
      std::string text = dir_.Run(std::string("pdftotext -layout ") + file + " -");
      // Lines as poppler lays them out, without their margins.
      std::string trimmed;
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        line.erase(0, line.find_first_not_of(" \f"));
        if (!line.empty()) trimmed += line + "\n";
      }
      EXPECT_EQ(trimmed, expected + "\n") << file;
    }
    const std::string fonts = dir_.Run("pdffonts flat.pdf");
    EXPECT_EQ(fonts.find("CID TrueType") != std::string::npos, c.embedded) << fonts;
  }

  // U+E000, of the Private Use Area, is in no font.
  Open("text.pdf");
  form_.Set(VM_FORM_FIELD_VALUE, "A\xEE\x80\x80", Find("line"));
  form_.Set(VM_FORM_OUTPUT_FILE, dir_.Path("refused.pdf"));
  EXPECT_EQ(form_.Do(VM_FORM_DO_CLOSE), 1010);
  EXPECT_EQ(form_.error(), "Text cannot be encoded");
  EXPECT_EQ(dir_.Try("test -e refused.pdf").exit_code, 1);
}

// A rectangle given from another pair of corners is the same rectangle: the value is drawn in it
// when filled and flattened, as in one given from its lower-left corner.
TEST_F(FormPage, DrawsARectangleGivenFromAnyCorner) {
  for (const std::string corners : {"100 600 300 630", "300 630 100 600", "300 600 100 630"}) {
    SCOPED_TRACE(corners);
    dir_.Python(R"(
import pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.new()
page = pdf.add_blank_page(page_size=(612, 792))
field = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx,
    T=String('name'), Rect=Array([)" +
                corners.substr(0, corners.find(' ')) + ", " +
                [&] {
                  std::string rest = corners.substr(corners.find(' ') + 1);
                  std::ranges::replace(rest, ' ', ',');
                  return rest;
                }() +
                R"(]), P=page.obj, F=4))
page.obj.Annots = Array([field])
pdf.Root.AcroForm = Dictionary(Fields=Array([field]))
pdf.save('corners.pdf')
)");
    const PageImage before = DrawPage(dir_, "corners.pdf");
    Open("corners.pdf");
    const int field = Find("name");
    EXPECT_EQ(form_.Text(VM_FORM_FIELD_OFFSET_X, field), "100");
    EXPECT_EQ(form_.Text(VM_FORM_FIELD_OFFSET_Y, field), "600");
    EXPECT_EQ(form_.Text(VM_FORM_FIELD_WIDTH, field), "200");
    EXPECT_EQ(form_.Text(VM_FORM_FIELD_HEIGHT, field), "30");
    form_.Set(VM_FORM_FIELD_VALUE, "Cornered", field);
    ASSERT_DONE(form_, VM_FORM_DO_FLATTEN);
    Save("flat.pdf");
    const PageImage flat = DrawPage(dir_, "flat.pdf");
    EXPECT_EQ(ChangedPixelsOutside(before, flat, {{100, 600, 300, 630}}), 0);
    EXPECT_GT(ChangedPixelsInside(before, flat, {{100, 600, 300, 630}}), 20);
    EXPECT_NE(Text("flat.pdf").find("Cornered"), std::string::npos);
    // Upright, not mirrored: poppler finds the word where the box begins.
    const std::string box = dir_.Run("pdftotext -bbox flat.pdf - | grep Cornered");
    double x_min = 0;
    ASSERT_EQ(std::sscanf(box.c_str(), " <word xMin=\"%lf\"", &x_min), 1) << box;
    EXPECT_GT(x_min, 100);
    EXPECT_LT(x_min, 140);
  }
}

// A visible signature placed by its anchor stands on the part of the page that viewers show,
// wherever that box begins, and still verifies.
TEST_F(FormPage, PlacesASignatureOnTheVisiblePage) {
  Pki pki;
  pki.Issue("signer");
  const struct {
    const char* boxes;
    PageArea visible;
  } kCases[] = {
      {"page.MediaBox = Array([0, 0, 612, 792])", {0, 0, 612, 792}},
      {"page.MediaBox = Array([-612, -792, 0, 0])", {-612, -792, 0, 0}},
      {"page.MediaBox = Array([0, 0, 612, 792]); page.CropBox = Array([100, 100, 400, 500])",
       {100, 100, 400, 500}},
      {"page.MediaBox = Array([0, 0, 400, 400]); page.CropBox = Array([200, -100, 600, 300])",
       {200, 0, 400, 300}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.boxes);
    dir_.Python(std::string(R"(
import pikepdf
from pikepdf import Array
pdf = pikepdf.new()
page = pdf.add_blank_page().obj
)") + c.boxes + "\npdf.save('boxes.pdf')\n");
    for (const char* anchor : {"", "BottomLeft", "TopRight", "Center"}) {
      SCOPED_TRACE(anchor);
      Signer signer(pki, "signer");
      if (*anchor) {
        ASSERT_DONE(signer, VM_SIGN_DO_SET_WIDGET_PROPERTY, {"PositionAnchor", anchor});
        signer.Set(VM_SIGN_WIDGET_OFFSET_X, "10");
        signer.Set(VM_SIGN_WIDGET_OFFSET_Y, "10");
      }
      dir_.Write("signed.pdf", signer.Sign(dir_.Read("boxes.pdf")));
      EXPECT_EQ(AskPdfsig(dir_, "signed.pdf"), std::vector<bool>{true});
      std::istringstream rect(dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('signed.pdf')
print(*[float(v) for v in pdf.Root.AcroForm.Fields[0].Rect])
)"));
      PageArea widget;
      rect >> widget.x1 >> widget.y1 >> widget.x2 >> widget.y2;
      EXPECT_GE(std::min(widget.x1, widget.x2), c.visible.x1);
      EXPECT_GE(std::min(widget.y1, widget.y2), c.visible.y1);
      EXPECT_LE(std::max(widget.x1, widget.x2), c.visible.x2);
      EXPECT_LE(std::max(widget.y1, widget.y2), c.visible.y2);
      EXPECT_GT(ChangedPixelsOutside(DrawPage(dir_, "boxes.pdf"), DrawPage(dir_, "signed.pdf"), {}),
                100)
          << "the signature is not drawn";
    }
  }
}

}  // namespace
}  // namespace vellumark::test
