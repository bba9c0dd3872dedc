// The widget annotation of a new signature, and its place in the Annots of the pages.

#include <algorithm>
#include <set>

#include "document/field_preparation.h"
#include "document/form.h"
#include "document/indirect_objects.h"
#include "document/object_graph.h"
#include "document/widget_appearance.h"

namespace vellumark {

const SignatureField* FieldPreparation::FindUnsignedField() const {
  for (const SignatureField& field : document_.loaded_.unsigned_fields) {
    if (field.dictionary == field_) return &field;
  }
  return nullptr;
}

Status FieldPreparation::PrepareWidget() {
  // The tree is walked only as far as the widget's page. A copy of its record, since walking on
  // moves the records.
  const PageRecord* found = nullptr;
  VM_TRY(document_.GetPage(0, found));
  if (!found) return Status::Ok();
  if (const SignatureField* field = FindUnsignedField()) signature_.SetWidgetPage(field->page);
  const int wanted = std::max(signature_.GetWidgetPage(), 0);
  VM_TRY(document_.GetPage(wanted, found));
  if (!found) {
    const std::vector<PageRecord>& pages = document_.pages();
    signature_.SetWidgetPage(static_cast<int>(pages.size()) - 1);
    found = &pages.back();
  } else {
    signature_.SetWidgetPage(wanted);
  }
  const PageRecord page = *found;
  if (!HolderOf(page.dictionary())) return Status::Ok();

  if (signature_.uses_existing_field) {
    if (!signature_.appearance.ignore_existing_appearance) return Status::Ok();
    PdfDictionary* widget = FindWidget(*field_);
    return WriteWidget(widget ? *widget : *field_, page);
  }

  const std::vector<int>& listed = signature_.appearance.pages;
  if (listed.size() < 2 || signature_.reference_kind == ReferenceKind::kCertification) {
    UnshareAnnotsArray(*page.dictionary());
  }
  VM_TRY(WriteWidget(*field_, page));
  if (!signature_.invisible || signature_.options & kSignatureAnnotateInvisible) {
    AddToPageAnnots(*page.dictionary());
  }
  for (const int index : std::set(listed.begin(), listed.end())) {
    if (index == listed.front()) continue;
    VM_TRY(document_.GetPage(index, found));
    if (found) AddToPageAnnots(*found->dictionary());
  }
  return Status::Ok();
}

namespace {

/// The crop box within the media box (ISO 32000-1, 14.11.2), or the media box when they do not
/// meet or there is no crop box.
VisibleBox VisibleBoxOf(const PageRecord& page) {
  const PdfRectangle& media = page.media_box;
  VisibleBox box{media.left(), media.bottom(), media.left() + media.width(),
                 media.bottom() + media.height()};
  if (page.HasNoCropBox()) return box;
  const PdfRectangle& crop = page.crop_box;
  const VisibleBox both{std::max(box.left, crop.left()), std::max(box.bottom, crop.bottom()),
                        std::min(box.right, crop.left() + crop.width()),
                        std::min(box.top, crop.bottom() + crop.height())};
  return both.left < both.right && both.bottom < both.top ? both : box;
}

}  // namespace

Status FieldPreparation::WriteWidget(PdfDictionary& widget, const PageRecord& page) {
  const SignatureAppearance& appearance = signature_.appearance;
  const bool existing = signature_.uses_existing_field;
  widget.MarkEnclosingChanged();
  page.dictionary()->MarkEnclosingChanged();
  widget.SetName("Type", "Annot");
  widget.SetName("Subtype", "Widget");
  if (!existing || document_.GetSignature(0) == &signature_) {
    widget.SetValue("F", PdfNumber::Create(file_, ComputeWidgetFlags(appearance.flags)));
  }
  widget.SetReference("P", HolderOf(page.dictionary())->id());

  WidgetBox box;
  if (signature_.invisible) {
    widget.AddDictionary("AP");
  } else {
    box = SizeWidget(appearance, page.rotation);
    if (const SignatureField* field = FindUnsignedField(); field && appearance.auto_size) {
      box.width = field->width;
      box.height = field->height;
    }
    PlaceWidget(appearance, VisibleBoxOf(page), page.rotation, box);
    VM_TRY(BuildSignatureAppearance(signature_, widget, box));
    if (!existing) widget.SetString("DA", kDefaultAppearance);
    if (!widget.HasKey("MK")) widget.AddDictionary("MK");
  }
  if (existing && appearance.auto_position) return Status::Ok();
  widget.RemoveKey("Rect");
  return widget.SetRectangle("Rect", box.x, box.y, box.x + box.width, box.y + box.height);
}

PointerList<PdfDictionary> FieldPreparation::AnnotatedPages() const {
  PointerList<PdfDictionary> pages;
  document_.CollectAnnotatedPages(pages).Ignore();
  return pages;
}

void FieldPreparation::UnshareAnnotsArray(const PdfDictionary& page) {
  auto* shared = page.Find<PdfArray>("Annots");
  if (!HolderOf(shared)) return;
  for (PdfDictionary* other : AnnotatedPages()) {
    if (other == &page || other->Find("Annots") != shared) continue;
    DocumentHelpers::SetIndirectEntry(*other, document_, CopyDirectObject(*shared), "Annots");
    other->MarkEnclosingChanged();
  }
}

void FieldPreparation::AddToPageAnnots(PdfDictionary& page) {
  PdfObject* value = page.Find("Annots");
  auto* annots = As<PdfArray>(value);
  if (!annots && !IsMissing(value)) return;
  if (!annots || HolderOf(annots)) {
    // Other pages may use the old array. It keeps copies, since records point to the items.
    PdfArray& own = page.AddArray("Annots");
    for (int i = 0; annots && i < annots->Count(); ++i) {
      PdfObject& item = *annots->GetItemPointer(i);
      annots->SetItem(i, CopyDirectObject(item)).Ignore();
      own.Append(item);
    }
    annots = &own;
  }
  annots->SetSeparator(' ');
  page.MarkEnclosingChanged();

  PdfIndirectObject& widget = *HolderOf(field_);
  const auto is_widget = [&widget](PdfObject* item) {
    const auto* reference = As<PdfReference>(item);
    return reference && reference->id() == widget.id();
  };
  if (std::none_of(annots->items().begin(), annots->items().end(), is_widget)) {
    annots->Append(PdfReference::Create(widget));
  }
}

}  // namespace vellumark
