#include "document/widget_appearance.h"

#include <utility>

#include "document/indirect_objects.h"
#include "pdf/object_helpers.h"

namespace vellumark {
namespace {

/// Turns the upright drawing clockwise. The reader moves the result into the widget's rectangle.
void SetRotationMatrix(PdfDictionary& form, int rotation) {
  constexpr int kCosines[] = {1, 0, -1, 0};
  const int turns = rotation % 90 == 0 ? rotation / 90 : 0;
  const int cosine = kCosines[turns];
  const int sine = kCosines[(turns + 3) % 4];
  PdfArray& matrix = form.AddArray("Matrix");
  for (const int number : {cosine, -sine, sine, cosine, 0, 0}) matrix.AppendInteger(number);
}

Status DrawFrame(double width, double height, ByteString& content) {
  content = "0.5 G 0.5 0.5 ";
  VM_TRY(content.AppendNumber(width - 1));
  content.AppendChar(' ');
  VM_TRY(content.AppendNumber(height - 1));
  content.Append(" re S");
  return Status::Ok();
}

}  // namespace

Status BuildSignatureAppearance(const SignatureDictionary& signature, PdfDictionary& widget,
                                const WidgetBox& box, PdfaSettings /*pdfa*/) {
  double width = box.width;
  double height = box.height;
  if (box.rotation % 180 == 90) std::swap(width, height);

  PdfDocument& document = *signature.document;
  PdfStream& stream = PdfStream::Create(document.file());
  PdfDictionary& form = PdfHelpers::CreateStreamDictionary(stream);
  form.SetName("Type", "XObject");
  form.SetName("Subtype", "Form");
  VM_TRY(form.SetRectangle("BBox", 0, 0, width, height));
  SetRotationMatrix(form, box.rotation);
  form.AddDictionary("Resources");

  ByteString content;
  VM_TRY(DrawFrame(width, height, content));
  VM_TRY(stream.SetData(std::move(content)));
  PdfHelpers::SetIndirectEntry(widget.AddDictionary("AP"), document, stream, "N");
  return Status::Ok();
}

}  // namespace vellumark
