/*
 * Draws what a PDF reader shows for a signature field and stores it as the normal appearance
 * (AP/N) of its widget. The texts are gathered and drawn into a content string first; then the
 * sink creates the form XObject, which receives its box, matrix and fonts. The first failing step
 * ends the build.
 */
#include "document/widget_appearance.h"

#include <utility>

#include "appearance/signature_layout.h"
#include "core/date_time_text.h"
#include "document/document_sink.h"

namespace vellumark {
namespace {

constexpr std::string_view kRegularName = "F1";
constexpr std::string_view kBoldName = "F2";

/// Turns the upright drawing clockwise. The reader moves the result into the widget's rectangle.
void SetRotationMatrix(PdfDictionary& form, int rotation) {
  // The sine is the cosine of the angle 90 degrees earlier, found three places on, modulo four.
  // For 90 degrees, cosine 0 and sine 1 give [0 -1 1 0 0 0], which takes (x, y) to (y, -x).
  constexpr int kCosines[] = {1, 0, -1, 0};
  // Other angles stay upright; a multiple of 90 must lie from 0 to 270, as its quotient indexes
  // the table.
  const int turns = rotation % 90 == 0 ? rotation / 90 : 0;
  const int cosine = kCosines[turns];
  const int sine = kCosines[(turns + 3) % 4];
  PdfArray& matrix = form.AddArray("Matrix");
  for (const int number : {cosine, -sine, sine, cosine, 0, 0}) matrix.AppendInteger(number);
}

/// An empty field has none.
Status ComposeTexts(const SignatureDictionary& signature, SignatureTexts& texts) {
  if (signature.empty_field || !signature.handler) return Status::Ok();
  std::optional<SignerInfo> signer;
  VM_TRY(signature.handler->GetSignerInfo(signer));
  texts.name = signer && !signer->name.empty() ? signer->name : signature.signer_name;
  texts.caption = texts.name.empty() ? "Digitally signed" : "Digitally signed by";
  texts.date = Concat(
      DateTimeText::ComposeWithZone("yyyy-MM-dd HH:mm:ss", signature.signing_time.UtcFields()),
      " UTC");
  if (!signer) return Status::Ok();
  texts.details = StringList::Split(signer->details, "\r\n", {.skip_empty = true});
  texts.details.Append(signer->key_description);
  return Status::Ok();
}

Status AddFont(const NamedFont& font, ObjectSink& sink, PdfDictionary& fonts) {
  ObjectId id;
  VM_TRY(font.font.AddToDocument(sink, id));
  fonts.SetReference(font.resource_name, id);
  return Status::Ok();
}

}  // namespace

Status BuildSignatureAppearance(const SignatureDictionary& signature, PdfDictionary& widget,
                                const WidgetBox& box) {
  double width = box.width;
  double height = box.height;
  // At 90 or 270 degrees a box of 200 by 50 is drawn as 50 by 200, and the matrix turns it back.
  if (box.rotation % 180 == 90) std::swap(width, height);

  const SignatureAppearance& a = signature.appearance;
  SimpleFont plain(a.standard_font), heavy(BoldVariant(a.standard_font));
  Type0Font embedded(a.font_file, signature.owner());
  const NamedFont regular =
      a.font_file ? NamedFont{embedded, kRegularName} : NamedFont{plain, kRegularName};
  // A font file serves both weights under one resource name, so it is added to the document once.
  const NamedFont bold = a.font_file ? regular : NamedFont{heavy, kBoldName};

  SignatureTexts texts;
  ByteString content;
  VM_TRY(ComposeTexts(signature, texts));
  VM_TRY(DrawSignature(
      texts,
      {a.section_title_font_size, a.title_font_size, a.date_font_size, a.section_text_font_size},
      regular, bold, width, height, content));

  DocumentSink sink(*signature.document);
  PdfStream* stream = nullptr;
  VM_TRY(sink.CreateStream(content, stream));
  PdfDictionary& form = stream->dictionary();
  form.SetName("Type", "XObject");
  form.SetName("Subtype", "Form");
  VM_TRY(form.SetRectangle("BBox", 0, 0, width, height));
  SetRotationMatrix(form, box.rotation);
  PdfDictionary& resources = form.AddDictionary("Resources");
  // ComposeTexts sets a caption whenever it composes anything, so an empty one means that no text
  // needs a font.
  if (!texts.caption.empty()) {
    PdfDictionary& fonts = resources.AddDictionary("Font");
    VM_TRY(AddFont(regular, sink, fonts));
    if (!a.font_file) VM_TRY(AddFont(bold, sink, fonts));
  }
  return sink.AddEntry(widget.AddDictionary("AP"), "N", *stream);
}

}  // namespace vellumark
