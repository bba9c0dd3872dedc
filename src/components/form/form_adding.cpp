/*
 * Adds new form fields to the document, and bitmaps, drawings and captions to the content of the
 * current page. A field starts as a record made by CreateField; AddField fills it, gives it a
 * place and a default size, and passes it to InsertField, which settles name and parent, has the
 * dictionary and any state appearances made, and finally links the field into Fields or its
 * parent's Kids. Radio buttons need a group first, which is made on demand or, if merged with its
 * only button, split. All additions start from one shared current position, which fields and
 * captions move to the right unless it is to be kept.
 */
#include <algorithm>
#include <unordered_set>

#include "components/edit_base/bitmap_check.h"
#include "components/errors.h"
#include "components/form/form_engine.h"
#include "components/pdf_engine/pdfa.h"
#include "content/edit/image_item.h"
#include "content/model/page_content.h"
#include "core/string_util.h"
#include "pdf/numbers.h"

namespace vellumark {
namespace {

// Gives a field its two normal appearances and fills in missing colours. The key on_state must be
// the name that AS and the field value use, or a viewer finds no appearance to show.
void SetStateAppearances(PdfDocument& document, PdfDictionary& field, std::string_view on_state,
                         ObjectId on, ObjectId off) {
  PdfDictionary& states = PdfDictionary::Create(document.file());
  states.SetReference(on_state, on);
  states.SetReference("Off", off);
  PdfDictionary& appearances = field.AddDictionary("AP");
  appearances.SetValue("N", states);
  PdfDictionary* mk = field.Find<PdfDictionary>("MK");
  if (!mk) mk = &field.AddDictionary("MK");
  // Three components make an RGB colour: 1 1 1 is a white background, and 0 0 0 below a black
  // border. Colours that are already there stay.
  if (!mk->Find<PdfArray>("BG")) {
    PdfArray& background = mk->AddArray("BG");
    for (int i = 0; i < 3; ++i) background.AppendInteger(1);
  }
  if (!mk->Find<PdfArray>("BC")) {
    PdfArray& border = mk->AddArray("BC");
    for (int i = 0; i < 3; ++i) border.AppendInteger(0);
  }
}

/// The states of a sibling's appearance, with its on state renamed.
void CopyAppearanceStates(PdfDocument& document, PdfDictionary& target, const PdfDictionary& source,
                          std::string_view key, std::string_view on_state) {
  const PdfDictionary* states = source.Find<PdfDictionary>(key);
  if (!states) return;
  // Just the references are copied, so the buttons of a group share the streams. For a new button
  // "B", the sibling's states A and Off become B and Off, each with the same object id.
  PdfDictionary& copy = PdfDictionary::Create(document.file());
  for (const PdfDictionaryEntry& entry : states->entries()) {
    const PdfReference* reference = As<PdfReference>(&entry.value());
    if (!reference) continue;
    copy.SetReference(EqualsNoCase(entry.key(), "Off") ? std::string_view("Off") : on_state,
                      reference->id());
  }
  target.AddEntry(key, copy);
}

}  // namespace

// Makes the record alone; the document learns of it in InsertField. The records are held by
// pointer, so the returned reference stays valid while fields_ grows.
FormField& PdfFormEngine::CreateField(FieldKind kind, std::string_view name,
                                      std::string_view parent_name, int page_index) {
  fields_.push_back(std::make_unique<FormField>(*this, kind, name, parent_name, page_index));
  FormField& field = *fields_.back();
  CopySettings(field);
  return field;
}

// Compares without regard to case and returns the first match, or null.
FormField* PdfFormEngine::FindFieldByFullName(std::string_view name) const {
  for (const auto& field : fields_) {
    if (EqualsNoCase(field->GetFullName(), name)) return field.get();
  }
  return nullptr;
}

// Builds the dictionary in two steps: the entries that tell the kind are set here, and the rest
// comes from the record through WriteFormField. The record must therefore be filled before this
// call.
Status PdfFormEngine::CreateDictionary(FormField& field) {
  PdfDocument& doc = document();
  PdfDictionary& dictionary = PdfDictionary::Create(doc.file());
  dictionary.SetName("Type", "Annot");
  dictionary.SetName("Subtype", "Widget");
  switch (field.kind()) {
    case FieldKind::kPushButton:
      dictionary.SetName("FT", "Btn");
      // Push buttons, check boxes and radio groups are all Btn; this bit tells a push button.
      // WriteFlags keeps it when it adds the other flags.
      dictionary.SetInteger("Ff", 0x10000);
      break;
    case FieldKind::kCheckBox:
      dictionary.SetName("FT", "Btn");
      break;
    case FieldKind::kRadioGroup:
      dictionary.SetName("FT", "Btn");
      dictionary.SetInteger("Ff", 0x8000);
      field.SetFieldFlags(FieldFlags::kNoToggleToOff);
      break;
    case FieldKind::kRadioButton:
      // The group must have its object already, since Parent needs its id. The button gets no FT,
      // which it inherits from the group.
      if (FormField* parent = field.parent(); parent && parent->reference()) {
        dictionary.SetReference("Parent", parent->reference()->id());
        field.SetFieldFlags(parent->field_flags());
      }
      break;
    case FieldKind::kTextBox:
      dictionary.SetName("FT", "Tx");
      break;
    case FieldKind::kListBox:
      dictionary.SetName("FT", "Ch");
      break;
    case FieldKind::kComboBox:
      dictionary.SetName("FT", "Ch");
      dictionary.SetInteger("Ff", 0x20000);
      break;
    case FieldKind::kSignature:
      dictionary.SetName("FT", "Sig");
      break;
    default:
      break;
  }
  // Comes before WriteFormField, which finds the dictionary through this reference and enters its
  // id in the page's Annots.
  field.set_reference(&PdfReference::Create(doc.AddIndirectObject(dictionary)));
  FormContext context = MakeContext();
  VM_TRY(field.WriteFormField(context, /*is_new=*/true));
  // Everything has just been written, so no mark may remain to have it written again.
  field.ClearModified();
  return Status::Ok();
}

// Check boxes take the shared templates. A radio button copies the look of the first sibling that
// has one and falls back on the templates if there is none. It needs the finished dictionary and,
// for a button, its parent.
Status PdfFormEngine::GiveStateAppearances(FormField& field, PdfDictionary& dictionary) {
  if (field.kind() == FieldKind::kCheckBox) {
    ObjectId on, off, font;
    VM_TRY(GetTemplate(Template::kCheckOn, on));
    VM_TRY(GetTemplate(Template::kCheckOff, off));
    SetStateAppearances(document(), dictionary, "Yes", on, off);
    // Making the on template has created the font already, so this returns the cached id.
    VM_TRY(GetCheckBoxFont(font));
    AddPageFontResource(document(), field.page_index(), "F_CheckBox", font);
    return Status::Ok();
  }
  // A later button of a group looks like the first.
  const PdfArray* kids = field.parent() && field.parent()->GetDictionary()
                             ? field.parent()->GetDictionary()->Find<PdfArray>("Kids")
                             : nullptr;
  for (int i = 0; kids && i < kids->Count(); ++i) {
    const PdfDictionary* sibling = kids->Find<PdfDictionary>(i);
    const PdfDictionary* appearances = sibling ? sibling->Find<PdfDictionary>("AP") : nullptr;
    // Kids without appearances have nothing to copy, and the button must not copy from itself.
    if (!appearances || sibling == &dictionary) continue;
    PdfDictionary& copy = PdfDictionary::Create(document().file());
    for (const std::string_view key : {"N", "D", "R"})
      CopyAppearanceStates(document(), copy, *appearances, key, field.GetPartialName());
    dictionary.SetValue("AP", copy);
    // Replaces the MK written for the new button, so that border and background match the copied
    // look.
    if (PdfObject* mk = sibling->FindEntry("MK")) dictionary.SetValue("MK", *mk);
    return Status::Ok();
  }
  ObjectId on, off;
  VM_TRY(GetTemplate(Template::kRadioOn, on));
  VM_TRY(GetTemplate(Template::kRadioOff, off));
  // The on state of a radio button is named after the button, which is what the group's value is
  // compared with.
  SetStateAppearances(document(), dictionary, field.GetPartialName(), on, off);
  return Status::Ok();
}

// Joins a record to the form in a fixed order: name, parent, dictionary, appearances, link.
// Without an open document or a form it does nothing and still returns Ok.
Status PdfFormEngine::InsertField(FormField& field) {
  PdfDictionary* form = document().IsOpened() ? form_document().form() : nullptr;
  if (!form) return Status::Ok();
  if (field.name().empty()) {
    std::unordered_set<ByteString> taken;
    for (const auto& other : fields_) {
      // Lower case on both sides, because field names are compared without regard to case.
      if (other.get() != &field) taken.insert(StringUtil::ToLower(other->GetFullName()));
    }
    // Takes the first free number: with "Untitled1" and "untitled2" taken, the field becomes
    // "Untitled3".
    for (int n = 1;; ++n) {
      field.set_default_name(Concat("Untitled", n));
      if (!taken.contains(StringUtil::ToLower(field.GetFullName()))) break;
    }
  }
  if (!field.parent() && !field.parent_name().empty()) {
    FormField* parent = FindFieldByFullName(field.parent_name());
    // A radio button can stand only under a radio group; for other kinds the named parent just has
    // to exist.
    if (!parent ||
        (field.kind() == FieldKind::kRadioButton && parent->kind() != FieldKind::kRadioGroup)) {
      return SetError(error::kInvalidParentLabel, "Invalid parent label.");
    }
    field.set_parent(parent);
  }
  PdfDictionary* holder = field.parent() ? field.parent()->GetDictionary() : form;
  if (!holder) return SetError(error::kInvalidParentLabel, "Invalid parent label.");
  // A field with a parent is listed in the parent's Kids, one without in the form's Fields.
  const std::string_view key = field.parent() ? "Kids" : "Fields";
  PdfArray* list = nullptr;
  VM_TRY(holder->GetArray(key, list));
  if (!list) list = &holder->AddArray(key);

  // A record that already has an object is merely linked.
  if (!field.reference()) {
    VM_TRY(CreateDictionary(field));
    PdfDictionary* dictionary = field.GetDictionary();
    if (field.kind() == FieldKind::kCheckBox || field.kind() == FieldKind::kRadioButton)
      VM_TRY(GiveStateAppearances(field, *dictionary));
  }
  // The link comes last, so a field whose dictionary or appearances failed does not get into
  // Fields or Kids.
  list->Append(PdfReference::Create(document().file(), field.reference()->id()));
  list->MarkEnclosingChanged();
  holder->MarkEnclosingChanged();
  tree_changed_ = true;
  RefreshTerminalFlags();
  return Status::Ok();
}

// Runs fill before InsertField, because the dictionary is written from the record there; values
// set later would need another write. Position and size are set after fill and so override what it
// may have set.
Status PdfFormEngine::AddField(FormField& field, const std::function<void(FormField&)>& fill,
                               int& index) {
  const double width = FormField::DefaultWidth(field.kind());
  fill(field);
  field.SetX(position().GetXText());
  field.SetY(position().GetYText());
  ByteString text;
  // The setters take numbers as text, hence the formatting.
  VM_TRY(PdfHelpers::FormatNumber(width, text));
  field.SetWidth(text);
  VM_TRY(PdfHelpers::FormatNumber(FormField::DefaultHeight(field.kind()), text));
  field.SetHeight(text);
  if (const Status status = InsertField(field); !status.ok()) {
    // A field that could not join the form is no field of it.
    if (!fields_.empty() && fields_.back().get() == &field) fields_.pop_back();
    return status;
  }
  // With x at 50, a width of 100 and a padding of 5, the next field starts at 155.
  if (!keep_position_on_insert()) position().set_x(position().x() + width + right_padding());
  index = field_count() - 1;
  return Status::Ok();
}

// The value also serves as the default, so resetting the form brings it back.
Status PdfFormEngine::AddTextBox(std::string_view name, std::string_view value, bool password,
                                 int& index) {
  FormField& field = CreateField(FieldKind::kTextBox, name, "", position().GetPageIndex());
  return AddField(
      field,
      [&](FormField& f) {
        f.SetValue(value);
        f.SetDefaultValue(value);
        if (password) f.SetFieldFlags(FieldFlags::kPassword);
      },
      index);
}

Status PdfFormEngine::AddCheckBox(std::string_view name, bool checked, int& index) {
  FormField& field = CreateField(FieldKind::kCheckBox, name, "", position().GetPageIndex());
  return AddField(
      field,
      [&](FormField& f) {
        // WriteValue reads "true" as on and puts the name of the on state in its place; "false"
        // becomes Off.
        f.SetValue(checked ? "true" : "false");
        f.SetDefaultValue(checked ? "true" : "false");
      },
      index);
}

// The options come as lines parted by CR LF, each either a text or "display=value".
Status PdfFormEngine::AddComboBox(std::string_view name, std::string_view options,
                                  std::string_view value, int& index) {
  FormField& field = CreateField(FieldKind::kComboBox, name, "", position().GetPageIndex());
  return AddField(
      field,
      [&](FormField& f) {
        f.SetOptions(options);
        f.SetValue(value);
        f.SetDefaultValue(value);
      },
      index);
}

Status PdfFormEngine::AddListBox(std::string_view name, std::string_view options,
                                 std::string_view value, int& index) {
  FormField& field = CreateField(FieldKind::kListBox, name, "", position().GetPageIndex());
  // The output intent below is added only once the field has joined the form. Failing to add it
  // does not undo the field.
  VM_TRY(AddField(
      field,
      [&](FormField& f) {
        f.SetOptions(options);
        f.SetValue(value);
        f.SetDefaultValue(value);
      },
      index));
  // Its highlight is DeviceRGB, which PDF/A allows only with an output intent (ISO 19005-1, 6.2.2).
  if (settings().document.enforce_pdfa) AddOutputIntent("GTS_PDFA1", document()).Ignore();
  return Status::Ok();
}

// A push button has no value; its caption goes to CA in MK.
Status PdfFormEngine::AddButton(std::string_view name, std::string_view caption, int& index) {
  FormField& field = CreateField(FieldKind::kPushButton, name, "", position().GetPageIndex());
  return AddField(
      field, [&](FormField& f) { f.SetCaption(caption); }, index);
}

// Finds the group by name, makes it if there is none, or splits it if it is merged with its
// button, and then adds the button under it.
Status PdfFormEngine::AddRadioButton(std::string_view group_name, std::string_view name,
                                     bool is_default, int& index) {
  FormField* group = nullptr;
  for (const auto& field : fields_) {
    if (field->kind() == FieldKind::kRadioGroup && field->name().EqualsNoCase(group_name)) {
      group = field.get();
      break;
    }
  }
  if (!group) {
    // A field of another kind under that name could not hold the button: refused before a group
    // is made that would stay behind empty.
    if (!group_name.empty() && FindFieldByFullName(group_name))
      return SetError(error::kInvalidParentLabel, "Invalid parent label.");
    // The group is not shown itself, so it gets page index -1 and is left out of the page's
    // Annots.
    group = &CreateField(FieldKind::kRadioGroup, group_name, "", -1);
    // The group goes in first, since the button's Parent entry needs the group's object.
    VM_TRY(InsertField(*group));
  } else {
    VM_TRY(SplitMergedGroup(*group));
  }
  if (is_default) {
    // Set before the button is inserted: its AS becomes the on state if the group's value equals
    // its name at that moment.
    group->SetValue(name);
    group->SetDefaultValue(name);
  }
  FormField& field =
      CreateField(FieldKind::kRadioButton, name, group->GetFullName(), position().GetPageIndex());
  return AddField(
      field, [](FormField&) {}, index);
}

// A group that is its own only widget (ISO 32000-1, 12.7.1) keeps the field entries, and its widget
// entries move to a kid of their own, beside which the new button can stand.
Status PdfFormEngine::SplitMergedGroup(FormField& group) {
  // Relies on the order of fields_: the button record of a merged group stands right after the
  // group, and both hold the same reference. In other cases there is nothing to split.
  const auto at = std::ranges::find_if(fields_, [&](const auto& f) { return f.get() == &group; });
  if (at == fields_.end() || at + 1 == fields_.end()) return Status::Ok();
  FormField& button = **(at + 1);
  if (button.kind() != FieldKind::kRadioButton || button.reference() != group.reference())
    return Status::Ok();
  PdfDictionary* merged = group.GetDictionary();
  if (!merged) return Status::Ok();
  FormContext context = MakeContext();
  // Pending changes go into the merged dictionary first, since Load later reads the button anew
  // and would lose them. The button is first because its renaming can change the group's value.
  for (FormField* field : {&button, &group}) {
    if (!field->IsModified()) continue;
    VM_TRY(field->WriteFormField(context, /*is_new=*/false));
    field->ClearModified();
  }

  // The entries that belong to the annotation. Others, such as T, V and Ff, stay with the group.
  constexpr std::string_view kWidgetKeys[] = {
      "Rect", "Contents",     "P",  "NM", "M",  "F", "AP", "AS", "Border",
      "C",    "StructParent", "OC", "H",  "MK", "A", "AA", "BS"};
  PdfDocument& doc = document();
  PdfDictionary& widget = PdfDictionary::Create(doc.file());
  widget.SetName("Type", "Annot");
  widget.SetName("Subtype", "Widget");
  widget.SetReference("Parent", group.reference()->id());
  std::vector<PdfDictionaryEntry> moved;
  // Walks backwards, so that removing an entry does not shift those still to be visited. The entry
  // is copied, as RemoveAt takes it out of the list.
  for (int i = merged->Count(); i-- > 0;) {
    const PdfDictionaryEntry entry = merged->entries()[i];
    const bool widget_key = std::ranges::any_of(
        kWidgetKeys, [&](std::string_view key) { return EqualsNoCase(key, entry.key()); });
    if (!widget_key) continue;
    moved.push_back(entry);
    merged->RemoveAt(i);
  }
  // They were collected from back to front; reading them in reverse restores their order.
  for (auto entry = moved.rbegin(); entry != moved.rend(); ++entry)
    widget.SetValue(entry->key(), entry->value());
  PdfReference& reference = PdfReference::Create(doc.AddIndirectObject(widget));
  // From here on the button has its own object, while the group keeps the old one.
  button.set_reference(&reference);
  pages_.Collect(doc);
  VM_TRY(button.Load(pages_));

  PdfArray* kids = merged->Find<PdfArray>("Kids");
  if (!kids) kids = &merged->AddArray("Kids");
  kids->Append(PdfReference::Create(doc.file(), reference.id()));
  merged->MarkEnclosingChanged();
  if (group.page_index() >= 0 && group.page_index() < static_cast<int>(doc.pages().size())) {
    PdfDictionary* page = doc.pages()[group.page_index()].dictionary();
    // The page still lists the merged dictionary, which is no widget any more: its entry goes, and
    // the new widget is listed instead.
    if (PdfArray* annots = page ? page->Find<PdfArray>("Annots") : nullptr) {
      for (int i = 0; i < annots->Count(); ++i) {
        if (annots->Find<PdfDictionary>(i) != merged) continue;
        annots->RemoveAt(i);
        break;
      }
      annots->Append(PdfReference::Create(doc.file(), reference.id()));
      annots->MarkEnclosingChanged();
      page->MarkEnclosingChanged();
    }
  }
  RefreshTerminalFlags();
  return Status::Ok();
}

// Gives the content of the page at the current position. On failure out stays as it was, so
// callers must check the status first.
Status PdfFormEngine::CurrentPageContent(PageContent*& out) {
  const int page_index = position().GetPageIndex();
  OwnedList<PageContent>& pages = edit_document().GetPageContents();
  if (!document().IsOpened() || page_index < 0 || page_index >= static_cast<int>(pages.size()))
    return SetError(error::kPageOutOfBounds, "Page index is out of bounds.");
  out = pages[page_index].get();
  return Status::Ok();
}

// Draws an image with its top left corner at the current position, which is not moved.
Status PdfFormEngine::AddBitmap(std::string_view format, std::string_view data, int width,
                                int height, std::string_view scale_x, std::string_view scale_y) {
  PageContent* page = nullptr;
  VM_TRY(CurrentPageContent(page));
  const ByteString lower = StringUtil::ToLower(format);
  // Type and colours are picked by words found in the format: "JPEG2000 Gray" gives JPEG 2000 in
  // grey. Without a known word it is an RGB JPEG.
  const PdfImage::Type type = lower.Contains("jpeg2000") ? PdfImage::Type::kJpeg2000
                              : lower.Contains("custom") ? PdfImage::Type::kRaw
                                                         : PdfImage::Type::kJpeg;
  const std::string_view colors = lower.Contains("gray")   ? "Gray"
                                  : lower.Contains("cmyk") ? "CMYK"
                                                           : "RGB";
  // Tested before anything is put on the page, so a refused bitmap leaves no trace in its content.
  if (const auto problem = BitmapProblem(type, colors, width, height, data))
    return SetError(error::kInvalidParameter, *problem);
  // A scale that cannot be read counts as 1.
  const double sx = PdfHelpers::ParseNumber(scale_x).value_or(1);
  const double sy = PdfHelpers::ParseNumber(scale_y).value_or(1);
  const double x = position().x(), y = position().y();
  page->AddRawToken("q");
  // An image fills the unit square, so the matrix carries its size. PDF draws upwards from the
  // lower left, hence y less the height: 200 by 100 at scale 0.5 and position 50, 700 gives 100 0
  // 0 50 50 650.
  page->AddChild<MatrixItem>()->Init(
      std::vector<double>{width * sx, 0, 0, height * sy, x, y - height * sy});
  ImageItem* item = nullptr;
  VM_TRY(page->AddImageResource("", nullptr, &item));
  PdfImage& image = item->image;
  image.width = width;
  image.height = height;
  image.type = type;
  image.bits_per_component = 8;
  VM_TRY(image.SetColorSpaceName(colors));
  image.data.Assign(data);
  XObjectItem* draw = page->AddChild<XObjectItem>();
  draw->Init("");
  draw->SetImage(item);
  // Ends the block opened by q, so the image matrix does not act on later content.
  page->AddRawToken("Q");
  SetModified();
  return Status::Ok();
}

// Puts ready-made content operators on the page, scaled and moved to the current position.
Status PdfFormEngine::AddDrawing(std::string_view data, std::string_view scale_x,
                                 std::string_view scale_y) {
  PageContent* page = nullptr;
  VM_TRY(CurrentPageContent(page));
  const double sx = PdfHelpers::ParseNumber(scale_x).value_or(1);
  const double sy = PdfHelpers::ParseNumber(scale_y).value_or(1);
  // Scales first, then shifts: with scale 2 and position 50, 700 the point 10, 20 lands at 70,
  // 740.
  page->AddChild<MatrixItem>()->Init(
      std::vector<double>{sx, 0, 0, sy, position().x(), position().y()});
  // The text ends at the first null character; without one, all of it is taken.
  page->AddRawToken(data.substr(0, data.find('\0')));
  // A DeviceRGB fill needs the output intent under PDF/A (ISO 19005-1, 6.2.3.3).
  if (settings().document.enforce_pdfa && ContainsRgbOperator(data))
    AddOutputIntent("GTS_PDFA1", document()).Ignore();
  SetModified();
  return Status::Ok();
}

Status PdfFormEngine::AddCaption(std::string_view caption) {
  PageContent* content = nullptr;
  VM_TRY(CurrentPageContent(content));
  PageContent& page = *content;
  const bool pdfa = settings().document.enforce_pdfa;
  VM_TRY(page.AddTextRun(caption, position().GetXText(), position().GetYText(), style(), pdfa));
  if (!keep_position_on_insert()) {
    // The width is an estimate from the current style, so what follows may stand slightly nearer
    // or farther than the padding says.
    position().set_x(position().x() + FormField::EstimateTextWidth(caption, &style()) +
                     right_padding());
  }
  // Looked up after the text was added, so the caption's own colour counts too. A page that uses
  // CMYK gets no intent here.
  if (pdfa && !page.UsesCmyk()) AddOutputIntent("GTS_PDFA1", document()).Ignore();
  SetModified();
  return Status::Ok();
}

}  // namespace vellumark
