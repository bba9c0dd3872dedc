// The ready-made appearances of new check boxes and radio buttons (ISO 32000-1, 12.7.4.2.3): a box
// and a circle drawn in grey, with a check mark or a dot for the on state.

#include "components/errors.h"
#include "components/form/form_engine.h"
#include "pdf/filters.h"
#include "pdf/objects/stream.h"

namespace vellumark {
namespace {

// Ties two places together: GetTemplate files the font under this name in Resources, and
// BoxContent selects it with Tf. If the two names differed, the mark would have no font.
constexpr std::string_view kCheckBoxFontName = "F_CheckBox";

/// A circle of radius r around the origin: four quarter arcs, counter-clockwise from (r, 0), whose
/// control points lie k from their end points.
ByteString Circle(std::string_view r, std::string_view k) {
  // The minus signs are plain text put before r and k, so both must come in as positive numbers.
  // With r "5.3659" and k "2.9636" the first arc reads "5.3659 2.9636 2.9636 5.3659 0 5.3659 c".
  return Concat(r, " 0 m ", r, " ", k, " ", k, " ", r, " 0 ", r, " c -", k, " ", r, " -", r, " ", k,
                " -", r, " 0 c -", r, " -", k, " -", k, " -", r, " 0 -", r, " c ", k, " -", r, " ",
                r, " -", k, " ", r, " 0 c");
}

ByteString RadioContent(bool on) {
  constexpr std::string_view kCentre = "q 1 0 0 1 5.3659 5.6098 cm ";
  // The same centre turned by 45 degrees, so that the half arcs, drawn above and below the x axis,
  // come out at the upper left and the lower right.
  constexpr std::string_view kTurned = "q 0.7071 0.7071 -0.7071 0.7071 5.3659 5.6098 cm ";
  ByteString content = Concat("1 g ", kCentre, Circle("5.3659", "2.9636"), " f Q\n");
  // The line is 1 wide, so a radius of 4.8659 puts its outer edge at 4.8659 + 0.5 = 5.3659, the
  // rim of the disc. The width is set before q and so holds for the grey arcs too.
  content.Append(Concat("1 w 0 G ", kCentre, Circle("4.8659", "2.6875"), " s Q\n"));
  content.Append(Concat("0.502 G ", kTurned,
                        "3.8659 0 m 3.8659 2.1351 2.1351 3.8659 0 3.8659 c -2.1351 3.8659 "
                        "-3.8659 2.1351 -3.8659 0 c S Q\n"));
  content.Append(Concat("0.7529 G ", kTurned,
                        "-3.8659 0 m -3.8659 -2.1351 -2.1351 -3.8659 0 -3.8659 c 2.1351 -3.8659 "
                        "3.8659 -2.1351 3.8659 0 c S Q\n"));
  if (on) content.Append(Concat("0 g ", kCentre, Circle("1.6829", "0.9295"), " f Q\n"));
  return content;
}

// The mark goes in unchanged before Tj, so it must be a complete string operand such as "(4)"; an
// empty one gives the off state.
ByteString BoxContent(std::string_view mark) {
  ByteString content =
      "1 g 0 0 10.6525 11.1679 re f 0.502 g 1 1 m 1 10.1679 l 9.6525 10.1679 l 8.6525 9.1679 l 2 "
      "9.1679 l 2 2 l f 0.7529 g 9.6525 10.1679 m 9.6525 1 l 1 1 l 2 2 l 8.6525 2 l 8.6525 "
      "9.1679 l f 0 G 1 w 0.5 0.5 9.6525 10.1679 re s";
  if (!mark.empty()) {
    // The clip is the area inside the bevel, up to 2 + 6.6525 = 8.6525 across, and the closing Q
    // lifts it again.
    content.Append(Concat(" q 2 2 6.6525 7.1679 re W n 0 g BT\n/", kCheckBoxFontName,
                          " 4 Tf\n3.6342 4.2299 Td\n3.852 TL\n", mark, " Tj\nET\n Q"));
  }
  return content;
}

}  // namespace

// The cached ids name objects of one document and mean nothing in another.
void PdfFormEngine::ForgetTemplates() { templates_ = {}; }

Status PdfFormEngine::GetCheckBoxFont(ObjectId& out) {
  if (templates_.check_font) {
    out = *templates_.check_font;
    return Status::Ok();
  }
  PdfDocument& doc = document();
  if (!settings().document.enforce_pdfa) {
    PdfDictionary& font = PdfDictionary::Create(doc.file());
    font.SetName("Type", "Font");
    font.SetName("Subtype", "Type1");
    font.SetName("BaseFont", "ZapfDingbats");
    out = doc.AddIndirectObject(font).id();
    templates_.check_mark = "(4)";
  } else {
    // PDF/A embeds every font: the mark is the letter V of a font that has one, encoded as the
    // subset numbers its glyphs.
    FormContext context = MakeContext();
    std::shared_ptr<const FontFile> file;
    VM_TRY(context.find_font("Arial", file));
    Type0Font font(file, this);
    ByteString mark;
    VM_TRY(font.EncodeTextHex("V", mark));
    VM_TRY(AddFontToDocument(doc, font, out));
    doc.file().RaiseVersion(130, "1.3");
    templates_.check_mark = mark;
  }
  // Set last, so that a failure above leaves the cache empty and the next call starts again; a
  // cached font implies a cached mark.
  templates_.check_font = out;
  return Status::Ok();
}

// Builds a stream at the first request and hands out its id from then on, so fields of one kind
// and state share one object.
Status PdfFormEngine::GetTemplate(Template which, ObjectId& out) {
  std::optional<ObjectId>& cached = templates_.streams[static_cast<int>(which)];
  if (cached) {
    out = *cached;
    return Status::Ok();
  }
  const bool radio = which == Template::kRadioOn || which == Template::kRadioOff;
  const bool on = which == Template::kRadioOn || which == Template::kCheckOn;
  PdfFile& file = document().file();
  PdfStream& stream = PdfStream::Create(file);
  if (settings().document.enforce_pdfa) stream.set_data_end_text("\n");
  PdfDictionary& dictionary = stream.dictionary();
  if (radio) {
    dictionary.AddArray("Filter").AppendName("FlateDecode");
  } else {
    dictionary.SetName("Filter", "FlateDecode");
  }
  PdfDictionary& resources = dictionary.AddDictionary("Resources");
  if (radio) {
    resources.AddArray("ProcSet").AppendName("PDF");
  } else {
    resources.SetName("ProcSet", "PDF");
  }
  ByteString content;
  if (radio) {
    content = RadioContent(on);
  } else if (on) {
    ObjectId font;
    // Must run before BoxContent, since it also fills templates_.check_mark.
    VM_TRY(GetCheckBoxFont(font));
    resources.AddDictionary("Font").SetReference(kCheckBoxFontName, font);
    content = BoxContent(templates_.check_mark);
  } else {
    content = BoxContent({});
  }
  VM_TRY(radio ? dictionary.SetRectangle("BBox", 0, 0, 10.73178, 11.21959)
               : dictionary.SetRectangle("BBox", 0, 0, 10.65247, 11.16791));
  dictionary.SetName("Subtype", "Form");
  ByteString compressed;
  VM_TRY(PdfHelpers::Deflate(content, compressed));
  VM_TRY(stream.SetData(std::move(compressed)));
  out = document().AddIndirectObject(stream).id();
  cached = out;
  return Status::Ok();
}

}  // namespace vellumark
