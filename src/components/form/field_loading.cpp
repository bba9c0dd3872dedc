#include "components/form/form_field.h"

#include <algorithm>

#include "core/string_util.h"
#include "document/text_entries.h"
#include "pdf/objects/stream.h"

namespace vellumark {
namespace {

/// Deeper Parent chains than any form needs are taken to be cycles.
constexpr int kMostAncestors = 64;

PdfObject* Followed(PdfObject* object) { return FollowReference(object).ok() ? object : nullptr; }

std::string_view NameText(const PdfObject* object) {
  const PdfName* name = As<PdfName>(const_cast<PdfObject*>(object));
  return name ? name->GetText() : std::string_view();
}

ByteString StringText(const PdfObject* object) {
  const PdfString* string = As<PdfString>(const_cast<PdfObject*>(object));
  return string ? PdfHelpers::FromPdfTextString(string->GetValue()) : ByteString();
}

/// A choice field's value: one text, or the texts of a multiple selection (ISO 32000-1
/// 12.7.4.4, an array) one a line, as the options are listed.
ByteString ChoiceText(const PdfObject* object) {
  const PdfArray* array = As<PdfArray>(const_cast<PdfObject*>(object));
  if (!array) return StringText(object);
  ByteString text;
  for (int i = 0; i < array->Count(); ++i) {
    if (i > 0) text.Append("\r\n");
    text.Append(StringText(array->Find(i)));
  }
  return text;
}

/// The first key that is not Off of a state dictionary, when it has one.
bool FirstOnState(const PdfDictionary* states, ByteString& name) {
  if (!states) return false;
  for (const PdfDictionaryEntry& entry : states->entries()) {
    if (EqualsNoCase(entry.key(), "Off")) continue;
    name.Assign(entry.key());
    return true;
  }
  return false;
}

}  // namespace

PdfObject* FormField::GetInheritable(const PdfDictionary* dictionary, std::string_view key) {
  for (int depth = 0; dictionary && depth < kMostAncestors; ++depth) {
    // The form's own defaults are not inherited through Parent.
    if (dictionary->HasKey("Fields")) return nullptr;
    if (PdfObject* value = dictionary->FindEntry(key)) return Followed(value);
    dictionary = dictionary->Find<PdfDictionary>("Parent");
  }
  return nullptr;
}

bool FormField::ReadStateName(const PdfDictionary& dictionary, ByteString& name) {
  const PdfDictionary* appearances = dictionary.Find<PdfDictionary>("AP");
  const PdfDictionary* normal = appearances ? appearances->Find<PdfDictionary>("N") : nullptr;
  if (!normal || normal->Count() == 0) return false;
  name.Clear();
  FirstOnState(normal, name);
  return true;
}

ByteString FormField::GetOnStateName(const PdfDictionary& dictionary) {
  const PdfDictionary* appearances = dictionary.Find<PdfDictionary>("AP");
  ByteString name = "Yes";
  if (!appearances) return name;
  // A dictionary of one or two states names the on state by its key that is not Off.
  for (const std::string_view key : {"N", "D"}) {
    const PdfDictionary* states = appearances->Find<PdfDictionary>(key);
    if (states && (states->Count() == 1 || states->Count() == 2) && FirstOnState(states, name))
      return name;
  }
  return name;
}

bool FormField::HasAsWidget(const PdfDictionary& kid) const {
  if (kind_ == FieldKind::kNone || kind_ == FieldKind::kRadioGroup) return false;
  return !kid.HasKey("T") && !kid.HasKey("Kids");
}

void FormField::AddWidget(std::unique_ptr<FormField> widget) {
  widgets_.push_back(std::move(widget));
  const PdfDictionary* dictionary = GetDictionary();
  if (widgets_.size() > 1 || !dictionary || dictionary->HasKey("Rect")) return;
  const FormField& first = *widgets_.front();
  geometry_from_widget_ = true;
  page_index_ = first.page_index_;
  extra_page_indexes_ = first.extra_page_indexes_;
  x_ = first.x_;
  y_ = first.y_;
  width_ = first.width_;
  height_ = first.height_;
  annotation_flags_ = first.annotation_flags_;
  rotation_ = first.rotation_;
}

Status FormField::Load(const FormPages& pages) {
  PdfDictionary* dictionary = GetDictionary();
  if (!dictionary) return Status::Ok();
  LoadPages(*dictionary, pages);
  LoadKind(*dictionary);
  LoadNames(*dictionary);
  LoadValues(*dictionary);
  LoadRectangle(*dictionary);
  LoadOptions(*dictionary);
  LoadCaption(*dictionary);
  widgets_.clear();
  geometry_from_widget_ = false;
  marks_.reset();
  return Status::Ok();
}

void FormField::LoadPages(const PdfDictionary& dictionary, const FormPages& pages) {
  // The page: P when the widget names it, else every page whose Annots lists the widget.
  extra_page_indexes_.clear();
  page_index_ = -1;
  if (const PdfObject* page = dictionary.FindEntry("P")) {
    page_index_ = pages.IndexOf(page);
  } else if (const auto listed = pages.annotation_pages.find(&dictionary);
             listed != pages.annotation_pages.end()) {
    page_index_ = listed->second.front();
    extra_page_indexes_.assign(listed->second.begin() + 1, listed->second.end());
  }
}

void FormField::LoadKind(const PdfDictionary& dictionary) {
  const std::string_view type = NameText(GetInheritable(&dictionary, "FT"));
  const PdfNumber* ff_number = As<PdfNumber>(GetInheritable(&dictionary, "Ff"));
  const uint32_t ff = ff_number ? static_cast<uint32_t>(ff_number->GetInteger()) : 0;
  // ISO 32000-2 12.7.4: a kid with a name of its own is a field, not a button of the group; the
  // group above it is no longer terminal.
  const bool under_group = parent_ && parent_->kind_ == FieldKind::kRadioGroup &&
                           (!dictionary.HasKey("T") || parent_->GetDictionary() == &dictionary);
  kind_ = under_group ? FieldKind::kRadioButton : FieldKind::kNone;
  if (EqualsNoCase(type, "Btn")) {
    kind_ = ff & 0x10000     ? FieldKind::kPushButton
            : !(ff & 0x8000) ? FieldKind::kCheckBox
            : under_group    ? FieldKind::kRadioButton
                             : FieldKind::kRadioGroup;
  } else if (EqualsNoCase(type, "Tx")) {
    kind_ = FieldKind::kTextBox;
  } else if (EqualsNoCase(type, "Ch")) {
    kind_ = ff & 0x20000 ? FieldKind::kComboBox : FieldKind::kListBox;
  } else if (EqualsNoCase(type, "Sig")) {
    kind_ = FieldKind::kSignature;
  }
  field_flags_ = FieldFlags::FromFf(ff);
  annotation_flags_ = static_cast<uint32_t>(dictionary.FindInteger("F"));
  if (const PdfDictionary* mk = dictionary.Find<PdfDictionary>("MK"))
    rotation_ = mk->FindInteger("R");
}

void FormField::LoadNames(const PdfDictionary& dictionary) {
  if (kind_ == FieldKind::kRadioButton) {
    ReadStateName(dictionary, name_);
  } else {
    name_ = DocumentHelpers::FindText(dictionary, "T");
  }
  alternate_name_ = DocumentHelpers::FindText(dictionary, "TU");
}

void FormField::LoadValues(const PdfDictionary& dictionary) {
  const PdfObject* v = GetInheritable(&dictionary, "V");
  const PdfObject* dv = GetInheritable(&dictionary, "DV");
  const std::string_view state = dictionary.FindName("AS");
  value_.Clear();
  default_value_.Clear();
  switch (kind_) {
    case FieldKind::kCheckBox: {
      // ISO 32000-1 12.7.4.2.3: the field's V holds the state, the widget's AS shows it; with
      // neither the box is off.
      const std::string_view shown = v ? NameText(v) : state;
      bool on = !shown.empty() && !EqualsNoCase(shown, "Off");
      // A widget of a field with several widgets is on only when the field's state is its own.
      ByteString own_state;
      if (on && !dictionary.HasKey("V") && ReadStateName(dictionary, own_state) &&
          !own_state.empty()) {
        on = own_state.EqualsNoCase(shown);
      }
      value_ = on ? "true" : "false";
      // Any on state is on, whatever its name.
      const std::string_view fallback = NameText(dv);
      default_value_ = !fallback.empty() && !EqualsNoCase(fallback, "Off") ? "true" : "false";
      break;
    }
    case FieldKind::kRadioGroup:
      // Off is the state of no button (ISO 32000-1 12.7.4.2.4): nothing is chosen.
      value_ = NameText(v);
      if (EqualsNoCase(value_, "Off")) value_.Clear();
      default_value_ = NameText(dv);
      if (EqualsNoCase(default_value_, "Off")) default_value_.Clear();
      break;
    case FieldKind::kRadioButton:
      value_ = (!state.empty() ? !EqualsNoCase(state, "Off")
                               : parent_ && parent_->value_.EqualsNoCase(name_))
                   ? "true"
                   : "false";
      break;
    case FieldKind::kTextBox:
    case FieldKind::kListBox:
    case FieldKind::kComboBox:
      value_ = ChoiceText(v);
      default_value_ = ChoiceText(dv);
      break;
    default:
      break;
  }
}

void FormField::LoadRectangle(const PdfDictionary& dictionary) {
  x_ = y_ = width_ = height_ = 0;
  const PdfArray* rect = dictionary.Find<PdfArray>("Rect");
  if (!rect || rect->Count() != 4) return;
  const PdfNumber* n[4];
  bool numbers = true;
  for (int i = 0; i < 4; ++i) numbers &= (n[i] = As<PdfNumber>(rect->GetItemPointer(i))) != nullptr;
  if (!numbers) return;
  // Any two opposite corners make the rectangle (ISO 32000-1, 7.9.5): it is read from its
  // lower-left one, as viewers draw it.
  const double x1 = n[0]->GetValue(), y1 = n[1]->GetValue();
  const double x2 = n[2]->GetValue(), y2 = n[3]->GetValue();
  x_ = std::min(x1, x2);
  y_ = std::min(y1, y2);
  width_ = std::max(x1, x2) - x_;
  height_ = std::max(y1, y2) - y_;
}

void FormField::LoadOptions(const PdfDictionary& dictionary) {
  max_length_ = 0;
  if (kind_ == FieldKind::kTextBox) {
    if (const PdfNumber* length = As<PdfNumber>(GetInheritable(&dictionary, "MaxLen")))
      max_length_ = length->GetInteger();
  }
  options_.Clear();
  const PdfArray* options = As<PdfArray>(GetInheritable(&dictionary, "Opt"));
  const bool has_options = kind_ == FieldKind::kCheckBox || kind_ == FieldKind::kRadioGroup ||
                           kind_ == FieldKind::kRadioButton || kind_ == FieldKind::kListBox ||
                           kind_ == FieldKind::kComboBox;
  for (int i = 0; has_options && options && i < options->Count(); ++i) {
    if (i > 0) options_.Append("\r\n");
    PdfObject* item = options->Find(i);
    if (As<PdfString>(item)) {
      options_.Append(StringText(item));
    } else if (const PdfArray* pair = As<PdfArray>(item);
               pair && pair->Count() == 2 && pair->Find<PdfString>(0) && pair->Find<PdfString>(1)) {
      options_.Append(Concat(StringText(pair->Find(1)), "=", StringText(pair->Find(0))));
    }
  }
}

void FormField::LoadCaption(const PdfDictionary& dictionary) {
  caption_.Clear();
  action_.Clear();
  if (kind_ != FieldKind::kPushButton) return;
  if (const PdfDictionary* mk = dictionary.Find<PdfDictionary>("MK"))
    caption_ = DocumentHelpers::FindText(*mk, "CA");
  if (const PdfDictionary* a = dictionary.Find<PdfDictionary>("A"))
    action_ = DocumentHelpers::FindText(*a, "JS");
}

namespace {

// ISO 32000-1, 12.7.4.4: an item of Opt is the text shown, or a pair of the export value and the
// text shown.
template <typename Visit>
void ForEachOption(const PdfDictionary* dictionary, Visit visit) {
  const auto* options = As<PdfArray>(FormField::GetInheritable(dictionary, "Opt"));
  for (int i = 0; options && i < options->Count(); ++i) {
    const PdfObject* item = options->Find(i);
    if (const auto* pair = As<PdfArray>(const_cast<PdfObject*>(item)); pair && pair->Count() == 2)
      visit(i, StringText(pair->Find(0)), StringText(pair->Find(1)));
    else if (As<PdfString>(const_cast<PdfObject*>(item)))
      visit(i, StringText(item), StringText(item));
  }
}

}  // namespace

ByteString FormField::OptionText(std::string_view value) const {
  ByteString shown(value);
  bool found = false;
  ForEachOption(GetDictionary(), [&](int, const ByteString& exported, const ByteString& text) {
    if (found || exported.view() != value) return;
    shown = text;
    found = true;
  });
  return shown;
}

std::vector<int> FormField::OptionIndices(std::string_view value) const {
  std::vector<int> indices;
  std::vector<std::string_view> lines;
  for (std::string_view rest = value; !rest.empty();) {
    const size_t end = rest.find("\r\n");
    lines.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
  }
  ForEachOption(GetDictionary(), [&](int index, const ByteString& exported, const ByteString&) {
    if (std::ranges::find(lines, exported.view()) != lines.end()) indices.push_back(index);
  });
  return indices;
}

}  // namespace vellumark
