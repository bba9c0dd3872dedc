/*
 * Carries the values of a field record into its PDF dictionary. WriteFormField drives the work: it
 * writes what is marked as changed, or everything for a new field, and leaves names, flags,
 * values, options and button entries to helpers. Entries of the field go to its own dictionary,
 * those of the widget to the widget, which may be another object. Helpers report through
 * new_appearance that the drawn look is out of date, and the appearance is then rebuilt at the
 * end. The marks are read here but not cleared; that is left to the caller. FormatOptions goes the
 * other way and turns the stored options into text, with the same line splitting as WriteOptions.
 */
#include "components/errors.h"
#include "components/form/form_field.h"
#include "components/form/widget_appearance.h"
#include "core/string_util.h"
#include "document/document.h"
#include "pdf/objects/stream.h"
#include "pdf/text_string.h"

namespace vellumark {
namespace {

// Decides whether a check box value means on. The words match in any case; other text, including
// an empty one, means off.
bool IsOnText(std::string_view value) {
  return EqualsNoCase(value, "Yes") || EqualsNoCase(value, "true") || EqualsNoCase(value, "On") ||
         value == "1";
}

/// Text strings of a form are PDF text strings (ISO 32000-1, 7.9.2.2), so that a reader does not
/// take UTF-8 for PDFDocEncoding.
Status WriteTextString(PdfDictionary& dictionary, std::string_view key, std::string_view text) {
  ByteString bytes;
  // Runs before the dictionary is touched, so text that cannot be converted leaves the old entry
  // in place.
  VM_TRY(PdfHelpers::ToPdfTextString(text, bytes));
  dictionary.SetString(key, bytes);
  return Status::Ok();
}

/// The lines of an options text without empty ones, each split at its first "=" into the display
/// text and the export value.
struct OptionLine {
  // Both views point into the text that was split, so a line must not outlive that text or a
  // change to it.
  std::string_view display;
  std::string_view value;
  // Tells "Red=Red" from "Red": display and value are equal in both, but WriteOptions stores the
  // first as a pair and the second as a single string.
  bool pair = false;
};

// Lines part at CR LF; a lone line feed stays inside its line. "Red=1\r\n\r\nBlue" gives the pair
// Red and 1, then Blue as both display and value.
std::vector<OptionLine> SplitOptionLines(std::string_view options) {
  std::vector<OptionLine> lines;
  while (!options.empty()) {
    const size_t end = options.find("\r\n");
    const std::string_view line = StringUtil::Trim(options.substr(0, end));
    // Without a further break the line took all the rest, and the emptied view ends the loop;
    // otherwise the 2 steps over CR LF.
    options = end == std::string_view::npos ? std::string_view() : options.substr(end + 2);
    if (line.empty()) continue;
    const std::vector<std::string_view> parts = FormField::SplitAtFirst(line, '=');
    if (parts.size() == 1) {
      lines.push_back({line, line});
    } else {
      lines.push_back({parts[0], parts[1], true});
    }
  }
  return lines;
}

}  // namespace

// The result lives in options_text_, so the next call overwrites what an earlier one returned.
const ByteString& FormField::FormatOptions(OptionsFormat format) {
  options_text_.Clear();
  bool first = true;
  for (const OptionLine& line : SplitOptionLines(options_)) {
    if (!first) options_text_.Append("\r\n");
    first = false;
    if (!line.pair) {
      // With kValuesOnly a line without a value stays empty but keeps its line break, so
      // "Red\r\nBlue=2" gives "\r\n2" and the positions still match the options.
      if (format != OptionsFormat::kValuesOnly) options_text_.Append(line.display);
    } else if (format == OptionsFormat::kValuesOnly) {
      options_text_.Append(line.value);
    } else if (format == OptionsFormat::kNamesAndValues) {
      options_text_.Append(Concat(line.display, settings_.option_separator, line.value));
    } else {
      options_text_.Append(line.display);
    }
  }
  return options_text_;
}

// Writes the name before the value, because renaming a radio button may also rename the value of
// its group, against which WriteValue then compares the new name.
Status FormField::WriteFormField(FormContext& context, bool is_new) {
  PdfDocument& document = context.document;
  PdfDictionary* dictionary = GetDictionary();
  if (!dictionary) return Status::Ok();
  // A new field counts as changed in every respect, so its fresh dictionary gets all entries that
  // apply.
  const auto changed = [&](Change change) { return is_new || marks_.test(change); };
  bool new_appearance = false;

  if (changed(kNameMark) && !name_.empty()) {
    // A radio button keeps its name as the key of its on state, not in T.
    if (kind_ == FieldKind::kRadioButton) {
      VM_TRY(WriteRadioButtonName(*dictionary));
    } else {
      VM_TRY(WriteTextString(*dictionary, "T", name_));
    }
  }
  if (changed(kAlternateNameMark)) {
    if (alternate_name_.empty()) {
      dictionary->RemoveKey("TU");
    } else {
      VM_TRY(WriteTextString(*dictionary, "TU", alternate_name_));
    }
  }
  // A negative index stands for no page, as with the group that AddRadioButton makes.
  if (is_new && page_index_ >= 0) VM_TRY(WritePage(document, *dictionary));
  // The widget entries go to the widget whose geometry the record shows.
  PdfDictionary* widget = GetWidgetDictionary();
  if (!widget) widget = dictionary;
  if (changed(kRectangleMark)) {
    // Checked first, so that bad geometry leaves the old Rect. Rect holds two corners: x 10 and
    // width 100 give 10 and 110.
    VM_TRY(CheckGeometry());
    VM_TRY(widget->SetRectangle("Rect", x_, y_, x_ + width_, y_ + height_));
  }
  VM_TRY(WriteFlags(*dictionary, is_new));
  if (changed(kAnnotationFlagsMark)) {
    // An absent F means 0, so the entry can go.
    if (annotation_flags_ < 1) {
      widget->RemoveKey("F");
    } else {
      widget->SetInteger("F", annotation_flags_);
    }
  }
  if (changed(kRotationMark)) {
    // An existing MK is kept, since it may also hold the caption and the colours.
    PdfDictionary* mk = widget->Find<PdfDictionary>("MK");
    if (!mk) mk = &widget->AddDictionary("MK");
    mk->SetInteger("R", rotation_);
  }
  // The widget can be an object of its own, which marking the field's dictionary further down
  // would not reach.
  if (widget != dictionary &&
      (changed(kRectangleMark) || changed(kAnnotationFlagsMark) || changed(kRotationMark))) {
    widget->MarkEnclosingChanged();
  }
  if (changed(kValueMark)) VM_TRY(WriteValue(*dictionary, new_appearance));
  if (changed(kDefaultValueMark)) WriteDefaultValue(*dictionary);
  if (kind_ == FieldKind::kTextBox && changed(kMaxLengthMark)) {
    if (max_length_ < 1) {
      dictionary->RemoveKey("MaxLen");
    } else {
      dictionary->SetInteger("MaxLen", max_length_);
    }
  }
  if ((kind_ == FieldKind::kListBox || kind_ == FieldKind::kComboBox) && changed(kOptionsMark)) {
    WriteOptions(*dictionary);
    new_appearance = true;
  }
  if (kind_ == FieldKind::kPushButton) VM_TRY(WriteButton(*dictionary, is_new, new_appearance));
  if (is_new || IsModified()) dictionary->MarkEnclosingChanged();
  // A field that is no widget itself shows its value in its widgets, which the engine updates.
  if (!new_appearance || geometry_from_widget_) return Status::Ok();
  return WidgetAppearance(*this, context).Build();
}

// Finds the on state under N and D as the first key other than Off, puts its value back under the
// new name, and then lets AS and the group's value follow. Renaming "A" to "B" turns the keys A
// and Off into Off and B.
Status FormField::WriteRadioButtonName(PdfDictionary& dictionary) {
  PdfDictionary* appearances = dictionary.Find<PdfDictionary>("AP");
  ByteString old_name;
  for (const std::string_view key : {"N", "D"}) {
    PdfDictionary* states = appearances ? appearances->Find<PdfDictionary>(key) : nullptr;
    if (!states) continue;
    for (size_t i = 0; i < states->entries().size(); ++i) {
      const PdfDictionaryEntry& entry = states->entries()[i];
      if (EqualsNoCase(entry.key(), "Off")) continue;
      if (old_name.empty()) old_name.Assign(entry.key());
      // Taken before RemoveAt, because entry refers into the list that is about to shrink.
      PdfObject& state = entry.value();
      states->RemoveAt(static_cast<int>(i));
      states->SetValue(name_, state);
      states->MarkEnclosingChanged();
      // The renamed state is back in the list being walked; going on would meet it again.
      break;
    }
  }
  // A new button ends here, since it gets its appearances after its dictionary has been written.
  if (old_name.empty()) return Status::Ok();
  if (EqualsNoCase(dictionary.FindName("AS"), old_name)) dictionary.SetName("AS", name_);
  // The group, written before its buttons, names the state of the one that is on (ISO 32000-1,
  // 12.7.4.2.4): its V follows the new name now, or it would name a state that no button has.
  if (parent_ && parent_->value_.EqualsNoCase(old_name)) {
    parent_->value_ = name_;
    if (parent_->default_value_.EqualsNoCase(old_name)) parent_->default_value_ = name_;
    if (PdfDictionary* group = parent_->GetDictionary(); group && group != &dictionary) {
      if (EqualsNoCase(group->FindName("V"), old_name)) group->SetName("V", name_);
      if (EqualsNoCase(group->FindName("DV"), old_name)) group->SetName("DV", name_);
      group->MarkEnclosingChanged();
    }
  }
  return Status::Ok();
}

// Links page and widget both ways: P names the page, and Annots of the page lists the widget. It
// appends without looking for an existing entry, so it is meant for new fields. reference_ must be
// set by then.
Status FormField::WritePage(PdfDocument& document, PdfDictionary& dictionary) {
  if (page_index_ >= static_cast<int>(document.pages().size()))
    return SetError(error::kPageOutOfBounds, "Page index is out of bounds.");
  PdfDictionary* page = document.pages()[page_index_].dictionary();
  PdfIndirectObject* holder = HolderOf(page);
  if (!page || !holder) return SetError(error::kPageOutOfBounds, "Page index is out of bounds.");
  dictionary.SetReference("P", holder->id());
  PdfArray* annots = nullptr;
  VM_TRY(page->GetArray("Annots", annots));
  if (!annots) annots = &page->AddArray("Annots");
  annots->Append(PdfReference::Create(document.file(), reference_->id()));
  // Annots may be an object of its own, so both it and the page are marked.
  annots->MarkEnclosingChanged();
  page->MarkEnclosingChanged();
  return Status::Ok();
}

Status FormField::WriteFlags(PdfDictionary& dictionary, bool is_new) {
  if (!is_new && !marks_.test(kFieldFlagsMark)) return Status::Ok();
  PdfDictionary* target = &dictionary;
  if (kind_ == FieldKind::kRadioButton && parent_) {
    // A group's buttons share its flags.
    if (!marks_.test(kFieldFlagsMark)) return Status::Ok();
    target = parent_->GetDictionary();
    if (!target) return Status::Ok();
    // An Ff of its own would override the one inherited from the group.
    dictionary.RemoveKey("Ff");
  }
  const PdfNumber* old = As<PdfNumber>(GetInheritable(target, "Ff"));
  // The mask clears the bits that ToFf supplies anew and keeps the rest, among them 0x8000,
  // 0x10000 and 0x20000, with which CreateDictionary tells radio groups, push buttons and combo
  // boxes apart. A new combo box thus keeps its 0x20000.
  const uint32_t kept = (old ? static_cast<uint32_t>(old->GetInteger()) : 0) & 0xFDD38FF8;
  target->SetInteger("Ff", kept | FieldFlags::ToFf(field_flags_));
  target->MarkEnclosingChanged();
  return Status::Ok();
}

// Writes V, and AS where states exist, in the form each kind needs. It sets new_appearance for
// kinds that draw their value as text; check boxes and radio buttons merely switch between states.
Status FormField::WriteValue(PdfDictionary& dictionary, bool& new_appearance) {
  const auto radio_state = [&] {
    if (!parent_) return;
    // The value belongs to the group; the button just shows whether it is the chosen one.
    dictionary.SetName("AS", parent_->value_.EqualsNoCase(name_) ? name_.view() : "Off");
  };
  if (kind_ == FieldKind::kRadioButton) {
    radio_state();
    return Status::Ok();
  }
  if (value_.empty()) {
    dictionary.RemoveKey("V");
    dictionary.RemoveKey("AS");
    new_appearance = kind_ == FieldKind::kTextBox || kind_ == FieldKind::kListBox;
    return Status::Ok();
  }
  switch (kind_) {
    case FieldKind::kCheckBox: {
      // A box with widgets of its own shows its state in each of them (ISO 32000-1, 12.7.4.2.3):
      // the value is the on state of the first, and each widget shows its own or Off.
      PdfArray* kids = dictionary.Find<PdfArray>("Kids");
      const PdfDictionary* first = kids ? kids->Find<PdfDictionary>(0) : nullptr;
      const bool on = IsOnText(value_);
      const ByteString state =
          !on ? ByteString("Off") : GetOnStateName(first ? *first : dictionary);
      dictionary.SetName("V", state);
      if (!first) {
        dictionary.SetName("AS", state);
        return Status::Ok();
      }
      // With kids the field is no widget, so the state belongs to them.
      dictionary.RemoveKey("AS");
      for (int i = 0; i < kids->Count(); ++i) {
        PdfDictionary* kid = kids->Find<PdfDictionary>(i);
        if (!kid) continue;
        const ByteString kid_state = on ? GetOnStateName(*kid) : ByteString("Off");
        // If the first widget's on state is "Yes" and the second's is "2", turning the box on
        // writes V Yes, and the second widget shows Off.
        kid->SetName("AS", kid_state == state ? kid_state.view() : "Off");
        kid->MarkEnclosingChanged();
      }
      return Status::Ok();
    }
    case FieldKind::kRadioGroup: {
      dictionary.SetName("V", value_);
      PdfArray* kids = dictionary.Find<PdfArray>("Kids");
      if (!kids) {
        if (EqualsNoCase(dictionary.FindName("AS"), value_)) dictionary.SetName("AS", value_);
        return Status::Ok();
      }
      for (int i = 0; i < kids->Count(); ++i) {
        PdfDictionary* kid = kids->Find<PdfDictionary>(i);
        if (!kid) continue;
        ByteString state;
        ReadStateName(*kid, state);
        // value_ is not empty here, so a kid for which no state is found gets Off.
        kid->SetName("AS", state == value_ ? value_.view() : "Off");
        kid->MarkEnclosingChanged();
      }
      return Status::Ok();
    }
    case FieldKind::kListBox:
    case FieldKind::kComboBox:
      WriteSelectedIndices(dictionary);
      [[fallthrough]];
    case FieldKind::kTextBox:
      VM_TRY(WriteTextString(dictionary, "V", value_));
      new_appearance = true;
      return Status::Ok();
    default:
      return Status::Ok();
  }
}

// ISO 32000-1, 12.7.4.4: I lists the positions of the chosen options, and viewers read it before
// V; left as it was, it would show the options chosen before.
void FormField::WriteSelectedIndices(PdfDictionary& dictionary) {
  if (!dictionary.HasKey("I")) return;
  const std::vector<int> indices = OptionIndices(value_);
  if (indices.empty()) {
    // A value that matches no option has no position; without I, viewers go by V.
    dictionary.RemoveKey("I");
    return;
  }
  dictionary.RemoveKey("I");
  PdfArray& chosen = dictionary.AddArray("I");
  for (const int index : indices) chosen.Append(PdfNumber::Create(dictionary.file(), index));
}

void FormField::WriteDefaultValue(PdfDictionary& dictionary) {
  if (default_value_.empty()) {
    dictionary.RemoveKey("DV");
    return;
  }
  switch (kind_) {
    case FieldKind::kTextBox:
    case FieldKind::kListBox:
    case FieldKind::kComboBox:
      // A default that cannot be converted leaves DV as it was and does not fail the whole write.
      WriteTextString(dictionary, "DV", default_value_).Ignore();
      return;
    case FieldKind::kRadioGroup:
      dictionary.SetName("DV", default_value_);
      return;
    case FieldKind::kCheckBox: {
      // The default must name a state that the widget has.
      const bool on = EqualsNoCase(default_value_, "Yes") || EqualsNoCase(default_value_, "true") ||
                      default_value_ == "1";
      const PdfArray* kids = dictionary.Find<PdfArray>("Kids");
      const PdfDictionary* first = kids ? kids->Find<PdfDictionary>(0) : nullptr;
      dictionary.SetName("DV",
                         on ? GetOnStateName(first ? *first : dictionary) : ByteString("Off"));
      return;
    }
    default:
      return;
  }
}

void FormField::WriteOptions(PdfDictionary& dictionary) {
  // An inherited array is refilled in place, so the other fields that inherit it get the new
  // options too.
  PdfArray* options = As<PdfArray>(GetInheritable(&dictionary, "Opt"));
  if (!options) options = &dictionary.AddArray("Opt");
  options->RemoveAll();
  PdfFile& file = dictionary.file();
  for (const OptionLine& line : SplitOptionLines(options_)) {
    ByteString display, value;
    if (!PdfHelpers::ToPdfTextString(line.display, display).ok() ||
        !PdfHelpers::ToPdfTextString(line.value, value).ok()) {
      // Drops the one option that cannot be converted and goes on with the rest.
      continue;
    }
    if (line.pair) {
      PdfArray& pair = PdfArray::Create(file);
      // The PDF order is export value first, then display text: "Red=1" becomes the array of "1"
      // and "Red".
      pair.AppendString(value);
      pair.AppendString(display);
      options->Append(pair);
    } else {
      options->AppendString(display);
    }
  }
  options->MarkEnclosingChanged();
}

Status FormField::WriteButton(PdfDictionary& dictionary, bool is_new, bool& new_appearance) {
  if (is_new || marks_.test(kCaptionMark)) {
    PdfDictionary* mk = dictionary.Find<PdfDictionary>("MK");
    if (!mk) {
      mk = &dictionary.AddDictionary("MK");
      // BG comes only with an MK made here; one that is already there keeps its entries.
      VM_TRY(mk->AddArray("BG").AppendNumber(0.75293, true));
    }
    VM_TRY(WriteTextString(*mk, "CA", caption_));
    new_appearance = true;
  }
  if (is_new || marks_.test(kActionMark)) {
    // PDF/A forbids JavaScript actions, so the entry is removed there even if the record has an
    // action.
    if (settings_.enforce_pdfa || action_.empty()) {
      dictionary.RemoveKey("A");
      return Status::Ok();
    }
    PdfDictionary* action = dictionary.Find<PdfDictionary>("A");
    if (!action) {
      action = &dictionary.AddDictionary("A");
      action->SetName("S", "JavaScript");
    }
    VM_TRY(WriteTextString(*action, "JS", action_));
  }
  return Status::Ok();
}

}  // namespace vellumark
