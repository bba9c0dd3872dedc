// PDFForm, judged by pikepdf, qpdf, poppler and MuPDF.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "interop/form_fixture.h"
#include "interop/host.h"
#include "support/page_drawing.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

/// A page with a field of every kind. The expected values of the tests are those written here.
constexpr char kMakeForm[] = R"(
import pikepdf, sys
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0]
def stream(content):
    s = pikepdf.Stream(pdf, content)
    s.Type = Name.XObject
    s.Subtype = Name.Form
    s.BBox = Array([0, 0, 100, 20])
    return pdf.make_indirect(s)
def widget(rect, **entries):
    d = Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=Array(rect), P=page.obj, F=4, **entries)
    return pdf.make_indirect(d)
on, off = stream(b'0 g 2 2 10 10 re f'), stream(b'1 g 2 2 10 10 re f')
fields = [
    widget([20, 250, 220, 270], FT=Name.Tx, T=String('name'), V=String('Ada'), DV=String('Ada'),
           MaxLen=20, AP=Dictionary(N=stream(b'/Tx BMC EMC'))),
    widget([20, 220, 220, 240], FT=Name.Tx, T=String('secret'), Ff=8192),
    widget([20, 190, 40, 210], FT=Name.Btn, T=String('agree'), AS=Name.Off, V=Name.Off,
           AP=Dictionary(N=Dictionary(On=on, Off=off))),
    widget([20, 160, 220, 180], FT=Name.Ch, Ff=131072, T=String('fruit'), V=String('a'),
           Opt=Array([Array([String('a'), String('Apple')]), String('Pear')])),
    widget([20, 100, 220, 150], FT=Name.Ch, T=String('size'), Opt=Array([String('S'), String('M')])),
]
group = pdf.make_indirect(Dictionary(FT=Name.Btn, Ff=32768, T=String('color'), V=Name.red,
                                     Kids=Array([])))
for i, state in enumerate(['red', 'green']):
    kid = widget([20 + 30 * i, 60, 40 + 30 * i, 80], Parent=group, AS=Name(
        '/' + state) if state == 'red' else Name.Off,
        AP=Dictionary(N=Dictionary({'/' + state: on, '/Off': off})))
    group.Kids.append(kid)
    fields.append(kid)
page.Annots = Array(fields)
pdf.Root.AcroForm = Dictionary(Fields=Array(fields[:5] + [group]), DA=String('/Helv 0 Tf 0 g'))
pdf.save(sys.argv[2])
)";

// A fixture whose fields are known in advance: before each test body runs, its directory holds a
// fresh form.pdf, so no test sees what another one wrote. The tests share one pattern: open a file
// in form_, set or do something by property or method number, save, and then have an independent
// program read the result, so that an error made alike in reading and writing cannot hide itself.
class Form : public FormFixture {
 protected:
  // With python3 -c the first file name is sys.argv[1] and the second sys.argv[2], which is how
  // the script knows its input from its output. Both names are relative, so the command relies on
  // dir_ running it in the directory that the sample was written to. Quote keeps the many quotes
  // and newlines of the script in one shell argument.
  Form() {
    dir_.Write("sample.pdf", Sample());
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakeForm) + " sample.pdf form.pdf");
  }

  // The name is looked up anew at each call, because an index does not outlive a removal or
  // another document. An unknown name gives -1, which goes on to form_ as the index. Numeric
  // properties can be read this way too, and then arrive as text, such as "200" for a width.
  std::string Text(int property, const std::string& name) {
    return form_.Text(property, Find(name));
  }
  // Note the order of Set, which is property, value and then index. As in Text, the field is found
  // by its present name, so a test that renames a field must use the new name from there on.
  void SetText(int property, const std::string& name, const std::string& value) {
    form_.Set(property, value, Find(name));
  }
};

// Compares what the component lists with the table below, which repeats the entries of kMakeForm
// by hand. The order of the rows does not matter, since each one is found by its name.
TEST_F(Form, ListsEveryFieldKind) {
  Open("form.pdf");
  // A check box reads as "true" or "false" for both its value and its default, even without a DV
  // entry. The radio group reads as the name of the chosen state, while each button under it reads
  // as true or false and has an empty default.
  const struct {
    const char* name;
    int type;
    const char* value;
    const char* default_value;
  } kFields[] = {
      {"name", ftTextBox, "Ada", "Ada"},
      {"secret", ftTextBox, "", ""},
      {"agree", ftCheckBox, "false", "false"},
      {"fruit", ftComboBox, "a", ""},
      {"size", ftListBox, "", ""},
      {"color", ftRadioGroup, "red", ""},
      {"red", ftRadioButton, "true", ""},
      {"green", ftRadioButton, "false", ""},
  };
  // Five single fields, the group and its two buttons make eight. The buttons have no T in the
  // file; they are listed under the names of their on states, red and green.
  ASSERT_EQ(form_.Int(VM_FORM_FIELD_COUNT), 8);
  for (const auto& f : kFields) {
    SCOPED_TRACE(f.name);
    const int index = Find(f.name);
    // This must stop the test, because a negative index would make each of the reads below speak
    // of no field at all.
    ASSERT_GE(index, 0);
    EXPECT_EQ(form_.Int(VM_FORM_FIELD_TYPE, index), f.type);
    EXPECT_EQ(form_.Text(VM_FORM_FIELD_VALUE, index), f.value);
    EXPECT_EQ(form_.Text(VM_FORM_FIELD_DEFAULT_VALUE, index), f.default_value);
    // The group has no widget of its own.
    EXPECT_EQ(form_.Int(VM_FORM_FIELD_PAGE_INDEX, index), f.type == ftRadioGroup ? -1 : 0);
  }
  // The full name joins the group's T and the button's state name with a period, although the
  // button's own dictionary holds no name.
  EXPECT_EQ(Text(VM_FORM_FIELD_FULL_NAME, "green"), "color.green");
  // Taken from the Rect [20, 250, 220, 270]: the width is 220 - 20 = 200, and the vertical offset
  // is the lower edge, 250, counted up from the bottom of the page.
  EXPECT_EQ(Text(VM_FORM_FIELD_WIDTH, "name"), "200");
  EXPECT_EQ(Text(VM_FORM_FIELD_OFFSET_Y, "name"), "250");
  EXPECT_EQ(form_.Int(VM_FORM_FIELD_MAX_LEN, Find("name")), 20);
  // By default an option is listed by the text it shows. The first option of fruit is the pair of
  // a and Apple, so Apple comes out; Pear is a plain string and stands for itself.
  EXPECT_EQ(Text(VM_FORM_FIELD_OPTIONS, "fruit"), "Apple\r\nPear");
  // What follows the comma is the separator to put between name and value, here a semicolon. Pear
  // has no value apart from its name, so its line carries no separator.
  form_.Config("OptionsFormat=NamesAndValues,;");
  EXPECT_EQ(Text(VM_FORM_FIELD_OPTIONS, "fruit"), "Apple;a\r\nPear");
  // An option without a value of its own still takes up a line, an empty one, so that line numbers
  // keep matching the options. Hence the text ends in a line break after "a".
  form_.Config("OptionsFormat=ValuesOnly");
  EXPECT_EQ(Text(VM_FORM_FIELD_OPTIONS, "fruit"), "a\r\n");
  // The lookup tells upper from lower case: the field is called "name", so "Name" is not found.
  EXPECT_EQ(Find("Name"), -1);
}

// Sets values, defaults, names and options of all the kinds in one session and saves once. The
// answers come from pikepdf, so they show what is stored in the dictionaries rather than what the
// component remembers.
TEST_F(Form, FillsEveryKindAndSavesIt) {
  Open("form.pdf");
  SetText(VM_FORM_FIELD_VALUE, "name", "Zo\xC3\xAB");
  SetText(VM_FORM_FIELD_DEFAULT_VALUE, "name", "x");
  // Omega is outside PDFDocEncoding, so this text must be stored as UTF-16 behind the bytes FE FF,
  // which the script checks on the raw string.
  SetText(VM_FORM_FIELD_ALT_NAME, "name", "\xCE\xA9 name");
  SetText(VM_FORM_FIELD_VALUE, "secret", "hunter2");
  // The literal is split because a hex escape takes in as many hex digits as follow: joined, \x9F
  // and the letter e would read as the single escape \x9Fe. After this call the field answers to
  // the new name, so its value had to be set under "secret" first.
  SetText(VM_FORM_FIELD_NAME, "secret",
          "Gr\xC3\xBC\xC3\x9F"
          "e");
  // Both "true" and "1" switch a check box on. What is stored is the name of the on state in its
  // appearance dictionary, /On here, and the value must also reach AS, which selects the
  // appearance that is drawn.
  SetText(VM_FORM_FIELD_VALUE, "agree", "true");
  SetText(VM_FORM_FIELD_DEFAULT_VALUE, "agree", "1");
  SetText(VM_FORM_FIELD_VALUE, "fruit", "Pear");
  // Options are separated by line breaks, and a bar splits one into two parts. The part before the
  // bar is stored second in the Opt pair and the part after it first, so "b|Banana" becomes
  // ['Banana', 'b']. Spaces around the bar are dropped, as "c | Cherry" shows, and an option
  // without a bar stays a plain string.
  form_.Set(VM_FORM_FIELD_OPTIONS, "b|Banana\r\nPear\r\nc | Cherry", Find("size"));
  // Comes after the options, since Cherry is one of the new ones. It is the first element of its
  // pair, the one that PDF takes as the value to export.
  SetText(VM_FORM_FIELD_VALUE, "size", "Cherry");
  // Choosing a button through its group has to change three places: V of the group becomes /green,
  // AS of the red button becomes /Off and AS of the green one /green. The default is kept apart,
  // in DV, and does not touch the buttons.
  SetText(VM_FORM_FIELD_VALUE, "color", "green");
  SetText(VM_FORM_FIELD_DEFAULT_VALUE, "color", "red");
  Save("filled.pdf");
  EXPECT_EQ(Ask("filled.pdf", R"(
n = fields['name']
print(str(n.V), str(n.DV), str(n.TU), repr(bytes(n.TU)[:2]))
a = fields['agree']
print(a.V, a.AS, a.DV)
print(str(fields['fruit'].V), [str(o) if isinstance(o, pikepdf.String) else [str(x) for x in o] for o in fields['size'].Opt])
print(fields['color'].V, fields['color'].DV, [str(k.AS) for k in fields['color'].Kids])
print(repr(bytes(fields['Gr\u00fc\u00dfe'].T)[:2]))
)"),
            "Zo\xC3\xAB x \xCE\xA9 name b'\\xfe\\xff'\n"
            "/On /On /On\n"
            "Pear [['Banana', 'b'], 'Pear', ['Cherry', 'c']]\n"
            "/green /red ['/Off', '/green']\n"
            "b'\\xfe\\xff'\n");
}

/// Renders the first page with MuPDF to grey levels, with nothing on its error output but the note
/// that this build of MuPDF has no colour management.
void Render(const TempDir& dir, const std::string& file, const std::string& image) {
  // At 72 dots an inch a pixel is a point, so coordinates in the page's points can serve as pixel
  // positions in the scripts that read the image.
  const CommandResult draw = dir.Try("mutool draw -q -r 72 -F pgm -o " + image + " " + file + " 1");
  EXPECT_EQ(draw.exit_code, 0);
  std::string errors = draw.err;
  // The list holds the notes that may be passed over. Each entry includes its line break, so that
  // erasing it leaves no blank line behind to fail the comparison at the end.
  for (const std::string note : {"warning: ICC support is not available\n"}) {
    // Searches again from the start after each removal, as the note can be printed more than once;
    // the loop ends when it is no longer found.
    for (size_t at; (at = errors.find(note)) != std::string::npos;) errors.erase(at, note.size());
  }
  // Whatever is left is a complaint about the file itself and fails the test that called, even if
  // an image was drawn.
  EXPECT_EQ(errors, "") << file;
}

/// The largest difference of grey level inside rectangles of the page, in points from its
/// lower-left corner, between two renderings of the same size; then the darkest level of the first
/// inside them.
constexpr char kCompareAreas[] = R"(
import sys
def load(name):
    data = open(name, 'rb').read()
    parts = data.split(None, 4)
    return int(parts[1]), int(parts[2]), parts[4]
w, h, a = load(sys.argv[1])
_, _, b = load(sys.argv[2])
worst, darkest = 0, 255
for box in sys.argv[3:]:
    x1, y1, x2, y2 = map(int, box.split(','))
    for y in range(h - y2, h - y1):
        for x in range(x1, x2):
            worst = max(worst, abs(a[y * w + x] - b[y * w + x]))
            darkest = min(darkest, a[y * w + x])
print(worst, darkest)
)";

/// Fields whose appearances the form's author drew: a text box on red with a blue border and blue
/// text (its stream compressed), a second one that shows its value already, a list box with its
/// highlight on the first option, and a push button whose box is smaller than its widget.
constexpr char kMakeDesignedForm[] = R"(
import pikepdf, sys, zlib
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0]
helv = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
                                    Encoding=Name.WinAnsiEncoding))
def appearance(box, content, compress=False):
    stream = pikepdf.Stream(pdf, zlib.compress(content) if compress else content)
    stream.Type, stream.Subtype, stream.BBox = Name.XObject, Name.Form, Array(box)
    stream.Resources = Dictionary(Font=Dictionary(Helv=helv))
    if compress:
        stream.Filter = Name.FlateDecode
    return pdf.make_indirect(stream)
def field(name, rect, ap, **entries):
    return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, T=String(name),
                                        Rect=Array(rect), P=page.obj, F=4,
                                        AP=Dictionary(N=ap), **entries))
designed = (b'1 0 0 rg 0 0 150 25 re f 0 0 1 RG 2 w 1 1 148 23 re S '
            b'/Tx BMC BT /Helv 12 Tf 0 0 1 rg 4 7 Td (%s) Tj ET EMC')
fields = [
    field('name', [200, 95, 350, 120], appearance([0, 0, 150, 25], designed % b'Old', True),
          FT=Name.Tx, V=String('Old'), DA=String('/Helv 12 Tf 0 0 1 rg')),
    field('kept', [200, 60, 350, 85], appearance([0, 0, 150, 25], designed % b'Kept'),
          FT=Name.Tx, V=String('Kept'), DA=String('/Helv 12 Tf 0 0 1 rg')),
    field('size', [355, 10, 415, 70], appearance([0, 0, 60, 60],
          b'/Tx BMC 0.6 0.75 0.85 rg 1 47 58 11 re f BT /Helv 10 Tf 0 g 2 49 Td (S) Tj ET '
          b'BT 2 38 Td (M) Tj ET BT 2 27 Td (L) Tj ET EMC'),
          FT=Name.Ch, Opt=Array([String('S'), String('M'), String('L')]), V=String('S'),
          DA=String('/Helv 10 Tf 0 g')),
    field('go', [200, 20, 300, 50], appearance([0, 0, 80, 20],
          b'0 1 0 rg 0 0 80 20 re f BT /Helv 10 Tf 0 g 5 5 Td (Old) Tj ET'),
          FT=Name.Btn, Ff=65536, MK=Dictionary(CA=String('Old')), DA=String('/Helv 10 Tf 0 g')),
]
page.Annots = Array(fields)
pdf.Root.AcroForm = Dictionary(Fields=Array(fields), DR=Dictionary(Font=Dictionary(Helv=helv)))
pdf.save(sys.argv[2])
)";

/// The colours that cover more than a few percent of a rectangle of a rendering, in points from the
/// page's lower-left corner, quantised to four levels a channel; then the number of black pixels.
constexpr char kColoursIn[] = R"(
import sys, collections
data = open(sys.argv[1], 'rb').read()
magic, w, h, depth, pixels = data.split(None, 4)
w, h = int(w), int(h)
x1, y1, x2, y2 = map(int, sys.argv[2].split(','))
seen = collections.Counter()
for y in range(h - y2, h - y1):
    for x in range(x1, x2):
        r, g, b = pixels[3 * (y * w + x):3 * (y * w + x) + 3]
        seen[(r // 64, g // 64, b // 64)] += 1
print(sorted(c for c, n in seen.items() if n > 150), seen[(0, 0, 0)])
)";

// Filling keeps the look of a designed appearance: only the text, the highlight or the box
// changes, and a stream that shows the value already stays as it was.
TEST_F(Form, FillsDesignedAppearancesInPlace) {
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeDesignedForm) + " sample.pdf designed.pdf");
  // Draws a file in colour and reports on one box of it, given as x1,y1,x2,y2. The image is named
  // after the file, so drawings of different files do not overwrite each other. For the box of 150
  // by 25 points, the script's limit of 150 pixels is 4 percent of 3750, enough to drop the
  // blended edges of letters.
  const auto colours = [&](const std::string& file, const std::string& box) {
    const CommandResult draw =
        dir_.Try("mutool draw -q -r 72 -F ppm -o " + file + ".ppm " + file + " 1");
    EXPECT_EQ(draw.exit_code, 0) << draw.err;
    return dir_.Run("/usr/bin/python3 -c " + Quote(kColoursIn) + " " + file + ".ppm " + box);
  };
  // Taken before the form is opened and without decoding, so that even a stream compressed anew
  // with the same content would count as a change.
  const std::string kept_before =
      Ask("designed.pdf", "print(fields['kept'].AP.N.read_raw_bytes())");
  // The look to be kept, measured from the author's own appearance before anything is filled.
  const std::string designed = colours("designed.pdf", "200,95,350,120");

  Open("designed.pdf");
  // This appearance is compressed, so putting in the new words means unpacking the stream and
  // packing it again; below, the filter must still be there and the words must occur once.
  SetText(VM_FORM_FIELD_VALUE, "name", "New words");
  // Sets another value and then the one that the appearance showed from the start. After both
  // steps the stream must be byte for byte what it was, so the first change may not leave a trace.
  SetText(VM_FORM_FIELD_VALUE, "kept", "Other");
  SetText(VM_FORM_FIELD_VALUE, "kept", "Kept");
  // The rows of this list are 11 points apart. S has its highlight at y = 47, so L, two rows
  // further down, gets it at 47 - 2 * 11 = 25, which is the number expected in the re operator
  // below.
  SetText(VM_FORM_FIELD_VALUE, "size", "L");
  // The widget is 100 by 30 points and its appearance box 80 by 20. A new caption brings the box
  // and its background to the size of the widget. The caption starts at x = 40, which fits four
  // letters taken as 5 points wide each, half the font size of 10: (100 - 20) / 2 = 40.
  SetText(VM_FORM_FIELD_CAPTION, "go", "Send");
  Save("filled.pdf");

  // The helper ops lists just the rectangle, text position and fill colour operators, with their
  // numeric operands. That is enough to see that the highlight moved and kept its colour, without
  // tying the test to how the rest of the stream is written.
  EXPECT_EQ(Ask("filled.pdf", R"(
def ops(f):
    return [(str(op), [float(x) for x in operands if not isinstance(x, (pikepdf.Name, pikepdf.String, bytes))])
            for operands, op in pikepdf.parse_content_stream(f.AP.N) if str(op) in ('re', 'Td', 'rg')]
print(str(fields['name'].AP.N.Filter), fields['name'].AP.N.read_bytes().count(b'New words'))
print(ops(fields['size'])[:2])
print(list(map(float, fields['go'].AP.N.BBox)), ops(fields['go']))
)"),
            "/FlateDecode 1\n"
            "[('rg', [0.6, 0.75, 0.85]), ('re', [1.0, 25.0, 58.0, 11.0])]\n"
            "[0.0, 0.0, 100.0, 30.0] [('rg', [0.0, 1.0, 0.0]), ('re', [0.0, 0.0, 100.0, 30.0]), "
            "('Td', [40.0, 9.0])]\n");
  // Compares the undecoded stream data with that of the designed file.
  EXPECT_EQ(Ask("filled.pdf", "print(fields['kept'].AP.N.read_raw_bytes())"), kept_before);

  // Flattens from the saved file instead of going on in the same session, so the appearances that
  // go into the page are those read back from the file.
  Open("filled.pdf");
  ASSERT_DONE(form_, VM_FORM_DO_FLATTEN);
  Save("flat.pdf");
  std::string text = dir_.Run("pdftotext flat.pdf -");
  std::ranges::replace(text, '\n', ' ');
  EXPECT_NE(text.find("New words"), std::string::npos) << text;
  EXPECT_NE(text.find("Send"), std::string::npos) << text;
  // Red ground, blue border and text, before and after; no black text on white.
  EXPECT_EQ(designed, "[(0, 0, 3), (3, 0, 0)] 0\n");
  // The filled and the flattened page must give the very same list of colours as the design, and
  // still no black pixel in the box.
  EXPECT_EQ(colours("filled.pdf", "200,95,350,120"), designed);
  EXPECT_EQ(colours("flat.pdf", "200,95,350,120"), designed);
}

// Flattening shows what was set since the document was opened, a password as stars, and the widget
// areas look as they did.
TEST_F(Form, FlattensTheValuesIntoThePage) {
  // The values are set in two sessions: three are saved and read back, and the fourth is set right
  // before flattening. Flattening has to show both sorts.
  Open("form.pdf");
  SetText(VM_FORM_FIELD_VALUE, "name", "Grace Hopper");
  SetText(VM_FORM_FIELD_VALUE, "secret", "hunter2");
  SetText(VM_FORM_FIELD_VALUE, "agree", "true");
  Save("filled.pdf");
  Open("filled.pdf");
  // Not saved before flattening, so filled.pdf does not have it. That is why the comparison of
  // images further down leaves the rectangle of fruit out.
  SetText(VM_FORM_FIELD_VALUE, "fruit", "Pear");
  ASSERT_DONE(form_, VM_FORM_DO_FLATTEN);
  // The list of fields is emptied at once, before the document is saved.
  EXPECT_EQ(form_.Int(VM_FORM_FIELD_COUNT), 0);
  Save("flat.pdf");

  // The words of a line may come out on lines of their own.
  std::string text = dir_.Run("pdftotext flat.pdf -");
  std::ranges::replace(text, '\n', ' ');
  EXPECT_NE(text.find("Grace Hopper"), std::string::npos) << text;
  EXPECT_NE(text.find("Pear"), std::string::npos) << text;
  // One star for each character: hunter2 has seven. The next check makes sure that the password
  // itself cannot be extracted from the page.
  EXPECT_NE(text.find("*******"), std::string::npos) << text;
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  // Neither a field in the form nor an annotation on the page may be left, or a viewer would draw
  // a widget on top of its flattened copy.
  EXPECT_EQ(Ask("flat.pdf", "print(len(fields), len(pdf.pages[0].get('/Annots', [])))"), "0 0\n");

  // Both files are drawn by the same program at the same size, which the script needs: it takes
  // width and height from the first image and uses them for the second as well.
  Render(dir_, "filled.pdf", "filled.pgm");
  Render(dir_, "flat.pdf", "flat.pgm");
  // The rectangles of name, secret and agree, as the fixture has them.
  std::istringstream measured(dir_.Run("/usr/bin/python3 -c " + Quote(kCompareAreas) +
                                       " filled.pgm flat.pgm 20,250,220,270 20,220,220,240 "
                                       "20,190,40,210"));
  // Start values that fail both checks, so that a script which printed nothing cannot pass for two
  // equal images.
  int worst = 255, darkest = 255;
  measured >> worst >> darkest;
  // Eight of 255 grey levels leave room for small differences at the edges of letters. The check
  // after it is needed because two empty areas would also be equal.
  EXPECT_LE(worst, 8) << "the flattened widgets look different";
  EXPECT_LT(darkest, 100) << "the widgets show nothing";
}

// The fixture's name field has the value Ada and an appearance that shows nothing.
TEST_F(Form, FlattensAValueThatItsAppearanceHides) {
  // No value is set here. The appearance of name is just the marks /Tx BMC EMC with nothing
  // between them, so copying it into the page would lose the value; flattening has to notice this
  // and draw Ada itself.
  Open("form.pdf");
  ASSERT_DONE(form_, VM_FORM_DO_FLATTEN);
  Save("flat.pdf");
  EXPECT_NE(dir_.Run("pdftotext flat.pdf -").find("Ada"), std::string::npos);
}

// Its DA names a font of the form's resources, a size and a colour, red in RGB or in CMYK; Q moves
// the text in the widget of 200 points: "Ada" at 14 points is taken as 21 points wide.
TEST_F(Form, FlattensAHiddenValueInTheStyleOfItsField) {
  // The widget reaches from x = 20 to 220. On the left the text starts 2 points in, at 22; centred
  // it starts at 20 + (200 - 21) / 2 = 109.5; on the right at 220 - 21 = 199. In the last case the
  // DA sets a colour twice, first black and then red in CMYK, and the later one has to win.
  const struct {
    const char* da;
    int quadding;
    const char* x;
  } kCases[] = {{"/Helv 14 Tf 1 0 0 rg", 0, "22"},
                {"/Helv 14 Tf 1 0 0 rg", 1, "109.5"},
                {"0 g /Helv 14 Tf 0 1 1 0 k", 2, "199"}};
  for (const auto& [da, quadding, x] : kCases) {
    SCOPED_TRACE(da + std::string(" Q ") + std::to_string(quadding));
    // Starts from form.pdf in each round, so the cases do not build on one another. DA and Q come
    // through standard input, parted by a bar, which works because no DA in the table contains
    // one. The font is added to DR under the name Helv, where the DA looks for it.
    dir_.Python(R"(
import pikepdf, sys
pdf = pikepdf.open('form.pdf')
name = [f for f in pdf.Root.AcroForm.Fields if str(f.T) == 'name'][0]
da, quadding = sys.stdin.read().split('|')
name.DA, name.Q = pikepdf.String(da), int(quadding)
font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
                          BaseFont=pikepdf.Name.Helvetica, Encoding=pikepdf.Name.WinAnsiEncoding)
pdf.Root.AcroForm.DR = pikepdf.Dictionary(Font=pikepdf.Dictionary(Helv=pdf.make_indirect(font)))
pdf.save('styled.pdf')
)",
                da + std::string("|") + std::to_string(quadding));
    Open("styled.pdf");
    ASSERT_DONE(form_, VM_FORM_DO_FLATTEN);
    Save("flat.pdf");
    // MuPDF's account of the first letter: its font, size, colour and where it starts.
    EXPECT_EQ(dir_.Python(R"py(
import re, subprocess
text = subprocess.run(['mutool', 'draw', '-q', '-F', 'stext', '-o', '-', 'flat.pdf', '1'],
                      capture_output=True, check=True).stdout.decode()
# MuPDF 1.25 adds attributes (bidi before color, alpha and flags after it).
font = re.search(r'<font name="([^"]*)" size="([^"]*)">\s*<char quad="[^"]*" x="([^"]*)" '
                 r'y="[^"]*"[^>]*? color="([^"]*)"[^>]*? c="A"', text)
print(*font.groups())
)py"),
              std::string("Helvetica 14 ") + x + " #ff0000\n");
  }
}

TEST_F(Form, FlattensListBoxesAsConfigured) {
  // Both options fit in the box, which is 50 points high, so this test is about which options are
  // drawn and not about those that run over the edge.
  const struct {
    const char* mode;
    bool shows_options;
  } kModes[] = {{"Default", true}, {"ValueOnly", false}};
  for (const auto& m : kModes) {
    SCOPED_TRACE(m.mode);
    // Set before the document is opened, on the same component for both rounds; the second round
    // therefore also shows that a mode can be replaced by another.
    form_.Config(std::string("ListboxFlatten=") + m.mode);
    Open("form.pdf");
    form_.Set(VM_FORM_FIELD_OPTIONS, "Alpha\r\nBravo", Find("size"));
    SetText(VM_FORM_FIELD_VALUE, "size", "Bravo");
    ASSERT_DONE(form_, VM_FORM_DO_FLATTEN);
    Save("list.pdf");
    const std::string text = dir_.Run("pdftotext list.pdf -");
    // The chosen option has to appear in either mode.
    EXPECT_NE(text.find("Bravo"), std::string::npos) << text;
    // Compares "is Alpha there" with the expectation of the mode, so one line checks its presence
    // under Default and its absence under ValueOnly.
    EXPECT_EQ(text.find("Alpha") != std::string::npos, m.shows_options) << text;
  }
}

// The options that do not fit are drawn below the box: Default leaves them out, Full shows them.
TEST_F(Form, FlattensTheOptionsBelowAListBoxOnlyInFull) {
  // The dark pixels between the list box (y 100 to 150) and the radio buttons (y 60 to 80),
  // rendered by poppler at one pixel a point.
  const std::string kDarkBelow = R"(
import subprocess
pgm = subprocess.run(['pdftoppm', '-r', '72', '-gray', '-singlefile', 'list.pdf'],
                     capture_output=True, check=True).stdout
fields, at = [], 0
while len(fields) < 4:
    while pgm[at] in b' \n': at += 1
    end = at
    while pgm[end] not in b' \n': end += 1
    fields.append(pgm[at:end]); at = end
width, height = int(fields[1]), int(fields[2])
pixels = pgm[at + 1:]
print(sum(1 for y in range(84, 98) for x in range(20, 220) if pixels[(height - y) * width + x] < 128))
)";
  // The same six options are flattened under both modes, so a difference in the result can come
  // from the mode alone.
  const struct {
    const char* mode;
    bool shows_lower;
  } kModes[] = {{"Default", false}, {"Full", true}};
  for (const auto& m : kModes) {
    SCOPED_TRACE(m.mode);
    form_.Config(std::string("ListboxFlatten=") + m.mode);
    Open("form.pdf");
    // Six rows are more than the box of 50 points can hold, while the first ones fit. Alpha must
    // therefore show in both modes, and Foxtrot, the last, tells the modes apart.
    form_.Set(VM_FORM_FIELD_OPTIONS, "Alpha\r\nBravo\r\nCharlie\r\nDelta\r\nEcho\r\nFoxtrot",
              Find("size"));
    SetText(VM_FORM_FIELD_VALUE, "size", "Bravo");
    ASSERT_DONE(form_, VM_FORM_DO_FLATTEN);
    Save("list.pdf");
    const std::string text = dir_.Run("pdftotext list.pdf -");
    EXPECT_NE(text.find("Alpha"), std::string::npos) << text;
    EXPECT_EQ(text.find("Foxtrot") != std::string::npos, m.shows_lower) << text;
    // The extracted text says whether Foxtrot is on the page; this says whether anything can be
    // seen below the box, which text cut off by a clipping area would not pass. The script reads
    // list.pdf by name, so it has to run after Save.
    EXPECT_EQ(std::stoi(dir_.Python(kDarkBelow)) > 0, m.shows_lower);
  }
}

// Under Full the box reaches below the lowest option by its descenders, a third of the size of the
// font that the appearance selects, as read from the flattened page.
TEST_F(Form, FullLeavesTheLowestOptionItsDescenders) {
  form_.Config("ListboxFlatten=Full");
  Open("form.pdf");
  // The last option is made of letters with descenders, the part that a box ending at the baseline
  // would cut off. The script also uses this word to find the right form XObject.
  form_.Set(VM_FORM_FIELD_OPTIONS, "Alpha\r\nBravo\r\nCharlie\r\nDelta\r\nEcho\r\ngypsy",
            Find("size"));
  SetText(VM_FORM_FIELD_VALUE, "size", "Bravo");
  ASSERT_DONE(form_, VM_FORM_DO_FLATTEN);
  Save("list.pdf");
  // Walks through the nested form XObjects of the page to the one with the last option, written
  // either as plain letters or as hex codes, where gypsy is 67 79 70 73 79 with the second 79
  // before the 70. From its stream it takes the first Td after each BT, which gives the baseline
  // of a text, keeps the lowest, and prints it with the bottom of the BBox and the largest font
  // size.
  const std::string found = dir_.Python(R"py(
import pikepdf
pdf = pikepdf.open('list.pdf')
def forms(resources):
    for name, xobject in resources.get('/XObject', {}).items():
        if xobject.get('/Subtype') == '/Form':
            yield xobject
            yield from forms(xobject.get('/Resources', {}))
for xobject in forms(pdf.pages[0].Resources):
    if b'gypsy' not in xobject.read_bytes() and b'6779707379' not in xobject.read_bytes():
        continue
    lowest, size, moved = 0, 0, False
    for operands, operator in pikepdf.parse_content_stream(xobject):
        if operator == pikepdf.Operator('BT'):
            moved = False
        elif operator == pikepdf.Operator('Tf'):
            size = max(size, float(operands[1]))
        elif operator == pikepdf.Operator('Td') and not moved:
            lowest, moved = min(lowest, float(operands[1])), True
    print(float(xobject.BBox[1]), lowest, size)
)py");
  double bottom = 0, lowest = 0, size = 0;
  // All three numbers are needed. If the script found no such form it printed nothing, and the
  // test stops here instead of comparing the zeros above.
  ASSERT_EQ(std::sscanf(found.c_str(), "%lf %lf %lf", &bottom, &lowest, &size), 3) << found;
  // A baseline below zero means that the option really lies under the original box. Without this,
  // and a font size above zero, the formula below could hold without showing anything.
  EXPECT_LT(lowest, 0);
  EXPECT_GT(size, 0);
  // With a font size of 12 and a lowest baseline at -20, for example, the box would have to end at
  // -20 - 3.6 = -23.6.
  EXPECT_NEAR(bottom, lowest - size * 0.3, 0.01) << found;
}

// The appearance sets a dash pattern, a stroke colour and a rectangle to stroke. After flattening,
// the same operators must follow each other in the same order with just the d gone, so the border
// is drawn as a solid line.
TEST_F(Form, FlattensAppearancesWithoutTheirDashPattern) {
  dir_.Python(R"(
import pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.open('sample.pdf')
page = pdf.pages[0]
look = pikepdf.Stream(pdf, b'q [3] 0 d 0 G 1 1 98 18 re S Q')
look.Type, look.Subtype, look.BBox = Name.XObject, Name.Form, Array([0, 0, 100, 20])
box = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Rect=Array([20, 20, 120, 40]),
                                   P=page.obj, F=4, FT=Name.Tx, T=String('dashed'),
                                   AP=Dictionary(N=pdf.make_indirect(look))))
page.Annots = Array([box])
pdf.Root.AcroForm = Dictionary(Fields=Array([box]))
pdf.save('dashed.pdf')
)");
  Open("dashed.pdf");
  ASSERT_DONE(form_, VM_FORM_DO_FLATTEN);
  Save("flat.pdf");
  // Prints one line for each XObject of the page. As the whole output is compared, the test also
  // expects the flattened widget to be the one XObject there.
  EXPECT_EQ(dir_.Python(R"(
import pikepdf
pdf = pikepdf.open('flat.pdf')
for name, xobject in pdf.pages[0].Resources.XObject.items():
    print(' '.join(str(op) for _, op in pikepdf.parse_content_stream(xobject)))
)"),
            "q G re S Q\n");
}

// One check box, two widgets: both show what the box holds.
TEST_F(Form, ChecksEveryWidgetOfACheckBox) {
  // The on state is called Ja here, so the name to store cannot be a fixed one such as Yes or On;
  // it has to be read from the appearance dictionary of the widgets.
  dir_.Python(R"(
import pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.open('sample.pdf')
page = pdf.pages[0]
on, off = pdf.make_stream(b'0 g 2 2 6 6 re f'), pdf.make_stream(b'1 g 2 2 6 6 re f')
box = pdf.make_indirect(Dictionary(FT=Name.Btn, T=String('twice'), V=Name.Off, Kids=Array([])))
for x in (20, 60):
    box.Kids.append(pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Parent=box,
        Rect=Array([x, 20, x + 20, 40]), P=page.obj, AS=Name.Off,
        AP=Dictionary(N=Dictionary(Ja=on, Off=off)))))
page.Annots = Array(list(box.Kids))
pdf.Root.AcroForm = Dictionary(Fields=Array([box]))
pdf.save('twice.pdf')
)");
  Open("twice.pdf");
  // One call on the field has to reach both kids. V and DV belong to the field and are stored
  // once, whereas AS belongs to each widget and has to change in both.
  SetText(VM_FORM_FIELD_VALUE, "twice", "true");
  SetText(VM_FORM_FIELD_DEFAULT_VALUE, "twice", "true");
  Save("twice-on.pdf");
  EXPECT_EQ(
      Ask("twice-on.pdf", "t = fields['twice']\nprint(t.V, t.DV, [str(k.AS) for k in t.Kids])"),
      "/Ja /Ja ['/Ja', '/Ja']\n");
}

// Values as ISO 32000 stores them, each in a shape that was misread: the expected texts follow
// the clauses named beside each field.
TEST_F(Form, ReadsValuesAsTheyAreStored) {
  dir_.Python(R"(
import pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.open('sample.pdf')
page = pdf.pages[0]
on, off = pdf.make_stream(b'0 g 2 2 6 6 re f'), pdf.make_stream(b'1 g 2 2 6 6 re f')
def widget(y, **entries):
    return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, P=page.obj,
                                        Rect=Array([20, y, 40, y + 20]), **entries))
states = lambda: Dictionary(N=Dictionary(On=on, Off=off))
fields = [
    # 12.7.4.2.3: V of the field, then AS of the widget; with neither the box is off.
    widget(20, FT=Name.Btn, T=String('blank'), AP=states()),
    widget(50, FT=Name.Btn, T=String('stale'), V=Name.On, AS=Name.Off, AP=states()),
    # 12.7.4.4: a multiple selection is an array of the chosen texts.
    widget(80, FT=Name.Ch, Ff=2097152, T=String('many'), V=Array([String('a'), String('c')]),
           Opt=Array([String('a'), String('b'), String('c')])),
    # ISO 32000-2 7.9.2.2: a text string may be UTF-8 behind its byte order mark.
    widget(110, FT=Name.Tx, T=String('utf8'), V=String(b'\xef\xbb\xbfh\xc3\xa9')),
]
# 12.7.4.2.4: a radio group at Off has no button chosen.
group = pdf.make_indirect(Dictionary(FT=Name.Btn, Ff=32768, T=String('none'), V=Name.Off,
                                     Kids=Array([])))
group.Kids.append(widget(140, Parent=group, AS=Name.Off, AP=states()))
page.Annots = Array(fields + list(group.Kids))
pdf.Root.AcroForm = Dictionary(Fields=Array(fields + [group]))
pdf.save('stored.pdf')
)");
  Open("stored.pdf");
  // This box has neither V nor AS and reads as off.
  EXPECT_EQ(Text(VM_FORM_FIELD_VALUE, "blank"), "false");
  // The field says on and its widget says off: V comes first, so the stale AS does not count.
  EXPECT_EQ(Text(VM_FORM_FIELD_VALUE, "stale"), "true");
  // The two chosen texts are joined by a line break, the same separator that lists of options use.
  EXPECT_EQ(Text(VM_FORM_FIELD_VALUE, "many"), "a\r\nc");
  // The three bytes of the mark only tell the encoding and are not part of the value.
  EXPECT_EQ(Text(VM_FORM_FIELD_VALUE, "utf8"), "h\xC3\xA9");
  // Off is the absence of a choice and not a button's name, so the group reads as empty text
  // rather than "Off".
  EXPECT_EQ(Text(VM_FORM_FIELD_VALUE, "none"), "");
  // Filled on, the blank box now holds its on state.
  SetText(VM_FORM_FIELD_VALUE, "blank", "true");
  Save("stored-on.pdf");
  EXPECT_EQ(Ask("stored-on.pdf", "b = fields['blank']\nprint(b.V, b.AS)"), "/On /On\n");
}

// One text field, two widgets: both show its value.
TEST_F(Form, ShowsATextInEveryWidgetOfItsField) {
  // The two widgets have no appearance of their own and the value sits in their common parent, so
  // a look has to be made for each of them before it can be put into the page.
  dir_.Python(R"(
import pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.open('sample.pdf')
page = pdf.pages[0]
text = pdf.make_indirect(Dictionary(FT=Name.Tx, T=String('copies'), Kids=Array([])))
for y in (20, 60):
    text.Kids.append(pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget,
        Parent=text, Rect=Array([20, y, 220, y + 20]), P=page.obj)))
page.Annots = Array(list(text.Kids))
pdf.Root.AcroForm = Dictionary(Fields=Array([text]))
pdf.save('copies.pdf')
)");
  Open("copies.pdf");
  SetText(VM_FORM_FIELD_VALUE, "copies", "Duplicated");
  ASSERT_DONE(form_, VM_FORM_DO_FLATTEN);
  Save("copies-flat.pdf");
  const std::string text = dir_.Run("pdftotext copies-flat.pdf -");
  size_t count = 0;
  // Starts each search one character after the last hit, so that the same word is not counted
  // twice.
  for (size_t at = 0; (at = text.find("Duplicated", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 2u) << text;
}

TEST_F(Form, RemovesAFieldWithItsWidgets) {
  Open("form.pdf");
  // Removing the group takes its two buttons along: eight fields become five.
  ASSERT_DONE(form_, VM_FORM_DO_REMOVE_FIELD, {Find("color")});
  EXPECT_EQ(form_.Int(VM_FORM_FIELD_COUNT), 5);
  EXPECT_EQ(Find("red"), -1);
  ASSERT_DONE(form_, VM_FORM_DO_REMOVE_FIELD_BY_NAME, {"agree"});
  // With agree gone as well, four fields are left, at the indices 0 to 3, so 4 is the first index
  // past the end. The refusal must not remove anything.
  EXPECT_EQ(form_.Do(VM_FORM_DO_REMOVE_FIELD, {4}), 1203);
  EXPECT_EQ(form_.error(), "Field index is out of bounds.");
  Save("removed.pdf");
  // The page started with seven widgets, as the group has none itself. Two buttons and one check
  // box are gone, which leaves four annotations, so no widget stays behind without its field.
  EXPECT_EQ(Ask("removed.pdf", "print(sorted(fields), len(pdf.pages[0].Annots))"),
            "['fruit', 'name', 'secret', 'size'] 4\n");
}

TEST_F(Form, ReadsAndSetsFlagsByName) {
  Open("form.pdf");
  const int secret = Find("secret");
  // A property is read through Do, which leaves a pointer to the text in form_.result. The text is
  // copied into a string right away, because the next call to Do sets result again.
  const auto get = [&](const std::string& name) {
    EXPECT_EQ(form_.Do(VM_FORM_DO_GET_FIELD_PROPERTY, {secret, name}), 0);
    return std::string(static_cast<const char*>(form_.result));
  };
  // Property names are matched without regard to case. The Flags number has its own scale for some
  // bits: the password flag counts 8 here, although it is 8192 in Ff. AnnotationFlags gives the F
  // entry, 4, as the file has it.
  EXPECT_EQ(get("password"), "True");
  EXPECT_EQ(get("Flags"), "8");
  EXPECT_EQ(get("AnnotationFlags"), "4");
  // For this name the call succeeds and gives empty text, so a caller cannot rely on the return
  // code to tell whether there was a value.
  EXPECT_EQ(get("Visible"), "");
  // "YES" is taken as true in any case of its letters, so Required adds 2 to the 8 already there,
  // and Flags reads 10.
  ASSERT_DONE(form_, VM_FORM_DO_SET_FIELD_PROPERTY, {secret, "Required", "YES"});
  // Text that merely begins with yes is not taken as true. The call still succeeds, and F is 4 in
  // the saved file as before.
  ASSERT_DONE(form_, VM_FORM_DO_SET_FIELD_PROPERTY, {secret, "AnnotationHidden", "yes please"});
  EXPECT_EQ(get("Flags"), "10");
  EXPECT_EQ(form_.Do(VM_FORM_DO_GET_FIELD_PROPERTY, {-1, "Flags"}), 1203);
  Save("flags.pdf");
  // Required is 2 and Password 8192 in Ff (ISO 32000-1, tables 221 and 226).
  EXPECT_EQ(Ask("flags.pdf", "print(fields['secret'].Ff, fields['secret'].F)"), "8194 4\n");
}

TEST_F(Form, ConfiguresAsDocumented) {
  // A component of its own, since the one of the fixture may have been configured already and this
  // test is about the defaults. It never opens a document.
  Component fresh(kPdfForm);
  EXPECT_EQ(fresh.Config("EnforcePDFA"), "True");
  EXPECT_EQ(fresh.Config("OptionsFormat"), "Default");
  EXPECT_EQ(fresh.Config("ListboxFlatten"), "Default");
  // A setting is accepted in any case and read back in its documented spelling.
  fresh.Config("OptionsFormat=namesandvalues");
  EXPECT_EQ(fresh.Config("OptionsFormat"), "NamesAndValues");
  // A mode can also be given by its number; reading it back gives the name.
  fresh.Config("ListboxFlatten=2");
  EXPECT_EQ(fresh.Config("ListboxFlatten"), "ValueOnly");
  // Config settings of other components are not silently accepted: the call fails and leaves a
  // message.
  EXPECT_EQ(fresh.Do(VM_FORM_DO_CONFIG, {"AFRelationship=Data"}), -1);
  EXPECT_EQ(fresh.error(), "Unknown config setting.");
  // No document is open, so there are no fields and even index 0 is out of range. The two ways to
  // meet this have different codes: 280 from asking whether the index is valid, 432 as the last
  // error after trying to read.
  EXPECT_EQ(fresh.api.check_index(fresh.handle, VM_FORM_FIELD_VALUE, 0), 280);
  fresh.api.get(fresh.handle, VM_FORM_FIELD_TYPE, 0, nullptr, nullptr);
  EXPECT_EQ(fresh.api.last_error_code(fresh.handle), 432);
  EXPECT_EQ(fresh.error(), "Invalid FieldIndex, (out of bounds).");
}

// A signature covers the revision that it signs; filling the form appends one more.
TEST_F(Form, KeepsTheSignatureOfADocumentItFills) {
  Pki pki;
  pki.Issue("signer");
  Signer signer(pki, "signer");
  // Signs the finished form, so the signature covers the bytes of form.pdf as they are. Saving
  // after a fill must leave those bytes where they are and add its changes behind them.
  dir_.Write("signed.pdf", signer.Sign(dir_.Read("form.pdf")));
  Open("signed.pdf");
  SetText(VM_FORM_FIELD_VALUE, "name", "Filled");
  SetText(VM_FORM_FIELD_VALUE, "agree", "true");
  Save("signed-filled.pdf");
  // One entry, and true: there is still just the one signature and it still holds. The question
  // after it makes sure that this is not because the changes were lost.
  EXPECT_EQ(AskPdfsig(dir_, "signed-filled.pdf"), std::vector<bool>{true});
  EXPECT_EQ(Ask("signed-filled.pdf", "print(str(fields['name'].V), fields['agree'].AS)"),
            "Filled /On\n");
}

// Builds a form from nothing. The order matters: font, page and position are a state of the
// component that each added field uses, and each added field moves the position to the right for
// the next one.
TEST_F(Form, AddsFieldsOfEveryKind) {
  ASSERT_DONE(form_, VM_FORM_DO_CREATE_NEW);
  // A standard font, which plain PDF need not embed.
  ASSERT_DONE(form_, VM_FORM_DO_SET_FONT, {"Helvetica", "10", "", "#000000"});
  ASSERT_DONE(form_, VM_FORM_DO_SET_PAGE, {0});
  ASSERT_DONE(form_, VM_FORM_DO_SET_POSITION, {"10", "700"});
  // Reads the state back before it is used, so that a failure here is not taken for one in the
  // placing of fields.
  EXPECT_EQ(form_.Text(VM_FORM_FONT_NAME), "Helvetica");
  EXPECT_EQ(form_.Text(VM_FORM_FONT_SIZE), "10");
  EXPECT_EQ(form_.Text(VM_FORM_FONT_COLOR), "#000000");
  EXPECT_EQ(form_.Int(VM_FORM_POSITION_PAGE_INDEX), 0);
  EXPECT_EQ(form_.Text(VM_FORM_POSITION_X), "10");
  EXPECT_EQ(form_.Text(VM_FORM_POSITION_Y), "700");
  // Adds a field and returns its index, which the component hands over in result. A failure is
  // reported with the component's own message, and the test goes on.
  const auto add = [&](int method, const std::vector<Component::Argument>& arguments) {
    EXPECT_EQ(form_.Do(method, arguments), 0) << form_.error();
    return VELLUMARK_AS_INT(form_.result);
  };
  // The new fields get the indices 0, 1 and 2. The last argument makes a text box a password
  // field, here for t2, which must then have 8192 in its Ff.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(add(VM_FORM_DO_ADD_TEXT_BOX, {"t" + std::to_string(i), "v", i == 2}), i);
  // The default padding is 5.
  EXPECT_EQ(form_.Text(VM_FORM_FIELD_OFFSET_X, 1), "115");
  // Starting at 10, each field moves the position by 105 points, the padding and a width of 100:
  // 10, 115, 220.
  EXPECT_EQ(form_.Text(VM_FORM_FIELD_OFFSET_X, 2), "220");
  // Starts a new row below; the position is the one thing that changes, and the font stays as set.
  ASSERT_DONE(form_, VM_FORM_DO_SET_POSITION, {"10", "650"});
  add(VM_FORM_DO_ADD_CHECK_BOX, {"c1", 1});
  add(VM_FORM_DO_ADD_CHECK_BOX, {"c2", 0});
  add(VM_FORM_DO_ADD_COMBO_BOX, {"combo", "a|Apple\r\nPear", "Pear"});
  add(VM_FORM_DO_ADD_LIST_BOX, {"list", "S\r\nM\r\nL", "M"});
  ASSERT_DONE(form_, VM_FORM_DO_SET_POSITION, {"10", "550"});
  add(VM_FORM_DO_ADD_BUTTON, {"go", "Send"});
  // The first button with a new group name creates the group as well, so this one call adds two
  // fields.
  add(VM_FORM_DO_ADD_RADIO_BUTTON, {"size", "small", 0});
  // The group is found without regard to case, so "SIZE" joins the group made above instead of
  // starting a second one, and the full name keeps the spelling of the first call. The last
  // argument chooses this button, which sets V and DV of the group.
  const int large = add(VM_FORM_DO_ADD_RADIO_BUTTON, {"SIZE", "large", 1});
  EXPECT_EQ(form_.Text(VM_FORM_FIELD_FULL_NAME, large), "size.large");
  // A caption is drawn into the page and makes no field, so it does not show up in the count.
  ASSERT_DONE(form_, VM_FORM_DO_ADD_CAPTION, {"Please sign here"});
  // Ten fields and the group.
  EXPECT_EQ(form_.Int(VM_FORM_FIELD_COUNT), 11);
  Save("added.pdf");

  // Besides kinds and values, this checks that the two check boxes refer to the same object for
  // their on state, so the drawing is stored once for the document. The page has ten annotations:
  // the group is a field without a widget.
  EXPECT_EQ(Ask("added.pdf", R"(
def kind(f):
    return str(f.get('/FT', '-')) + ':' + str(int(f.get('/Ff', 0)))
print(' '.join(k + '=' + kind(f) for k, f in sorted(fields.items())))
print(str(fields['t0'].V), fields['t2'].Ff, fields['c1'].V, fields['c1'].AS, fields['c2'].AS)
print(fields['c1'].AP.N.Yes.objgen == fields['c2'].AP.N.Yes.objgen)
print(str(fields['combo'].V), [list(map(str, o)) if isinstance(o, pikepdf.Array) else str(o) for o in fields['combo'].Opt])
g = fields['size']
print(g.V, g.DV, [(sorted(k.AP.N.keys()), str(k.AS)) for k in g.Kids])
print(len(pdf.pages[0].Annots), str(fields['go'].MK.CA))
)"),
            "c1=/Btn:0 c2=/Btn:0 combo=/Ch:131072 go=/Btn:65536 list=/Ch:0 size=/Btn:49152 "
            "t0=/Tx:0 t1=/Tx:0 t2=/Tx:8192\n"
            "v 8192 /Yes /Yes /Off\n"
            "True\n"
            "Pear [['Apple', 'a'], 'Pear']\n"
            "/large /large [(['/Off', '/small'], '/Off'), (['/Off', '/large'], '/large')]\n"
            "10 Send\n");
  // The image is not compared; Render fails the test if MuPDF has anything to say about the new
  // file.
  Render(dir_, "added.pdf", "added.pgm");
  std::string text = dir_.Run("pdftotext added.pdf -");
  std::ranges::replace(text, '\n', ' ');
  EXPECT_NE(text.find("Please sign here"), std::string::npos) << text;
}

TEST_F(Form, AddsImagesAndDrawings) {
  // Without a document there is no page to draw on, and the call is refused with a message instead
  // of creating one.
  EXPECT_EQ(form_.Do(VM_FORM_DO_ADD_DRAWING, {"", "0 g", "1", "1"}), 1203);
  EXPECT_EQ(form_.error(), "Page index is out of bounds.");
  ASSERT_DONE(form_, VM_FORM_DO_CREATE_NEW);
  ASSERT_DONE(form_, VM_FORM_DO_SET_POSITION, {"100", "500"});
  std::string samples;
  // Sixteen bytes from 0 to 240 in steps of 16, one grey level for each pixel of a 4 by 4 image.
  for (int i = 0; i < 16; ++i) samples += static_cast<char>(i * 16);
  // The two texts at the end are the scales across and down. The first gives 4 * 10 = 40 points;
  // the second is not a number and counts as 1, which gives 4 points. The image hangs from the
  // position, so its lower edge is at 500 - 4 = 496.
  ASSERT_DONE(form_, VM_FORM_DO_ADD_BITMAP, {"Custom Gray", samples, 4, 4, "10", "x"});
  // An empty scale counts as 1 too. Unlike the image, the drawing starts at the position and grows
  // upwards from it, hence 100 500 in its matrix.
  ASSERT_DONE(form_, VM_FORM_DO_ADD_DRAWING, {"", "0 0 1 rg 0 0 20 20 re f", "2", ""});
  Save("drawn.pdf");
  // A scale that is no number is 1: the image is 40 by 4, below the position.
  const std::string images = dir_.Run("pdfimages -list drawn.pdf");
  // One row of the listing of pdfimages: width, height, colour space, components and bits. The
  // spacing is part of the text searched for, so it depends on how pdfimages sets out its columns.
  EXPECT_NE(images.find("image       4     4  gray    1   8"), std::string::npos) << images;
  const std::string content = dir_.Python(
      "import pikepdf\npdf = pikepdf.open('drawn.pdf')\n"
      "print(pdf.pages[0].Contents.read_bytes().decode())");
  EXPECT_NE(content.find("40 0 0 4 100 496 cm"), std::string::npos) << content;
  EXPECT_NE(content.find("2 0 0 1 100 500 cm"), std::string::npos) << content;
  Render(dir_, "drawn.pdf", "drawn.pgm");
}

// PDF/A wants every font embedded, also that of the check mark.
TEST_F(Form, EmbedsTheFontsOfNewFieldsUnderPdfa) {
  // A component with its default settings, under which PDF/A is enforced; no font is chosen, so
  // the default has to be dealt with as well.
  Component pdfa(kPdfForm);
  pdfa.Set(VM_FORM_OUTPUT_FILE, dir_.Path("pdfa.pdf"));
  ASSERT_DONE(pdfa, VM_FORM_DO_CREATE_NEW);
  ASSERT_DONE(pdfa, VM_FORM_DO_SET_POSITION, {"10", "700"});
  ASSERT_DONE(pdfa, VM_FORM_DO_ADD_TEXT_BOX, {"name", "\xC3\x89mile", 0});
  ASSERT_DONE(pdfa, VM_FORM_DO_ADD_CHECK_BOX, {"ok", 1});
  // In Arial, which is not installed here: the fallback font is embedded in its place.
  ASSERT_DONE(pdfa, VM_FORM_DO_ADD_CAPTION, {"Please sign here"});
  // Close writes the output file, so the programs below can look at it from here on.
  ASSERT_DONE(pdfa, VM_FORM_DO_CLOSE);
  EXPECT_EQ(pdfa.error(), "");
  EXPECT_EQ(dir_.Try("qpdf --check pdfa.pdf").exit_code, 0);
  const std::string fonts = dir_.Run("pdffonts pdfa.pdf");
  // The listing has yes or no for each font in its columns on embedding, subset and Unicode map; a
  // single no in any of them fails the check.
  EXPECT_EQ(fonts.find(" no "), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("CID TrueType"), std::string::npos) << fonts;
  // The same component is used for a second document. Reset comes first, so that nothing set for
  // the first one takes part in the second.
  ASSERT_DONE(pdfa, VM_FORM_DO_RESET);
  pdfa.Set(VM_FORM_INPUT_FILE, dir_.Path("pdfa.pdf"));
  pdfa.Set(VM_FORM_OUTPUT_FILE, dir_.Path("pdfa-flat.pdf"));
  ASSERT_DONE(pdfa, VM_FORM_DO_OPEN);
  ASSERT_DONE(pdfa, VM_FORM_DO_FLATTEN);
  ASSERT_DONE(pdfa, VM_FORM_DO_CLOSE);
  std::string text = dir_.Run("pdftotext pdfa-flat.pdf -");
  EXPECT_NE(text.find("\xC3\x89mile"), std::string::npos) << text;
  EXPECT_NE(text.find("Please sign here"), std::string::npos) << text;
  // The check mark comes out as a capital V in the extracted text. Neither the value nor the
  // caption contains one, so it can have come from nothing else.
  EXPECT_NE(text.find("V"), std::string::npos) << "the check mark";
  Render(dir_, "pdfa-flat.pdf", "pdfa.pgm");
}

// A group that is its own only widget gives its widget entries to a kid before it gets another.
TEST_F(Form, SplitsARadioGroupThatIsItsOwnWidget) {
  // Here the field and its widget are one dictionary, which holds both the group's entries, such
  // as V, and those of the button, such as Rect and AP.
  dir_.Python(R"(
import pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.open('sample.pdf')
page = pdf.pages[0]
on = pdf.make_stream(b'0 g 2 2 6 6 re f')
off = pdf.make_stream(b'1 g 2 2 6 6 re f')
group = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Btn,
    Ff=32768, T=String('solo'), V=Name.a, AS=Name.a, Rect=Array([20, 20, 40, 40]), P=page.obj,
    AP=Dictionary(N=Dictionary(a=on, Off=off))))
page.Annots = Array([group])
pdf.Root.AcroForm = Dictionary(Fields=Array([group]))
pdf.save('merged.pdf')
)");
  Open("merged.pdf");
  // The single dictionary counts twice, as the group and as its button.
  ASSERT_EQ(form_.Int(VM_FORM_FIELD_COUNT), 2);
  ASSERT_DONE(form_, VM_FORM_DO_SET_POSITION, {"60", "20"});
  ASSERT_DONE(form_, VM_FORM_DO_ADD_RADIO_BUTTON, {"solo", "b", 0});
  Save("split.pdf");
  // After the split the group has no Rect and no AP, and there is one kid for each button, the old
  // one still chosen. The last line makes sure that the page refers to the kids and no longer to
  // the group, in the same order.
  EXPECT_EQ(Ask("split.pdf", R"(
g = fields['solo']
print('/Rect' in g, '/AP' in g, [sorted(k.AP.N.keys()) for k in g.Kids], [str(k.AS) for k in g.Kids])
print([a.objgen == k.objgen for a, k in zip(pdf.pages[0].Annots, g.Kids)])
)"),
            "False False [['/Off', '/a'], ['/Off', '/b']] ['/a', '/Off']\n[True, True]\n");
}

// The templates of one document are not those of the next.
TEST_F(Form, MakesTheTemplatesAnewForEachDocument) {
  // The same component makes both documents, with the same names in them. A reference kept from
  // the first would not lead to the right object in the second, so the script checks that each on
  // state really is a stream.
  for (const char* file : {"one.pdf", "two.pdf"}) {
    ASSERT_DONE(form_, VM_FORM_DO_CREATE_NEW);
    ASSERT_DONE(form_, VM_FORM_DO_ADD_CHECK_BOX, {"box", 1});
    ASSERT_DONE(form_, VM_FORM_DO_ADD_RADIO_BUTTON, {"group", "a", 1});
    Save(file);
    EXPECT_EQ(Ask(file,
                  "print(isinstance(fields['box'].AP.N.Yes, pikepdf.Stream),"
                  " isinstance(fields['group'].Kids[0].AP.N.a, pikepdf.Stream))"),
              "True True\n");
  }
}

// Loading stops at the number; the field before it stays listed and can be read.
TEST_F(Form, RefusesAFieldListOfNoReferences) {
  dir_.Python(R"(
import pikepdf
from pikepdf import Dictionary, Name, String
pdf = pikepdf.open('sample.pdf')
def field(name):
    return pdf.make_indirect(Dictionary(FT=Name.Tx, T=String(name), V=String(name.upper())))
pdf.Root.AcroForm = Dictionary(Fields=pikepdf.Array([field('first'), 7, field('last')]))
pdf.save('numbers.pdf')
)");
  // Opened by hand, because here the call has to fail.
  form_.Set(VM_FORM_INPUT_FILE, dir_.Path("numbers.pdf"));
  EXPECT_EQ(form_.Do(VM_FORM_DO_OPEN), 1202);
  EXPECT_EQ(form_.error(), "Invalid field type.");
  // The list has three entries: a field, the number 7 and another field. The count of 1 shows that
  // loading ended at the number and did not go on to the last.
  ASSERT_EQ(form_.Int(VM_FORM_FIELD_COUNT), 1);
  EXPECT_EQ(form_.Text(VM_FORM_FIELD_NAME, 0), "first");
  EXPECT_EQ(form_.Text(VM_FORM_FIELD_VALUE, 0), "FIRST");
  // After a failed open the component can be closed like any other and then opens a good document,
  // with nothing of the first list left over.
  ASSERT_DONE(form_, VM_FORM_DO_CLOSE);
  EXPECT_EQ(form_.Int(VM_FORM_FIELD_COUNT), 0);
  Open("form.pdf");
  EXPECT_EQ(form_.Int(VM_FORM_FIELD_COUNT), 8);
}

// Kids that lead back to a field, and trees deeper than any form, end as if nothing were there.
TEST_F(Form, LoadsABrokenFieldTree) {
  // Two shapes in one form: top and kid, each among the other's Kids, and a chain of 2001 fields,
  // each the single kid of the next.
  dir_.Python(R"(
import pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.open('sample.pdf')
top = pdf.make_indirect(Dictionary(T=String('top'), FT=Name.Tx, Kids=Array([])))
kid = pdf.make_indirect(Dictionary(T=String('kid'), Parent=top, Kids=Array([top])))
top.Kids.append(kid)
deep = chain = pdf.make_indirect(Dictionary(T=String('d'), FT=Name.Tx))
for i in range(2000):
    chain = pdf.make_indirect(Dictionary(T=String('d'), Kids=Array([chain])))
pdf.Root.AcroForm = Dictionary(Fields=Array([top, chain]))
pdf.save('broken.pdf')
)");
  Open("broken.pdf");
  EXPECT_EQ(Text(VM_FORM_FIELD_FULL_NAME, "kid"), "top.kid");
  // All the fields together would be 2003. A count below 100 shows that the way down has a limit,
  // and that the test came back at all shows that the circle was noticed.
  EXPECT_LT(form_.Int(VM_FORM_FIELD_COUNT), 100);
}

/// Field trees in the shapes that real forms take: widgets as kids of their field, a parent
/// whose kids have names but inherit their type, a kid shared by two paths, a kid that leads back
/// to a field of the form, and a kid that is no reference.
constexpr char kMakeFieldTrees[] = R"(
import pikepdf, sys
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0]
def widget(y, **entries):
    return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, P=page.obj,
                                        Rect=Array([20, y, 220, y + 20]), **entries))
copies = pdf.make_indirect(Dictionary(FT=Name.Tx, T=String('copies'), V=String('Twice'),
                                      Kids=Array([])))
for y in (20, 50):
    copies.Kids.append(widget(y, Parent=copies))
person = pdf.make_indirect(Dictionary(FT=Name.Tx, T=String('person'), Kids=Array([])))
for y, name in ((80, 'first'), (110, 'last')):
    person.Kids.append(widget(y, Parent=person, T=String(name), V=String(name.upper())))
on, off = pdf.make_stream(b'0 g 2 2 6 6 re f'), pdf.make_stream(b'1 g 2 2 6 6 re f')
agree = pdf.make_indirect(Dictionary(FT=Name.Btn, T=String('agree'), V=Name.On, Kids=Array([])))
for y in (140, 170):
    agree.Kids.append(widget(y, Parent=agree, AS=Name.On, AP=Dictionary(N=Dictionary(On=on, Off=off))))
leaf = widget(200, FT=Name.Tx, T=String('leaf'), V=String('Shared'))
shared = pdf.make_indirect(Dictionary(T=String('shared'), Kids=Array([leaf, leaf])))
leaf.Parent = shared
loop = widget(230, FT=Name.Tx, T=String('loop'), V=String('Looped'))
back = pdf.make_indirect(Dictionary(FT=Name.Tx, T=String('back'), Kids=Array([loop])))
broken = pdf.make_indirect(Dictionary(FT=Name.Tx, T=String('broken'),
                                      Kids=Array([Dictionary(T=String('direct'))])))
page.Annots = Array(list(copies.Kids) + list(person.Kids) + list(agree.Kids) + [leaf, loop])
pdf.Root.AcroForm = Dictionary(Fields=Array([copies, person, agree, shared, loop, back, broken]))
pdf.save(sys.argv[2])
)";

// ISO 32000-1, 12.7.3.1: kids without a name are their field's widgets, and a field is terminal
// when no field lies below it. qpdf lists a form's terminal fields, one entry a widget.
TEST_F(Form, ListsTheFieldsOfEachTreeAsQpdfDoes) {
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeFieldTrees) + " sample.pdf trees.pdf");
  Open("trees.pdf");
  // A set, because qpdf gives an entry for each widget and the component one for each field:
  // copies has two widgets, so qpdf names it twice. Both sides are reduced to sorted entries
  // without duplicates before they are compared.
  std::set<std::string> ours;
  std::string terminal;
  for (int i = 0; i < form_.Int(VM_FORM_FIELD_COUNT); ++i) {
    const std::string name = form_.Text(VM_FORM_FIELD_FULL_NAME, i);
    terminal += name + " " + std::to_string(form_.Int(VM_FORM_FIELD_TERMINAL, i)) + "\n";
    // Fields without a widget on a page are left out, since qpdf starts from widgets. This
    // concerns back and broken, which are terminal but have nothing to show.
    if (form_.Int(VM_FORM_FIELD_TERMINAL, i) && form_.Int(VM_FORM_FIELD_PAGE_INDEX, i) >= 0)
      ours.insert(name + " " + form_.Text(VM_FORM_FIELD_VALUE, i));
  }
  std::string listed;
  for (const std::string& entry : ours) listed += entry + "\n";
  // The values have to be brought into one form first: qpdf puts u: before text, which is cut off,
  // and gives the state name /On for a check box where the component says true.
  EXPECT_EQ(listed, dir_.Run("qpdf --json --json-key=acroform trees.pdf 2>/dev/null | "
                             "/usr/bin/python3 -c \"import json, sys\n"
                             "fields = json.load(sys.stdin)['acroform']['fields']\n"
                             "for f in sorted({(f['fullname'], f['value']) for f in fields}):\n"
                             "    v = f[1]\n"
                             "    print(f[0], v[2:] if v.startswith('u:') else "
                             "'true' if v == '/On' else v)\""));
  // Loaded after the form's own `loop`, `back` has no field left below it.
  EXPECT_EQ(terminal,
            "copies 1\nperson 0\nperson.first 1\nperson.last 1\nagree 1\nshared 0\n"
            "shared.leaf 1\nloop 1\nback 1\nbroken 1\n");
  // The dictionary of copies has neither a page nor a rectangle. Both come from its first widget,
  // the one at y = 20, and not from the second at 50.
  EXPECT_EQ(form_.Int(VM_FORM_FIELD_PAGE_INDEX, Find("copies")), 0);
  EXPECT_EQ(Text(VM_FORM_FIELD_OFFSET_Y, "copies"), "20");
  // person has named fields below it and cannot be removed as a whole; a caller has to remove
  // person.first and person.last.
  EXPECT_EQ(form_.Do(VM_FORM_DO_REMOVE_FIELD, {Find("person")}), 1207);
  EXPECT_EQ(form_.error(), "Cannot remove non-terminal field.");
}

// Each shape flattens, and every value stays on the page.
// ISO 32000-2 12.7.4: a kid with a name of its own is a field, and its parent is not terminal.
TEST_F(Form, ListsKidsWithNamesOfTheirOwnAsFields) {
  dir_.Python(R"(
import pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.open('sample.pdf')
page = pdf.pages[0]
def look(on):
    s = pikepdf.Stream(pdf, b'0 g 2 2 8 8 re f' if on else b'1 g 2 2 8 8 re f')
    s.Type, s.Subtype, s.BBox = Name.XObject, Name.Form, Array([0, 0, 12, 12])
    return pdf.make_indirect(s)
def kid(parent, name, state, x):
    return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Parent=parent,
        T=String(name), Rect=Array([x, 20, x + 12, 32]), P=page.obj, F=4, AS=Name('/' + state),
        AP=Dictionary(N=Dictionary({'/' + state: look(True), '/Off': look(False)}))))
r1 = pdf.make_indirect(Dictionary(FT=Name.Btn, Ff=49152, T=String('r1'), V=Name.A))
g1 = pdf.make_indirect(Dictionary(FT=Name.Btn, T=String('Group1'), V=Name.Yes))
r1.Kids, g1.Kids = Array([kid(r1, 'choice1', 'A', 20)]), Array([kid(g1, 'Group1', 'Yes', 40)])
page.Annots = Array([r1.Kids[0], g1.Kids[0]])
pdf.Root.AcroForm = Dictionary(Fields=Array([r1, g1]))
pdf.save('named.pdf')
)");
  Open("named.pdf");
  std::string ours;
  // From full name to index, so that the checks below do not depend on the order in which the
  // fields are listed.
  std::map<std::string, int> index;
  for (int i = 0; i < form_.Int(VM_FORM_FIELD_COUNT); ++i) {
    index[form_.Text(VM_FORM_FIELD_FULL_NAME, i)] = i;
    // Radio buttons are left out because the component lists each of them as an entry under its
    // group, while qpdf knows just the field. What remains is the terminal fields in their order.
    if (form_.Int(VM_FORM_FIELD_TERMINAL, i) && form_.Int(VM_FORM_FIELD_TYPE, i) != ftRadioButton)
      ours += form_.Text(VM_FORM_FIELD_FULL_NAME, i) + "\n";
  }
  EXPECT_EQ(ours, dir_.Run("qpdf --json --json-key=acroform named.pdf 2>/dev/null | "
                           "/usr/bin/python3 -c \"import json, sys\n"
                           "for f in json.load(sys.stdin)['acroform']['fields']:\n"
                           "    print(f['fullname'])\""));
  // Reading a std::map with [] would add an unknown name with index 0, and the checks would then
  // speak of the first field. So the presence of both names is settled first.
  ASSERT_EQ(index.count("r1.choice1") + index.count("Group1.Group1"), 2u);
  EXPECT_EQ(form_.Int(VM_FORM_FIELD_TERMINAL, index["r1"]), 0);
  // The kid has a name, so it is a field itself and not a button of r1. It inherits FT, Ff and V
  // from its parent, which makes it a radio group with the value A. Group1.Group1 inherits in the
  // same way, but without the radio flag, and is therefore a check box.
  EXPECT_EQ(form_.Int(VM_FORM_FIELD_TYPE, index["r1.choice1"]), ftRadioGroup);
  EXPECT_EQ(form_.Text(VM_FORM_FIELD_VALUE, index["r1.choice1"]), "A");
  EXPECT_EQ(form_.Int(VM_FORM_FIELD_TYPE, index["Group1.Group1"]), ftCheckBox);
  EXPECT_EQ(form_.Text(VM_FORM_FIELD_VALUE, index["Group1.Group1"]), "true");
  EXPECT_EQ(form_.Do(VM_FORM_DO_REMOVE_FIELD, {index["r1"]}), 1207);
}

TEST_F(Form, FlattensEveryTree) {
  dir_.Run("/usr/bin/python3 -c " + Quote(kMakeFieldTrees) + " sample.pdf trees.pdf");
  Open("trees.pdf");
  // Found by its own name, although its full name is person.first. Its old value FIRST is
  // replaced, while LAST stays, so both set and stored values have to show.
  SetText(VM_FORM_FIELD_VALUE, "first", "Ada");
  ASSERT_DONE(form_, VM_FORM_DO_FLATTEN);
  EXPECT_EQ(form_.Int(VM_FORM_FIELD_COUNT), 0);
  Save("trees-flat.pdf");
  const std::string text = dir_.Run("pdftotext trees-flat.pdf -");
  // One value for each tree that has text to show, including the leaf that is listed twice among
  // its parent's Kids and the field that is also a kid of another.
  for (const char* value : {"Twice", "Ada", "LAST", "Shared", "Looped"})
    EXPECT_NE(text.find(value), std::string::npos) << value << " in " << text;
  size_t twice = 0;
  // Both widgets of copies must show the value, and neither of them more than once.
  for (size_t at = 0; (at = text.find("Twice", at)) != std::string::npos; ++at) ++twice;
  EXPECT_EQ(twice, 2u) << text;
  // The form itself may stay in the document, but with an empty list of fields, and the page may
  // not keep an annotation.
  EXPECT_EQ(
      dir_.Python("import pikepdf\npdf = pikepdf.open('trees-flat.pdf')\n"
                  "print(len(pdf.Root.AcroForm.Fields), len(pdf.pages[0].get('/Annots', [])))"),
      "0 0\n");
}

// A widget that only its page lists comes with its field, the top of its Parent chain, as qpdf
// reads it.
TEST_F(Form, AdoptsAWidgetWithTheFieldItBelongsTo) {
  // The form's own list names just tone, and the Kids of tone leave out the dark button. The group
  // size and that button can be reached only from the page's annotations, by following Parent.
  dir_.Python(R"(
import pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.open('sample.pdf')
page = pdf.pages[0]
on, off = pdf.make_stream(b'0 g 2 2 6 6 re f'), pdf.make_stream(b'1 g 2 2 6 6 re f')
group = pdf.make_indirect(Dictionary(FT=Name.Btn, Ff=49152, T=String('size'), V=Name('/large'),
                                     Kids=Array([])))
for x, state in ((20, 'small'), (60, 'large')):
    group.Kids.append(pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Parent=group,
        Rect=Array([x, 20, x + 20, 40]), P=page.obj, AS=Name('/' + state) if state == 'large' else Name.Off,
        AP=Dictionary(N=Dictionary({'/' + state: on, '/Off': off})))))
# A group of the form whose Kids leave out one of its buttons.
tone = pdf.make_indirect(Dictionary(FT=Name.Btn, Ff=49152, T=String('tone'), V=Name('/dark'),
                                    Kids=Array([])))
for x, state in ((120, 'light'), (160, 'dark')):
    tone.Kids.append(pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, Parent=tone,
        Rect=Array([x, 20, x + 20, 40]), P=page.obj, AS=Name('/' + state) if state == 'dark' else Name.Off,
        AP=Dictionary(N=Dictionary({'/' + state: on, '/Off': off})))))
page.Annots = Array(list(group.Kids) + list(tone.Kids))
del tone.Kids[1]
pdf.Root.AcroForm = Dictionary(Fields=Array([tone]))
pdf.save('orphan.pdf')
)");
  Open("orphan.pdf");
  std::string ours;
  // Lists the buttons alone, in the order of their indices, since the order in which they were
  // taken in is part of what is tested.
  for (int i = 0; i < form_.Int(VM_FORM_FIELD_COUNT); ++i) {
    if (form_.Int(VM_FORM_FIELD_TYPE, i) == ftRadioButton)
      ours +=
          form_.Text(VM_FORM_FIELD_FULL_NAME, i) + " " + form_.Text(VM_FORM_FIELD_VALUE, i) + "\n";
  }
  // In the order of the page's Annots after the form's own; qpdf names each widget by its field
  // and gives the field's value.
  EXPECT_EQ(ours, "tone.light false\nsize.small false\nsize.large true\ntone.dark true\n");
  EXPECT_EQ(dir_.Run("qpdf --json --json-key=acroform orphan.pdf 2>/dev/null | /usr/bin/python3 -c "
                     "\"import json, sys\n"
                     "for f in json.load(sys.stdin)['acroform']['fields']: print(f['fullname'], "
                     "f['value'])\""),
            "size /large\nsize /large\ntone /dark\ntone /dark\n");
  // The groups come with the adopted widgets and have their values, although size was in no list
  // of the form and tone had lost the chosen button from its Kids.
  EXPECT_EQ(Text(VM_FORM_FIELD_VALUE, "size"), "large");
  EXPECT_EQ(Text(VM_FORM_FIELD_VALUE, "tone"), "dark");
}

// A subset has codes for the characters it shows and no others: a new value gets a new
// appearance rather than codes the font lacks.
TEST_F(Form, ShowsAValueThatTheFontOfItsAppearanceCannot) {
  dir_.Python(R"(
import pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.open('sample.pdf')
page = pdf.pages[0]
data = open('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 'rb').read()
# Glyphs 36 and 37 are A and B; the map names no other character, as a subset's would.
to_unicode = pdf.make_stream(b'/CIDInit /ProcSet findresource begin 12 dict begin begincmap '
    b'1 begincodespacerange <0000> <FFFF> endcodespacerange '
    b'2 beginbfchar <0024> <0041> <0025> <0042> endbfchar endcmap '
    b'CMapName currentdict /CMap defineresource pop end end')
cid = Dictionary(Type=Name.Font, Subtype=Name.CIDFontType2, BaseFont=Name('/ABCDEF+DejaVuSans'),
    CIDSystemInfo=Dictionary(Registry=String('Adobe'), Ordering=String('Identity'), Supplement=0),
    CIDToGIDMap=Name.Identity, DW=600,
    FontDescriptor=Dictionary(Type=Name.FontDescriptor, FontName=Name('/ABCDEF+DejaVuSans'), Flags=4,
        FontBBox=Array([-1021, -463, 1793, 1232]), ItalicAngle=0, Ascent=928, Descent=-236,
        CapHeight=729, StemV=80, FontFile2=pdf.make_stream(data)))
font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type0,
    BaseFont=Name('/ABCDEF+DejaVuSans'), Encoding=Name('/Identity-H'),
    DescendantFonts=Array([pdf.make_indirect(cid)]), ToUnicode=to_unicode))
appearance = pdf.make_stream(b'/Tx BMC BT /F0 10 Tf 2 5 Td <00240025> Tj ET EMC')
appearance.Type, appearance.Subtype = Name.XObject, Name.Form
appearance.BBox = Array([0, 0, 200, 20])
appearance.Resources = Dictionary(Font=Dictionary(F0=font))
field = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx,
    T=String('code'), V=String('AB'), Rect=Array([20, 100, 220, 120]), P=page.obj, F=4,
    DA=String('/F0 10 Tf 0 g'), AP=Dictionary(N=appearance)))
page.Annots = Array([field])
pdf.Root.AcroForm = Dictionary(Fields=Array([field]), DR=Dictionary(Font=Dictionary(F0=font)))
pdf.save('subset.pdf')
)");
  Open("subset.pdf");
  // None of the letters Z, o and e is in the font's map, which has A and B. Writing the value with
  // the font of the old appearance would give codes that no reader could turn back into text.
  SetText(VM_FORM_FIELD_VALUE, "code", "Zoe");
  ASSERT_DONE(form_, VM_FORM_DO_FLATTEN);
  Save("subset-flat.pdf");
  // grep counts the lines with the word, so the answer is 1 if the new value can be read from the
  // page as text.
  EXPECT_EQ(dir_.Run("pdftotext subset-flat.pdf - | grep -c Zoe"), "1\n");
}

/// The rectangles of every widget on each of the first pages of a file, by page number from 1: a
/// page's annotations and the widgets of the form's fields that name it, in points from the
/// lower-left corner of the page as MuPDF draws it, turned by its Rotate.
constexpr char kWidgetAreas[] = R"(
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
pages = {p.objgen: i for i, p in enumerate(pdf.pages[:8])}
areas = {i: [] for i in pages.values()}
def items(value):
    return list(value) if isinstance(value, pikepdf.Array) else []
def add(index, widget):
    rect = widget.get('/Rect')
    if not isinstance(rect, pikepdf.Array) or len(rect) != 4:
        return
    try:
        areas[index].append([float(v) for v in rect])
    except (TypeError, ValueError):
        pass
for page, index in pages.items():
    for annot in items(pdf.pages[index].get('/Annots')):
        if isinstance(annot, pikepdf.Dictionary):
            add(index, annot)
form = pdf.Root.get('/AcroForm')
seen, todo = set(), items(form.get('/Fields')) if isinstance(form, pikepdf.Dictionary) else []
while todo and len(seen) < 100000:
    f = todo.pop()
    if not isinstance(f, pikepdf.Dictionary) or f.objgen in seen:
        continue
    seen.add(f.objgen)
    page = f.get('/P')
    if isinstance(page, pikepdf.Dictionary) and page.objgen in pages:
        add(pages[page.objgen], f)
    todo.extend(items(f.get('/Kids')))
for index, rects in areas.items():
    page = pdf.pages[index]
    box = [float(v) for v in page.cropbox]
    media = [float(v) for v in page.mediabox]
    left, bottom = max(min(box[0], box[2]), min(media[0], media[2])), max(min(box[1], box[3]), min(media[1], media[3]))
    right, top = min(max(box[0], box[2]), max(media[0], media[2])), min(max(box[1], box[3]), max(media[1], media[3]))
    w, h = right - left, top - bottom
    turn = int(page.obj.get('/Rotate', 0)) % 360
    shown = []
    for r in rects:
        corners = []
        for x, y in ((r[0], r[1]), (r[2], r[3])):
            x, y = x - left, y - bottom
            corners.append({0: (x, y), 90: (y, w - x), 180: (w - x, h - y), 270: (h - y, x)}[turn])
        shown.append('%g,%g,%g,%g' % (*corners[0], *corners[1]))
    print(index + 1, ' '.join(shown))
)";

/// What MuPDF reports of a file, but the note that it has no colour management.
std::string RenderErrors(const TempDir& dir, const std::string& file) {
  // The time limit ends the drawing of a file that would keep MuPDF busy without end, so one such
  // document cannot hold up the whole run. Unlike Render, this returns the messages instead of
  // failing on them, because these files may have had some to begin with. Just the first page is
  // drawn, and the image is thrown away.
  std::string errors = dir.Try("timeout 20 mutool draw -q -F pgm -o /dev/null " + file + " 1").err;
  const std::string note = "warning: ICC support is not available\n";
  for (size_t at; (at = errors.find(note)) != std::string::npos;) errors.erase(at, note.size());
  return errors;
}

// The forms of others: every named field filled, saved, and flattened.
TEST(FormCorpus, FillsAndFlattensTheFormsOfOthers) {
  REQUIRE_TEST_DATA();
  const TempDir dir;
  const std::vector<std::string> all = ListFiles(DataDir() + "/pdf/plain", ".pdf");
  size_t forms = 0, checked = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const std::string& path = all[i];
    // A quick look at the raw bytes. A form whose catalog is inside a compressed object stream
    // does not match and is passed over.
    if (ReadFile(path).find("/AcroForm") == std::string::npos) continue;
    ++forms;
    // Counted as a form but not tested: with a file that qpdf already objects to, the same check
    // after filling could not tell whose doing it was.
    if (dir.Try("qpdf --check " + Quote(path)).exit_code != 0) continue;
    SCOPED_TRACE(path.substr(path.rfind('/') + 1));
    Component form(kPdfForm);
    // Enforcing PDF/A is the default, and these documents do not claim to be PDF/A.
    form.Config("EnforcePDFA=false");
    form.Set(VM_FORM_INPUT_FILE, path);
    // A document that does not open is passed over too. The count at the end of the test keeps
    // such cases from emptying it unnoticed.
    if (form.Do(VM_FORM_DO_OPEN) != 0) continue;
    int text_fields = 0;
    for (int f = 0; f < form.Int(VM_FORM_FIELD_COUNT); ++f) {
      // A field without a name of its own is left as it is.
      if (form.Text(VM_FORM_FIELD_NAME, f).empty()) continue;
      const int type = form.Int(VM_FORM_FIELD_TYPE, f);
      if (type == ftTextBox) {
        form.Set(VM_FORM_FIELD_VALUE, "Vellumark", f);
        ++text_fields;
      } else if (type == ftCheckBox) {
        form.Set(VM_FORM_FIELD_VALUE, "true", f);
      }
    }
    // A document that nothing changed is not written again: its output is the input.
    dir.Run("rm -f filled.pdf flat.pdf && cp " + Quote(path) + " original.pdf");
    // Closes the document and makes sure that the output exists, by copying the input if nothing
    // was written. The test for the file is meaningful because both outputs of the round before
    // were deleted first.
    const auto close = [&](const std::string& input, const std::string& output) {
      ASSERT_DONE(form, VM_FORM_DO_CLOSE);
      if (dir.Try("test -e " + output).exit_code != 0) dir.Run("cp " + input + " " + output);
    };
    // The output is named after the form has been filled and before it is closed, which is when
    // the file is written.
    form.Set(VM_FORM_OUTPUT_FILE, dir.Path("filled.pdf"));
    form.Set(VM_FORM_OVERWRITE, 1);
    close("original.pdf", "filled.pdf");
    EXPECT_EQ(dir.Try("qpdf --check filled.pdf").exit_code, 0);
    // With no text field there is no value to look for. Otherwise the script walks the whole field
    // tree, visiting no object twice, and wants to find the text in at least one V.
    if (text_fields > 0) {
      EXPECT_EQ(dir.Python(R"(
import pikepdf
pdf = pikepdf.open('filled.pdf')
seen, found = set(), False
todo = list(pdf.Root.AcroForm.Fields)
while todo and len(seen) < 10000:
    f = todo.pop()
    if not isinstance(f, pikepdf.Dictionary) or f.objgen in seen:
        continue
    seen.add(f.objgen)
    found = found or f.get('/V') == 'Vellumark'
    todo.extend(f.get('/Kids', []))
print(found))"),
                "True\n");
    }

    // The same component goes on with its own output as input, so the file that is flattened is
    // one that it has written itself.
    form.Set(VM_FORM_INPUT_FILE, dir.Path("filled.pdf"));
    form.Set(VM_FORM_OUTPUT_FILE, dir.Path("flat.pdf"));
    ASSERT_DONE(form, VM_FORM_DO_OPEN);
    ASSERT_DONE(form, VM_FORM_DO_FLATTEN);
    close("filled.pdf", "flat.pdf");
    EXPECT_EQ(dir.Try("qpdf --check flat.pdf").exit_code, 0);
    // Flattening may leave a reader less to complain of, never more.
    const std::string before = RenderErrors(dir, Quote(path));
    std::istringstream after(RenderErrors(dir, "flat.pdf"));
    for (std::string line; std::getline(after, line);)
      EXPECT_NE(before.find(line), std::string::npos) << line;
    // Around its widgets every page looks as it did.
    std::istringstream areas(
        dir.Run("/usr/bin/python3 -c " + Quote(kWidgetAreas) + " original.pdf"));
    // One line for each of up to eight pages: the page number and then the rectangles of its
    // widgets, already moved and turned to the page as it is drawn.
    for (std::string line; std::getline(areas, line);) {
      std::istringstream words(line);
      int page = 0;
      words >> page;
      std::vector<PageArea> widgets;
      for (std::string box; words >> box;) {
        PageArea area;
        // A box that does not give four numbers is dropped, and the area it stood for is then
        // compared like the rest of the page.
        if (std::sscanf(box.c_str(), "%lf,%lf,%lf,%lf", &area.x1, &area.y1, &area.x2, &area.y2) ==
            4)
          widgets.push_back(area);
      }
      // Inside the widgets the pages must differ, as they were filled; outside them not a single
      // pixel may. The original is used for comparison, so this covers the filling and the
      // flattening together.
      EXPECT_EQ(ChangedPixelsOutside(DrawPage(dir, "original.pdf", page),
                                     DrawPage(dir, "flat.pdf", page), widgets),
                0)
          << "page " << page;
    }
    ++checked;
  }
  // So many documents can be passed over above that the loop might end without having tested one.
  // More than ten must have gone all the way through.
  EXPECT_GT(checked, 10u) << "of " << forms << " forms";
}

}  // namespace
}  // namespace vellumark::test
