// PDFForm's edits, each of which must land on the object it names and on no other, judged by
// pikepdf, qpdf, poppler and pdfimages.

#include <algorithm>
#include <string>

#include "interop/form_fixture.h"
#include "interop/host.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

/// Two text fields whose widgets show one appearance stream, a third with one of its own, a radio
/// group whose first button is on, and a calculation order of the three text fields.
constexpr char kMakeForm[] = R"(
import pikepdf, sys
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.new()
page = pdf.add_blank_page(page_size=(612, 792))
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))
def appearance(text):
    s = pikepdf.Stream(pdf, b'/Tx BMC BT /Helv 12 Tf 0 g 2 5 Td (' + text + b') Tj ET EMC')
    s.Type, s.Subtype, s.BBox = Name.XObject, Name.Form, Array([0, 0, 200, 20])
    s.Resources = Dictionary(Font=Dictionary(Helv=helv))
    return pdf.make_indirect(s)
shared, own = appearance(b'Old'), appearance(b'Mine')
def widget(rect, **entries):
    return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=Array(rect),
                                        P=page.obj, F=4, **entries))
def text(name, y, ap, value):
    return widget([20, y, 220, y + 20], FT=Name.Tx, T=String(name), V=String(value),
                  DA=String('/Helv 12 Tf 0 g'), AP=Dictionary(N=ap))
fields = [text('f1', 700, shared, 'Old'), text('f2', 650, shared, 'Old'),
          text('f3', 600, own, 'Mine')]
on = pikepdf.Stream(pdf, b'0 g 2 2 10 10 re f')
off = pikepdf.Stream(pdf, b'')
for s in (on, off):
    s.Type, s.Subtype, s.BBox = Name.XObject, Name.Form, Array([0, 0, 14, 14])
group = pdf.make_indirect(Dictionary(FT=Name.Btn, Ff=49152, T=String('color'), V=Name.red,
                                     DV=Name.red, Kids=Array([])))
kids = []
for i, state in enumerate(['red', 'green']):
    kid = widget([20 + 30 * i, 500, 34 + 30 * i, 514], Parent=group,
                 AS=Name('/' + state) if i == 0 else Name.Off,
                 AP=Dictionary(N=Dictionary({'/' + state: pdf.make_indirect(on),
                                             '/Off': pdf.make_indirect(off)})))
    group.Kids.append(kid)
    kids.append(kid)
page.obj.Annots = Array(fields + kids)
pdf.Root.AcroForm = Dictionary(Fields=Array(fields + [group]), CO=Array(fields),
                               DR=Dictionary(Font=Dictionary(Helv=helv)))
pdf.save(sys.argv[1])
)";

class FormEdits : public FormFixture {
 protected:
  FormEdits() { dir_.Run("/usr/bin/python3 -c " + Quote(kMakeForm) + " form.pdf"); }
  /// How many times poppler finds each word on the page.
  std::string Count(const std::string& file, std::initializer_list<const char*> words) {
    const std::string text = dir_.Run("pdftotext " + file + " -");
    std::string counts;
    for (const std::string word : words) {
      size_t n = 0;
      for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
      counts += word + "=" + std::to_string(n) + " ";
    }
    return counts;
  }
};

// A stream that two widgets show is copied for the one whose value changes; a stream of one
// widget alone is changed where it is.
TEST_F(FormEdits, ChangesAnAppearanceOnlyForItsOwnWidget) {
  Open("form.pdf");
  form_.Set(VM_FORM_FIELD_VALUE, "New", Find("f1"));
  form_.Set(VM_FORM_FIELD_VALUE, "Yours", Find("f3"));
  Save("filled.pdf");
  EXPECT_EQ(Ask("filled.pdf", R"(
f1, f2, f3 = (fields[n].AP.N for n in ('f1', 'f2', 'f3'))
print(f1.objgen != f2.objgen, b'New' in f1.read_bytes(), b'Old' in f2.read_bytes())
print(b'Yours' in f3.read_bytes(), str(fields['f2'].V))
)"),
            "True True True\nTrue Old\n");
  EXPECT_EQ(Count("filled.pdf", {"New", "Old", "Yours"}), "New=1 Old=1 Yours=1 ");
  Open("filled.pdf");
  ASSERT_DONE(form_, VM_FORM_DO_FLATTEN);
  Save("flat.pdf");
  EXPECT_EQ(Count("flat.pdf", {"New", "Old", "Yours"}), "New=1 Old=1 Yours=1 ");

  // A value that the shared stream's font cannot show gets a new stream, and no copy is left
  // behind unused.
  Open("form.pdf");
  form_.Set(VM_FORM_FIELD_VALUE, "\xD0\x9D\xD0\xBE\xD0\xB2", Find("f1"));
  Save("new.pdf");
  EXPECT_EQ(Count("new.pdf", {"\xD0\x9D\xD0\xBE\xD0\xB2", "Old"}),
            "\xD0\x9D\xD0\xBE\xD0\xB2=1 Old=1 ");
  EXPECT_EQ(dir_.Python("import pikepdf\npdf = pikepdf.open('new.pdf')\n"
                        "print(sum(1 for o in pdf.objects if isinstance(o, pikepdf.Stream) and "
                        "b'(Old)' in o.read_bytes()))"),
            "1\n");
}

// The group's value names the state of the button that is on, also after that button is renamed;
// renaming a button that is off leaves the value alone.
TEST_F(FormEdits, RenamesARadioButtonWithTheGroupsValue) {
  const struct {
    const char* button;
    const char* value;
    const char* saved;
  } kCases[] = {{"red", "crimson", "/crimson /crimson ['/crimson', '/Off']"},
                {"green", "red", "/red /red ['/red', '/Off']"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.button);
    Open("form.pdf");
    form_.Set(VM_FORM_FIELD_NAME, "crimson", Find(c.button));
    Save("renamed.pdf");
    EXPECT_EQ(Ask("renamed.pdf",
                  "g = fields['color']\n"
                  "print(g.V, g.DV, [str(k.AS) for k in g.Kids])"),
              std::string(c.saved) + "\n");
    Open("renamed.pdf");
    EXPECT_EQ(form_.Text(VM_FORM_FIELD_VALUE, Find("color")), c.value);
  }
}

// A field removed leaves the calculation order with the fields and widgets that stay.
TEST_F(FormEdits, RemovesAFieldFromTheCalculationOrder) {
  Open("form.pdf");
  ASSERT_DONE(form_, VM_FORM_DO_REMOVE_FIELD, {Find("f2")});
  Save("removed.pdf");
  EXPECT_EQ(Ask("removed.pdf", "print([str(f.T) for f in form.CO], sorted(fields))"),
            "['f1', 'f3'] ['color', 'f1', 'f3']\n");
}

// A radio button that cannot join its group makes no group; one that can makes it.
TEST_F(FormEdits, AddsARadioButtonOrNothing) {
  Open("form.pdf");
  ASSERT_DONE(form_, VM_FORM_DO_SET_PAGE, {0});
  ASSERT_DONE(form_, VM_FORM_DO_SET_POSITION, {"300", "300"});
  const int before = form_.Int(VM_FORM_FIELD_COUNT);
  EXPECT_EQ(form_.Do(VM_FORM_DO_ADD_RADIO_BUTTON, {"f1", "yes", 0}), 1206);
  EXPECT_EQ(form_.error(), "Invalid parent label.");
  EXPECT_EQ(form_.Int(VM_FORM_FIELD_COUNT), before);
  ASSERT_EQ(form_.Do(VM_FORM_DO_ADD_RADIO_BUTTON, {"size", "small", 1}), 0) << form_.error();
  EXPECT_EQ(form_.Int(VM_FORM_FIELD_COUNT), before + 2);
  Save("added.pdf");
  EXPECT_EQ(Ask("added.pdf", "print(sorted(fields), fields['size'].V, len(fields['size'].Kids))"),
            "['color', 'f1', 'f2', 'f3', 'size'] /small 1\n");
}

// The bytes of a bitmap are what its format and size say, or it is refused in words and the page
// stays as it was.
TEST_F(FormEdits, PlacesOnlyBitmapsThatAreWhatTheySay) {
  const std::string jpeg = dir_.Python(R"(
import io, sys, PIL.Image
out = io.BytesIO()
PIL.Image.new('RGB', (10, 8), (0, 0, 255)).save(out, 'JPEG')
sys.stdout.buffer.write(out.getvalue())
)");
  const std::string png = dir_.Python(R"(
import io, sys, PIL.Image
out = io.BytesIO()
PIL.Image.new('RGB', (10, 8), (0, 0, 255)).save(out, 'PNG')
sys.stdout.buffer.write(out.getvalue())
)");
  const struct {
    const char* format;
    std::string data;
    int width, height;
    const char* refusal;
  } kCases[] = {
      {"JPEG", jpeg, 10, 8, nullptr},
      {"Custom Gray", std::string(16, '\x80'), 4, 4, nullptr},
      {"Custom RGB", std::string(48, '\x80'), 4, 4, nullptr},
      {"Custom Gray", std::string(16, '\x80'), 0, 4, "Bitmap width and height must be above 0."},
      {"Custom Gray", std::string(16, '\x80'), -40, 4, "Bitmap width and height must be above 0."},
      {"Custom RGB", std::string(16, '\x80'), 4, 4,
       "Bitmap data is shorter than its width and height ask."},
      {"JPEG", png, 10, 8, "Bitmap data is not JPEG."},
      {"JPEG", jpeg, 20, 8, "JPEG size differs from the bitmap's width and height."},
      {"JPEG Gray", jpeg, 10, 8, "JPEG colours differ from the bitmap's format."},
      {"JPEG2000", jpeg, 10, 8, "Bitmap data is not JPEG 2000."},
  };
  Open("form.pdf");
  ASSERT_DONE(form_, VM_FORM_DO_SET_PAGE, {0});
  int placed = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width));
    ASSERT_DONE(form_, VM_FORM_DO_SET_POSITION, {std::to_string(100 + 60 * placed), "300"});
    const int code =
        form_.Do(VM_FORM_DO_ADD_BITMAP, {c.format, c.data, c.width, c.height, "1", "1"});
    if (!c.refusal) {
      EXPECT_EQ(code, 0) << form_.error();
      ++placed;
      continue;
    }
    EXPECT_EQ(code, 202);
    EXPECT_EQ(form_.error(), c.refusal);
  }
  Save("drawn.pdf");
  const std::string images = dir_.Run("pdfimages -list drawn.pdf");
  EXPECT_EQ(std::ranges::count(images, '\n'), 2 + placed) << images;
  const CommandResult drawn = dir_.Try("mutool draw -q -F pgm -o /dev/null drawn.pdf 1");
  EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
  EXPECT_EQ(dir_.Try("pdftoppm -r 10 drawn.pdf > /dev/null").err, "");
}

// A choice field's chosen positions follow its value, a combo box shows the text of the option
// that it exports, and a fill of a form that also has an XFA form leaves the fields alone to be
// read.
TEST_F(FormEdits, KeepsWhatViewersReadBesideTheValue) {
  dir_.Python(R"(
import pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.open('form.pdf')
page = pdf.pages[0]
opt = Array([Array([String('a'), String('Apple')]), Array([String('b'), String('Banana')]),
             String('Cherry')])
def choice(name, y, flags, **entries):
    return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Ch,
        T=String(name), Ff=flags, Opt=opt, Rect=Array([300, y, 500, y + 40]), P=page.obj, F=4,
        DA=String('/Helv 10 Tf 0 g'), **entries))
fields = [choice('many', 700, 2097152, V=String('a'), I=Array([0])),
          choice('plain', 640, 0, V=String('a')),
          choice('combo', 580, 131072, V=String('b'))]
for f in fields:
    page.Annots.append(f)
    pdf.Root.AcroForm.Fields.append(f)
pdf.Root.AcroForm.XFA = pdf.make_stream(b'<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/"/>')
pdf.save('choices.pdf')
)");
  Open("choices.pdf");
  form_.Set(VM_FORM_FIELD_VALUE, "Cherry", Find("many"));
  form_.Set(VM_FORM_FIELD_VALUE, "b", Find("plain"));
  form_.Set(VM_FORM_FIELD_VALUE, "a", Find("combo"));
  Save("chosen.pdf");
  EXPECT_EQ(Ask("chosen.pdf", R"(
print([int(i) for i in fields['many'].I], '/I' in fields['plain'], '/XFA' in form)
print(str(fields['many'].V), str(fields['plain'].V), str(fields['combo'].V))
shown = fields['combo'].AP.N.read_bytes()
print(b'[<4170706C65>] TJ' in shown, b'[<61>] TJ' in shown)
)"),
            "[2] False False\nCherry b a\nTrue False\n");
  Open("chosen.pdf");
  ASSERT_DONE(form_, VM_FORM_DO_FLATTEN);
  Save("flat.pdf");
  const std::string text = dir_.Run("pdftotext flat.pdf -");
  EXPECT_NE(text.find("Apple"), std::string::npos) << text;
}

// A font given as a file is embedded, or refused in words when it cannot be; a field whose size
// cannot be written is refused in words.
TEST_F(FormEdits, RefusesInWordsWhatItCannotWrite) {
  dir_.Python(R"(
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
fb = FontBuilder(1000, isTTF=False)
fb.setupGlyphOrder(['.notdef', 'A'])
fb.setupCharacterMap({65: 'A'})
pen = T2CharStringPen(600, None)
pen.moveTo((0, 0)); pen.lineTo((500, 0)); pen.lineTo((250, 700)); pen.closePath()
glyph = pen.getCharString()
fb.setupCFF('OutlinedCFF', {'FullName': 'Outlined CFF'}, {'.notdef': glyph, 'A': glyph}, {})
fb.setupHorizontalMetrics({'.notdef': (600, 0), 'A': (600, 0)})
fb.setupHorizontalHeader(ascent=800, descent=-200)
fb.setupNameTable({'familyName': 'Outlined CFF', 'styleName': 'Regular'})
fb.setupOS2()
fb.setupPost()
fb.save('outlined.otf')
)");
  const struct {
    std::string font;
    int code;
    std::string error;
  } kCases[] = {
      {"ttf:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, ""},
      {"ttf:" + dir_.Path("outlined.otf"), 826, "Fonts with CFF outlines are not supported."},
      {"ttf:" + dir_.Path("missing.ttf"), 815, "Font not found: ttf:" + dir_.Path("missing.ttf")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.font);
    Open("form.pdf");
    ASSERT_DONE(form_, VM_FORM_DO_SET_FONT, {c.font, "10", "", "#000000"});
    ASSERT_DONE(form_, VM_FORM_DO_SET_PAGE, {0});
    ASSERT_DONE(form_, VM_FORM_DO_SET_POSITION, {"300", "300"});
    // Refused when the field is added, or when it is written.
    int code = form_.Do(VM_FORM_DO_ADD_TEXT_BOX, {"added", "A new value", 0});
    dir_.Run("rm -f out.pdf");
    if (code == 0) {
      form_.Set(VM_FORM_OUTPUT_FILE, dir_.Path("out.pdf"));
      form_.Set(VM_FORM_OVERWRITE, 1);
      code = form_.Do(VM_FORM_DO_CLOSE);
    }
    EXPECT_EQ(code, c.code) << form_.error();
    if (code == 0) {
      EXPECT_NE(dir_.Run("pdffonts out.pdf").find("DejaVuSans"), std::string::npos);
      EXPECT_NE(dir_.Run("pdftotext out.pdf -").find("A new value"), std::string::npos);
      continue;
    }
    EXPECT_EQ(form_.error(), c.error);
    EXPECT_EQ(dir_.Try("test -e out.pdf").exit_code, 1);
  }

  // A rectangle of the file beyond what PDF numbers hold is refused when the field is drawn.
  dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('form.pdf')
pdf.Root.AcroForm.Fields[0].Rect = pikepdf.Array([20, 700, 1e300, 720])
del pdf.Root.AcroForm.Fields[0]['/AP']
pdf.save('huge.pdf')
)");
  for (const int method : {VM_FORM_DO_CLOSE, VM_FORM_DO_FLATTEN}) {
    Open("huge.pdf");
    form_.Set(VM_FORM_FIELD_VALUE, "Far", Find("f1"));
    form_.Set(VM_FORM_OUTPUT_FILE, dir_.Path("out.pdf"));
    EXPECT_EQ(form_.Do(method), 435) << method;
    EXPECT_EQ(form_.error(), "Field position or size is out of range.");
  }
}

}  // namespace
}  // namespace vellumark::test
