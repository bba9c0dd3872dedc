#include <functional>
#include <unordered_set>

#include "components/errors.h"
#include "components/form/form_engine.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

/// Deeper field trees than any form needs are taken to be broken: what lies below is left out.
constexpr int kMostFieldDepth = 32;

struct NamedFlag {
  std::string_view name;
  bool annotation;
  /// 0 for the whole word.
  uint32_t bit;
};

constexpr NamedFlag kNamedFlags[] = {
    {"ReadOnly", false, FieldFlags::kReadOnly},
    {"Required", false, FieldFlags::kRequired},
    {"NoExport", false, FieldFlags::kNoExport},
    {"Password", false, FieldFlags::kPassword},
    {"MultiLine", false, FieldFlags::kMultiLine},
    {"MultiSelect", false, FieldFlags::kMultiSelect},
    {"UnisonSelect", false, FieldFlags::kUnisonSelect},
    {"IncludeEdit", false, FieldFlags::kIncludeEdit},
    {"Sort", false, FieldFlags::kSort},
    {"NoToggleToOff", false, FieldFlags::kNoToggleToOff},
    {"Flags", false, 0},
    {"AnnotationInvisible", true, 0x1},
    {"AnnotationHidden", true, 0x2},
    {"AnnotationPrint", true, 0x4},
    {"AnnotationNoZoom", true, 0x8},
    {"AnnotationNoRotate", true, 0x10},
    {"AnnotationNoView", true, 0x20},
    {"AnnotationReadOnly", true, 0x40},
    {"AnnotationLocked", true, 0x80},
    {"AnnotationToggleNoView", true, 0x100},
    {"AnnotationLockedContents", true, 0x200},
    {"AnnotationFlags", true, 0},
};

const NamedFlag* FindNamedFlag(std::string_view name) {
  for (const NamedFlag& flag : kNamedFlags) {
    if (EqualsNoCase(flag.name, name)) return &flag;
  }
  return nullptr;
}

/// An optional sign and decimal digits; 0 without a digit. The low 32 bits are the word.
uint32_t LeadingNumber(std::string_view text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
  uint64_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10 + (text[i] - '0');
  return static_cast<uint32_t>(negative ? 0 - value : value);
}

PdfDictionary* DictionaryOf(PdfObject* object) {
  return FollowReference(object).ok() ? As<PdfDictionary>(object) : nullptr;
}

/// Removes an item of `array` that leads to `dictionary`; answers whether there was one. The
/// search runs from the end, where the fields that go first stand when a whole form goes; items
/// that lead to the same dictionary are alike, so which of them goes makes no difference.
bool RemoveItemFor(PdfArray& array, const PdfDictionary* dictionary,
                   PdfObject** removed = nullptr) {
  for (int i = array.Count(); i-- > 0;) {
    PdfObject* item = array.GetItemPointer(i);
    if (DictionaryOf(item) != dictionary) continue;
    if (removed) *removed = item;
    array.RemoveAt(i);
    array.MarkEnclosingChanged();
    return true;
  }
  return false;
}

}  // namespace

std::vector<FormField*> PdfFormEngine::WidgetsOf(FormField& field) {
  std::vector<FormField*> widgets;
  if (field.widgets().empty()) {
    widgets.push_back(&field);
    return widgets;
  }
  // A field whose dictionary is a widget as well as the parent of others is drawn and removed
  // with all of them.
  if (field.GetWidgetDictionary() == field.GetDictionary()) widgets.push_back(&field);
  for (const auto& widget : field.widgets()) widgets.push_back(widget.get());
  return widgets;
}

FormField* PdfFormEngine::LoadedParentOf(const PdfDictionary& widget) const {
  const PdfDictionary* parent = widget.Find<PdfDictionary>("Parent");
  if (!parent || !loaded_.contains(parent) || !parent->Find<PdfArray>("Kids")) return nullptr;
  for (const auto& field : fields_) {
    if (field->GetDictionary() == parent) return field.get();
  }
  return nullptr;
}

PdfReference* PdfFormEngine::TopUnloadedField(PdfReference& widget) const {
  PdfReference* top = &widget;
  const PdfDictionary* dictionary = DictionaryOf(&widget);
  for (int depth = 0; dictionary && depth < kMostFieldDepth; ++depth) {
    PdfReference* up = As<PdfReference>(dictionary->FindEntry("Parent"));
    const PdfDictionary* parent = up ? DictionaryOf(up) : nullptr;
    if (!parent || parent->HasKey("Fields") || loaded_.contains(parent) ||
        !FormField::IsWidget(parent)) {
      break;
    }
    top = up;
    dictionary = parent;
  }
  return top;
}

Status PdfFormEngine::LoadFields() {
  fields_.clear();
  loaded_.clear();
  tree_changed_ = false;
  PdfArray* fields = form_document().fields();
  if (!fields) return Status::Ok();
  pages_.Collect(document());
  int counter = 1;
  for (int i = 0; i < fields->Count(); ++i) {
    PdfReference* item = As<PdfReference>(fields->GetItemPointer(i));
    if (!item) return SetError(error::kInvalidFieldType, "Invalid field type.");
    counter = LoadField(*item, nullptr, counter, 0);
  }

  // Widgets that only a page leads to join the form, each with the field it belongs to: the top
  // of its Parent chain that the form does not hold yet (ISO 32000-1, 12.7.3.1).
  for (PdfDictionary* page : pages_.pages) {
    PdfArray* annots = page ? page->Find<PdfArray>("Annots") : nullptr;
    for (int i = 0; annots && i < annots->Count(); ++i) {
      PdfReference* item = As<PdfReference>(annots->GetItemPointer(i));
      PdfDictionary* annotation = item ? DictionaryOf(item) : nullptr;
      if (!annotation || loaded_.contains(annotation) || !FormField::IsWidget(annotation)) continue;
      if (FormField* owner = LoadedParentOf(*annotation)) {
        // Its field is in the form, whose Kids have left it out.
        PdfArray* kids = owner->GetDictionary()->Find<PdfArray>("Kids");
        kids->Append(PdfReference::Create(document().file(), item->id()));
        kids->MarkEnclosingChanged();
        LoadField(*item, owner, 1, 1);
        continue;
      }
      for (PdfReference* field : {TopUnloadedField(*item), item}) {
        if (loaded_.contains(annotation)) break;
        fields->Append(PdfReference::Create(document().file(), field->id()));
        fields->MarkEnclosingChanged();
        counter = LoadField(*field, nullptr, counter, 0);
      }
    }
  }
  loaded_.clear();
  RefreshTerminalFlags();
  tree_changed_ = false;
  return Status::Ok();
}

int PdfFormEngine::LoadField(PdfReference& reference, FormField* parent, int counter, int depth) {
  PdfDictionary* dictionary = DictionaryOf(&reference);
  if (!FormField::IsWidget(dictionary) || depth > kMostFieldDepth) return counter;
  // A kid that is loaded already closes a cycle, or is shared by two parents. A radio group that
  // is its own widget is the one field that stands twice.
  const bool merged_widget = parent && parent->GetDictionary() == dictionary;
  if (!merged_widget && !loaded_.insert(dictionary).second) return counter;
  auto loaded = std::make_unique<FormField>(*this, reference, parent);
  FormField& field = *loaded;
  field.Load(pages_).Ignore();
  CopySettings(field);
  if (parent && !merged_widget && parent->HasAsWidget(*dictionary)) {
    parent->AddWidget(std::move(loaded));
    return counter;
  }
  fields_.push_back(std::move(loaded));
  if (field.name().empty()) field.set_default_name(Concat("Untitled", counter++));
  if (!merged_widget) LoadKids(field, depth).Ignore();
  return counter;
}

Status PdfFormEngine::LoadKids(FormField& field, int depth) {
  PdfDictionary* dictionary = field.GetDictionary();
  PdfArray* kids = nullptr;
  VM_TRY(dictionary->GetArray("Kids", kids));
  if (!kids) {
    if (field.kind() == FieldKind::kRadioGroup) LoadField(*field.reference(), &field, 1, depth + 1);
    return Status::Ok();
  }
  int counter = 1;
  for (int i = 0; i < kids->Count(); ++i) {
    PdfReference* item = As<PdfReference>(kids->GetItemPointer(i));
    if (!item) return SetError(error::kInvalidFieldType, "Invalid field type.");
    counter = LoadField(*item, &field, counter, depth + 1);
  }
  return Status::Ok();
}

// ISO 32000-1, 12.7.3.1: a field is terminal when no field lies below it. The fields below are
// those listed, so a kid that could not be read, or that a cycle or a second parent led to, keeps
// no field from going. A radio group's buttons are its widgets.
void PdfFormEngine::RefreshTerminalFlags() {
  for (const auto& field : fields_) field->set_terminal(true);
  for (const auto& field : fields_) {
    if (field->parent() && field->kind() != FieldKind::kRadioButton)
      field->parent()->set_terminal(false);
  }
}

bool PdfFormEngine::IsFormModified() const {
  if (tree_changed_) return true;
  for (const auto& field : fields_) {
    if (field->IsModified()) return true;
  }
  return false;
}

Status PdfFormEngine::WriteModifiedFields() {
  FormContext context = MakeContext();
  for (const auto& owned : fields_) {
    FormField& field = *owned;
    if (!field.IsModified()) continue;
    VM_TRY(DropXfaForm());
    const bool shown_changed =
        field.IsChanged(FormField::kValueMark) || field.IsChanged(FormField::kOptionsMark);
    VM_TRY(field.WriteFormField(context, /*is_new=*/false));
    field.ClearModified();
    if (shown_changed) VM_TRY(ShowValueInWidgets(field, context));
  }
  return Status::Ok();
}

// A form that also has an XFA form (ISO 32000-1, 12.7.8) shows that one in the viewers that read
// it, with the values of its datasets. Changed values are written to the fields alone, so the XFA
// form goes, and every viewer reads the fields.
Status PdfFormEngine::DropXfaForm() {
  PdfDictionary* form = form_document().form();
  if (!form || !form->HasKey("XFA")) return Status::Ok();
  form->RemoveKey("XFA");
  form->MarkEnclosingChanged();
  PdfDictionary* catalog = nullptr;
  VM_TRY(document().GetCatalog(catalog));
  // A viewer asked to draw the XFA form would have nothing to draw.
  if (catalog && catalog->HasKey("NeedsRendering")) {
    catalog->RemoveKey("NeedsRendering");
    catalog->MarkEnclosingChanged();
  }
  return Status::Ok();
}

// A text or choice field whose widgets are kids of their own (ISO 32000-1, 12.7.3.1) shows its
// value in each of them.
Status PdfFormEngine::ShowValueInWidgets(FormField& field, FormContext& context) {
  const FieldKind kind = field.kind();
  if (kind != FieldKind::kTextBox && kind != FieldKind::kComboBox && kind != FieldKind::kListBox)
    return Status::Ok();
  for (const auto& widget : field.widgets()) {
    if (widget->kind() != kind) continue;
    widget->TakeValue(field.value());
    widget->TakeOptions(field.options());
    VM_TRY(WidgetAppearance(*widget, context).Build());
  }
  return Status::Ok();
}

int PdfFormEngine::FindField(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i]->name().view() == name) return static_cast<int>(i);
  }
  return -1;
}

Status PdfFormEngine::RemoveField(int index) {
  if (index < 0 || index >= field_count())
    return SetError(error::kPageOutOfBounds, "Field index is out of bounds.");
  const FormField* removed = fields_[index].get();
  VM_TRY(CheckLocksAllowRemoving([removed](const FormField& field) { return &field == removed; }));
  VM_TRY(RemoveFieldAt(index));
  SetModified();
  return Status::Ok();
}

Status PdfFormEngine::RemoveFieldByName(std::string_view name) {
  VM_TRY(CheckLocksAllowRemoving(
      [name](const FormField& field) { return field.name().view() == name; }));
  for (int i = 0; i < field_count();) {
    if (fields_[i]->name().view() != name) {
      ++i;
      continue;
    }
    VM_TRY(RemoveFieldAt(i));
    SetModified();
  }
  return Status::Ok();
}

namespace {

/// Whether `pick` holds for the field or for one of its ancestors.
bool IsOrDescendsFrom(const FormField& field, const std::function<bool(const FormField&)>& pick) {
  int depth = 0;
  for (const FormField* up = &field; up && depth <= kMostFieldDepth; up = up->parent(), ++depth) {
    if (pick(*up)) return true;
  }
  return false;
}

}  // namespace

// ISO 32000-2, 12.8.2.4: removing a field that a signature's lock keeps, or flattening it into the
// page, breaks that signature as surely as a change of its value does.
Status PdfFormEngine::CheckLocksAllowRemoving(
    const std::function<bool(const FormField&)>& removes) {
  StringArray removed;
  for (const auto& field : fields_) {
    if (IsOrDescendsFrom(*field, removes) && IsFieldOfInput(*field))
      removed.Append(field->GetFullName().view());
  }
  return CheckLocksAllowChanges(removed);
}

// The widgets of a field, such as the buttons of a radio group, go with it, so that none is left
// pointing at a parent that is gone.
Status PdfFormEngine::RemoveFieldAt(int index) {
  FormField* field = fields_[index].get();
  if (!field->is_terminal() && form_document().form())
    return SetError(error::kNonTerminalField, "Cannot remove non-terminal field.");
  const auto below = [field](const FormField& up) { return &up == field; };
  // Descendants stand after their field in the list.
  for (int i = field_count(); i-- > index + 1;) {
    if (!IsOrDescendsFrom(*fields_[i], below)) continue;
    VM_TRY(DetachField(*fields_[i]));
    fields_.erase(fields_.begin() + i);
  }
  VM_TRY(DetachField(*field));
  fields_.erase(fields_.begin() + index);
  RefreshTerminalFlags();
  return Status::Ok();
}

Status PdfFormEngine::DetachField(FormField& field) {
  PdfDictionary* form = form_document().form();
  if (!form) return Status::Ok();
  for (FormField* widget : WidgetsOf(field)) {
    if (widget->page_index() < 0) continue;
    RemoveWidgetFromPage(*widget, widget->page_index());
    for (const int page : widget->extra_page_indexes()) RemoveWidgetFromPage(*widget, page);
  }
  PdfDictionary* dictionary = field.GetDictionary();
  // The calculation order names fields that compute their values (ISO 32000-1, 12.7.2); a field
  // that is gone leaves it.
  PdfArray* order = nullptr;
  VM_TRY(form->GetArray("CO", order));
  if (order && dictionary && RemoveItemFor(*order, dictionary)) form->MarkEnclosingChanged();
  PdfDictionary* holder = field.parent() ? field.parent()->GetDictionary() : form;
  if (!dictionary || !holder || holder == dictionary) return Status::Ok();
  PdfArray* list = nullptr;
  VM_TRY(holder->GetArray(field.parent() ? "Kids" : "Fields", list));
  if (!list) return Status::Ok();
  PdfObject* removed = nullptr;
  if (!RemoveItemFor(*list, dictionary, &removed)) return Status::Ok();
  // An object made since the document was opened must not reach the update.
  if (PdfReference* reference = As<PdfReference>(removed)) {
    PdfIndirectObject* target = nullptr;
    VM_TRY(reference->Resolve(target));
    if (target && target->input_offset() == 0) target->KeepOutOfUpdate();
  }
  tree_changed_ = true;
  return Status::Ok();
}

void PdfFormEngine::RemoveWidgetFromPage(FormField& field, int page_index) {
  if (page_index < 0 || page_index >= static_cast<int>(document().pages().size())) return;
  PdfDictionary* page = document().pages()[page_index].dictionary();
  PdfArray* annots = page ? page->Find<PdfArray>("Annots") : nullptr;
  if (annots && RemoveItemFor(*annots, field.GetDictionary())) page->MarkEnclosingChanged();
}

Status PdfFormEngine::GetFieldProperty(int index, std::string_view name, ByteString& answer) {
  answer.Clear();
  if (index < 0 || index >= field_count())
    return SetError(error::kPageOutOfBounds, "Field index is out of bounds.");
  const NamedFlag* flag = FindNamedFlag(name);
  if (!flag) return Status::Ok();
  const FormField& f = field(index);
  const uint32_t word = flag->annotation ? f.annotation_flags() : f.field_flags();
  if (flag->bit == 0) {
    answer = Concat(static_cast<int>(word));
  } else {
    answer = word & flag->bit ? "True" : "False";
  }
  return Status::Ok();
}

Status PdfFormEngine::SetFieldProperty(int index, std::string_view name, std::string_view value) {
  answer_.Clear();
  if (index < 0 || index >= field_count())
    return SetError(error::kPageOutOfBounds, "Field index is out of bounds.");
  const NamedFlag* flag = FindNamedFlag(name);
  if (!flag) return Status::Ok();
  FormField& f = field(index);
  const uint32_t word = flag->annotation ? f.annotation_flags() : f.field_flags();
  const bool on = EqualsNoCase(value, "Yes") || EqualsNoCase(value, "true") ||
                  EqualsNoCase(value, "On") || value == "1";
  const uint32_t changed =
      flag->bit == 0 ? LeadingNumber(value) : (on ? word | flag->bit : word & ~flag->bit);
  if (flag->annotation) {
    f.SetAnnotationFlags(changed);
  } else {
    f.SetFieldFlags(changed);
  }
  return Status::Ok();
}

}  // namespace vellumark
