#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "components/form/form_engine.h"
#include "components/form/widget_appearance.h"
#include "content/edit/text_style.h"
#include "content/helpers/document_helpers.h"
#include "content/model/content_parser.h"
#include "content/model/page_content.h"
#include "core/string_util.h"
#include "pdf/filters.h"
#include "pdf/numbers.h"
#include "pdf/objects/stream.h"

namespace vellumark {
namespace {

using Matrix = std::array<double, 6>;

std::optional<std::array<double, 4>> ReadNumbers4(const PdfArray* array) {
  if (!array || array->Count() != 4) return {};
  std::array<double, 4> numbers{};
  for (int i = 0; i < 4; ++i) {
    const PdfNumber* number = array->Find<PdfNumber>(i);
    if (!number) return {};
    numbers[i] = number->GetValue();
  }
  return numbers;
}

/// ISO 32000-1, 12.5.5: the appearance's BBox (or the box `fit` in its place), transformed by its
/// Matrix, is fitted onto the annotation's rectangle. The form XObject itself applies the Matrix
/// and clips to the BBox.
Matrix FitToRectangle(const PdfDictionary& appearance,
                      const std::optional<std::array<double, 4>>& fit, double x, double y, double w,
                      double h) {
  Matrix matrix = {1, 0, 0, 1, 0, 0};
  if (const PdfArray* array = appearance.Find<PdfArray>("Matrix"); array && array->Count() == 6) {
    for (int i = 0; i < 6; ++i) {
      const PdfNumber* number = array->Find<PdfNumber>(i);
      matrix[i] = number ? number->GetValue() : matrix[i];
    }
  }
  const auto box =
      fit ? *fit
          : ReadNumbers4(appearance.Find<PdfArray>("BBox")).value_or(std::array{0.0, 0.0, w, h});
  double low_x = 0, low_y = 0, high_x = 0, high_y = 0;
  for (int corner = 0; corner < 4; ++corner) {
    const double cx = corner & 1 ? box[2] : box[0];
    const double cy = corner & 2 ? box[3] : box[1];
    const double tx = matrix[0] * cx + matrix[2] * cy + matrix[4];
    const double ty = matrix[1] * cx + matrix[3] * cy + matrix[5];
    if (corner == 0 || tx < low_x) low_x = tx;
    if (corner == 0 || ty < low_y) low_y = ty;
    if (corner == 0 || tx > high_x) high_x = tx;
    if (corner == 0 || ty > high_y) high_y = ty;
  }
  const double sx = high_x > low_x ? w / (high_x - low_x) : 1;
  const double sy = high_y > low_y ? h / (high_y - low_y) : 1;
  return {sx, 0, 0, sy, x - low_x * sx, y - low_y * sy};
}

/// Whether the content holds a text object (ISO 32000-1, 9.4).
bool ShowsText(PdfStream& stream) {
  ByteString data;
  // Data past the budget is met again, and refused, when the appearance is drawn.
  if (!stream.GetDecodedData(data).ok()) return true;
  TextBlock block;
  if (!ContentParser::Parse(data, nullptr, &block, nullptr, nullptr).ok()) return true;
  PointerList<TextObject> texts;
  block.CollectTextObjects(texts);
  return !texts.empty();
}

/// The BaseFont of a font of the form's resources (ISO 32000-1, 12.7.2), which a DA names.
std::optional<ByteString> FormFontName(PdfDocument& document, std::string_view resource) {
  PdfDictionary* catalog = nullptr;
  PdfDictionary* form = nullptr;
  PdfDictionary* resources = nullptr;
  PdfDictionary* fonts = nullptr;
  PdfDictionary* font = nullptr;
  if (!document.GetCatalog(catalog).ok() || !catalog->GetDictionary("AcroForm", form).ok() ||
      !form || !form->GetDictionary("DR", resources).ok() || !resources ||
      !resources->GetDictionary("Font", fonts).ok() || !fonts ||
      !fonts->GetDictionary(resource, font).ok() || !font || font->FindName("BaseFont").empty())
    return std::nullopt;
  return ByteString(font->FindName("BaseFont"));
}

/// Whether the stream's data is plain or deflated alone, so that it can be written again.
bool CanRewrite(PdfStream& stream) {
  const PdfDictionary& dictionary = stream.dictionary();
  if (dictionary.FindEntry("DecodeParms")) return false;
  std::string_view filter;
  if (!stream.GetFirstFilter(filter).ok()) return false;
  const auto* filters = dictionary.Find<PdfArray>("Filter");
  return filter.empty() || (filter == "FlateDecode" && (!filters || filters->Count() == 1));
}

double OperandOf(const ContentItem& item, int index) {
  const OperandList& operands = static_cast<const TextOperatorItem&>(item).GetOperands();
  return index < static_cast<int>(operands.size())
             ? PdfHelpers::ParseNumber(operands[index].view()).value_or(0)
             : 0;
}

/// The largest size that the appearance selects a font in. Parsed without a document, its Tf stay
/// text operators, whose last operand is the size.
double LargestFontSize(TextBlock& block) {
  double size = 0;
  PointerList<TextOperatorItem> selections;
  block.CollectTextOperators("Tf", selections);
  for (const TextOperatorItem* selection : selections) {
    const OperandList& operands = selection->GetOperands();
    if (!operands.empty())
      size = std::max(size, std::abs(PdfHelpers::ParseNumber(operands.back().view()).value_or(0)));
  }
  PointerList<FontSelectItem> fonts;
  block.CollectFontSelections(fonts);
  for (const FontSelectItem* font : fonts) size = std::max(size, font->GetSize());
  return size;
}

}  // namespace

// A dash pattern of the appearance is dropped, so that its borders reach the page solid. A list
// box draws every option from its top down, those that do not fit below its box: under Default
// they are dropped, with the highlight of one chosen among them; under Full the box grows
// downwards to show them, and `fit` keeps the box that is fitted onto the widget. The stream is
// written again only when something changed.
Status PdfFormEngine::PrepareAppearance(FormField& field, PdfStream& appearance,
                                        std::optional<std::array<double, 4>>& fit) {
  fit.reset();
  if (!CanRewrite(appearance)) return Status::Ok();
  ByteString data;
  VM_TRY(appearance.GetDecodedData(data));
  TextBlock block;
  VM_TRY(ContentParser::Parse(data, nullptr, &block, nullptr, nullptr));
  ByteString before;
  VM_TRY(block.WriteContent(before));

  VM_TRY(block.RemoveDashOperators());
  if (field.kind() == FieldKind::kListBox) {
    PointerList<RectangleItem> rectangles;
    block.CollectRectangles(rectangles);
    PointerList<TextObject> texts;
    block.CollectTextObjects(texts);
    double lowest = 0;
    double font_size = LargestFontSize(block);
    if (font_size == 0) {
      // Nothing in the stream: the size is the field's, from its DA, or the engine's.
      TextStyle style(this);
      bool found = false;
      VM_TRY(field.ReadTextStyle(edit_document(), found, style));
      font_size = found && style.size() > 0 ? style.size() : this->style().size();
    }
    for (RectangleItem* rectangle : rectangles) {
      if (rectangle->y() >= 0) continue;
      lowest = std::min(lowest, rectangle->y());
      if (listbox_flatten_ == ListboxFlatten::kDefault) block.RemoveRectangle(rectangle);
    }
    for (TextObject* text : texts) {
      PointerList<TextOperatorItem> moves;
      text->CollectTextOperators("Td", moves);
      if (moves.empty() || OperandOf(*moves.front(), 1) >= 0) continue;
      lowest = std::min(lowest, OperandOf(*moves.front(), 1));
      if (listbox_flatten_ == ListboxFlatten::kDefault) block.RemoveTextObject(text);
    }
    const auto box = ReadNumbers4(appearance.dictionary().Find<PdfArray>("BBox"));
    // The descenders of the lowest line reach below its baseline by about a third of its size.
    const double bottom = lowest - font_size * 0.3;
    if (listbox_flatten_ == ListboxFlatten::kFull && box && bottom < (*box)[1]) {
      fit = box;
      VM_TRY(appearance.dictionary().SetRectangle("BBox", (*box)[0], bottom, (*box)[2], (*box)[3]));
      appearance.MarkEnclosingChanged();
    }
  }
  ByteString after;
  VM_TRY(block.WriteContent(after));
  if (after == before) return Status::Ok();

  std::string_view filter;
  VM_TRY(appearance.GetFirstFilter(filter));
  const bool deflated = !filter.empty();
  appearance.dictionary().RemoveKey("Filter");
  VM_TRY(appearance.SetData(std::move(after)));
  if (deflated) VM_TRY(PdfHelpers::FlateEncodeStream(appearance));
  appearance.MarkEnclosingChanged();
  return Status::Ok();
}

Status PdfFormEngine::ApplyFieldStyle(FormField& field, FormContext& context) {
  TextStyle style(this);
  // Marked, so that what the field does not say can be told from what it says.
  style.SetFontName("");
  style.SetRgb(-1, -1, -1);
  bool found = false;
  VM_TRY(field.ReadTextStyle(edit_document(), found, style));
  if (found) {
    if (auto name = FormFontName(document(), style.font_name())) context.font_name = *name;
    // A size of 0 leaves the size to the viewer (ISO 32000-1, 12.7.3.3): text drawn into the page
    // once and for all keeps the engine's size instead of vanishing.
    if (style.size() > 0) context.font_size = style.size();
    if (style.red() >= 0) context.text_color = {{style.red(), style.green(), style.blue()}};
  }
  if (const PdfNumber* q = As<PdfNumber>(FormField::GetInheritable(field.GetDictionary(), "Q")))
    context.quadding = static_cast<int>(q->GetInteger());
  return Status::Ok();
}

Status PdfFormEngine::DrawField(FormField& field, PdfStream& appearance) {
  VM_TRY(field.CheckGeometry());
  std::optional<std::array<double, 4>> fit;
  VM_TRY(PrepareAppearance(field, appearance, fit));
  const int pages = static_cast<int>(document().pages().size());
  PdfIndirectObject* holder = HolderOf(&appearance);
  if (!holder) return Status::Ok();
  PdfDictionary& xobject = appearance.dictionary();
  // Only a form XObject can be painted with Do (ISO 32000-1, 8.10.2).
  if (xobject.FindName("Subtype") != "Form") {
    xobject.SetName("Type", "XObject");
    xobject.SetName("Subtype", "Form");
    holder->MarkChanged();
  }
  if (!xobject.Find<PdfArray>("BBox")) {
    VM_TRY(xobject.SetRectangle("BBox", 0, 0, field.width(), field.height()));
    holder->MarkChanged();
  }
  const Matrix m =
      FitToRectangle(xobject, fit, field.x(), field.y(), field.width(), field.height());

  std::vector<int> targets = {field.page_index()};
  targets.insert(targets.end(), field.extra_page_indexes().begin(),
                 field.extra_page_indexes().end());
  OwnedList<PageContent>& contents = edit_document().GetPageContents();
  for (const int index : targets) {
    if (index < 0 || index >= pages || index >= static_cast<int>(contents.size())) continue;
    PageContent& page = *contents[index];
    // The page's own XObjects, so that a page that inherits its resources keeps them.
    PdfDictionary* page_dictionary = document().pages()[index].dictionary();
    PdfDictionary* xobjects = nullptr;
    if (page_dictionary) VM_TRY(OwnPageResource(*page_dictionary, "XObject", xobjects));
    if (!xobjects) continue;
    ByteString name;
    do {
      ByteString id;
      VM_TRY(ContentHelpers::MakeRandomId(id));
      name = Concat("Fm", id);
    } while (xobjects->HasKey(name));
    xobjects->SetReference(name, holder->id());
    xobjects->MarkEnclosingChanged();

    // The page's own content may leave its graphics state changed; it is wrapped once.
    if (wrapped_pages_.insert(index).second) VM_TRY(ContentParser::WrapInSaveRestore(page));
    page.AddChild<OperatorItem>()->Init("q", {});
    page.AddChild<MatrixItem>()->Init(std::vector<double>(m.begin(), m.end()));
    page.AddChild<RawTokenItem>()->SetText(Concat("/", name, " Do"));
    page.AddChild<OperatorItem>()->Init("Q", {});
    page.MarkModified();
  }
  return Status::Ok();
}

Status PdfFormEngine::FlattenWidget(FormField& field, FormContext& context) {
  const uint32_t flags = field.annotation_flags();
  if (field.page_index() < 0 || (field.height() <= 0 && field.width() <= 0) ||
      (flags & (kAnnotationInvisible | kAnnotationHidden))) {
    return Status::Ok();
  }
  PdfDictionary* dictionary = field.GetDictionary();
  if (!dictionary) return Status::Ok();
  const FieldKind kind = field.kind();
  if (kind == FieldKind::kNone) return Status::Ok();
  PdfDictionary* appearances = nullptr;
  VM_TRY(dictionary->GetDictionary("AP", appearances));
  PdfObject* normal = nullptr;
  if (appearances) VM_TRY(appearances->GetValue("N", normal));

  PdfStream* stream = nullptr;
  if (kind == FieldKind::kCheckBox || kind == FieldKind::kRadioGroup ||
      kind == FieldKind::kRadioButton) {
    ByteString state;
    VM_TRY(dictionary->GetName("AS", state));
    if (state.empty() && kind == FieldKind::kCheckBox) {
      if (const PdfName* v = As<PdfName>(FormField::GetInheritable(dictionary, "V")))
        state.Assign(v->GetText());
    } else if (state.empty()) {
      const bool chosen =
          field.parent() && field.parent()->default_value().EqualsNoCase(field.name());
      state = chosen ? field.name() : ByteString("Off");
    }
    PdfObject* entry = nullptr;
    if (PdfDictionary* states = As<PdfDictionary>(normal)) VM_TRY(states->GetValue(state, entry));
    stream = As<PdfStream>(entry);
  } else if (kind == FieldKind::kListBox && listbox_flatten_ == ListboxFlatten::kValueOnly) {
    FormContext styled = context;
    VM_TRY(ApplyFieldStyle(field, styled));
    VM_TRY(WidgetAppearance(field, styled).BuildValueOnly(stream));
  } else {
    stream = As<PdfStream>(normal);
    const bool has_text =
        kind == FieldKind::kPushButton ? !field.caption().empty() : !field.value().empty();
    // An appearance without a text object, such as an empty /Tx BMC EMC, would hide the value.
    if (stream && has_text && !ShowsText(*stream)) stream = nullptr;
    if (!stream && has_text &&
        (kind == FieldKind::kTextBox || kind == FieldKind::kComboBox ||
         kind == FieldKind::kPushButton)) {
      // Without an appearance the field's text is drawn as a new one shows it, in the field's
      // own style.
      FormContext styled = context;
      VM_TRY(ApplyFieldStyle(field, styled));
      VM_TRY(WidgetAppearance(field, styled).Build());
      VM_TRY(dictionary->GetDictionary("AP", appearances));
      if (appearances) VM_TRY(appearances->GetValue("N", normal));
      if (PdfDictionary* states = As<PdfDictionary>(normal))
        VM_TRY(states->GetValue("OFF", normal));
      stream = As<PdfStream>(normal);
    }
  }
  if (stream) VM_TRY(DrawField(field, *stream));
  return Status::Ok();
}

// Pending changes are written first, so that the page shows the values set since `open`.
Status PdfFormEngine::FlattenForm() {
  if (fields_.empty()) return Status::Ok();
  // A signature field stays a field, signed or not, with its widgets: drawn into the page it would
  // no longer be a signature that anyone can verify, or sign.
  std::unordered_set<const FormField*> kept;
  for (const auto& owned : fields_) {
    if (owned->kind() != FieldKind::kSignature) continue;
    // An ancestor met again has its own ancestors kept already, and a cycle ends there.
    for (const FormField* up = owned.get(); up && kept.insert(up).second; up = up->parent()) {
    }
  }
  // Only what is drawn into the page and removed changes; a lock on a kept field is not touched.
  VM_TRY(
      CheckLocksAllowRemoving([&kept](const FormField& field) { return !kept.contains(&field); }));
  VM_TRY(WriteModifiedFields());
  VM_TRY(DropXfaForm());
  wrapped_pages_.clear();
  FormContext context = MakeContext();
  for (const auto& owned : fields_) {
    FormField& field = *owned;
    if (kept.contains(&field)) continue;
    for (FormField* widget : WidgetsOf(field)) {
      if (widget != &field) {
        widget->TakeValue(field.value());
        widget->TakeOptions(field.options());
      }
      VM_TRY(FlattenWidget(*widget, context));
    }
  }
  // Kids before their parents, so that each parent is terminal when its turn comes.
  for (int i = field_count(); i-- > 0;) {
    if (i >= field_count() || kept.contains(fields_[i].get())) continue;
    VM_TRY(RemoveFieldAt(i));
    tree_changed_ = true;
  }
  SetModified();
  return Status::Ok();
}

}  // namespace vellumark
