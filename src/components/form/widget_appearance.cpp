#include "components/form/widget_appearance.h"

#include <algorithm>

#include "components/errors.h"

#include "content/edit/edit_document.h"
#include "content/helpers/document_helpers.h"
#include "content/model/content_parser.h"
#include "core/string_util.h"
#include "core/unicode.h"
#include "document/document.h"
#include "document/document_sink.h"
#include "document/object_graph.h"
#include "fonts/font_library.h"
#include "pdf/filters.h"
#include "pdf/numbers.h"
#include "pdf/object_helpers.h"
#include "pdf/objects/stream.h"

namespace vellumark {
namespace {

/// Appends numbers in PDF number form, each followed by a blank, then the operator and CR LF.
Status AppendOperation(ByteString& out, std::initializer_list<double> operands,
                       std::string_view op) {
  for (const double operand : operands) {
    ByteString number;
    VM_TRY(PdfHelpers::FormatNumber(operand, number));
    out.Append(number);
    out.AppendChar(' ');
  }
  out.Append(op);
  out.Append("\r\n");
  return Status::Ok();
}

/// The characters of UTF-8 text: its bytes but those that continue a character.
size_t CountCharacters(std::string_view text) {
  return static_cast<size_t>(std::ranges::count_if(
      text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

PdfDictionary& FontDictionaryOf(PdfDictionary& resources) {
  PdfDictionary* fonts = resources.Find<PdfDictionary>("Font");
  return fonts ? *fonts : resources.AddDictionary("Font");
}

/// The option lines of a list box, trimmed and without empty ones; answers the index of the first
/// that equals the value without regard to case, or -1.
int SplitOptionLines(std::string_view options, std::string_view value,
                     std::vector<std::string_view>& lines) {
  int selected = -1;
  for (std::string_view rest = options; !rest.empty();) {
    const size_t end = rest.find("\r\n");
    const std::string_view line = StringUtil::Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    if (line.empty()) continue;
    if (selected < 0 && EqualsNoCase(line, value)) selected = static_cast<int>(lines.size());
    lines.push_back(line);
  }
  return selected;
}

/// The size of the font that a push button's Td moves: the first font selection beside it, else
/// a Tf whose name the parser kept as a raw token.
std::optional<double> ButtonFontSize(const TextOperatorItem& td) {
  const ContentGroup* group = td.GetParent();
  if (!group) return std::nullopt;
  for (const auto& child : group->GetChildren()) {
    if (child->IsKindOf(ContentKind::kFontSelect))
      return static_cast<const FontSelectItem&>(*child).GetSize();
  }
  const ContentItem* previous = nullptr;
  for (const auto& child : group->GetChildren()) {
    if (child->IsKindOf(ContentKind::kTextOperator)) {
      const auto& op = static_cast<const TextOperatorItem&>(*child);
      if (op.GetOperator() == "Tf" && op.GetOperands().size() == 1 && previous &&
          previous->IsKindOf(ContentKind::kRawToken) &&
          static_cast<const RawTokenItem*>(previous)->GetText().view().starts_with("/")) {
        return op.GetOperandNumber(0);
      }
    }
    previous = child.get();
  }
  return std::nullopt;
}

/// The size of a list box's font: its first font selection, else the last operand of its first
/// Tf when that is a number above 0.
std::optional<double> ListFontSize(TextBlock& block) {
  PointerList<FontSelectItem> selections;
  block.CollectFontSelections(selections);
  if (!selections.empty()) return selections.front()->GetSize();
  PointerList<TextOperatorItem> tf;
  block.CollectTextOperators("Tf", tf);
  if (tf.empty() || tf.front()->GetOperands().empty()) return std::nullopt;
  const std::optional<double> size =
      PdfHelpers::ParseNumber(tf.front()->GetOperands().back().view());
  if (!size || *size <= 0) return std::nullopt;
  return size;
}

}  // namespace

Status OwnPageResource(PdfDictionary& page, std::string_view key, PdfDictionary*& out) {
  out = nullptr;
  PdfDictionary* resources = nullptr;
  VM_TRY(page.GetDictionary("Resources", resources));
  if (!resources) {
    // A page without resources of its own shows those of its nearest ancestor (ISO 32000-1,
    // 7.7.3.4). Its own dictionary starts as a copy of them, so that it keeps its text and images.
    auto* inherited = As<PdfDictionary>(PdfHelpers::GetInheritedPageAttribute(&page, "Resources"));
    resources = &page.AddDictionary("Resources");
    if (inherited) resources->Assign(*inherited);
    page.MarkEnclosingChanged();
  }
  PdfObject* entry = resources->FindEntry(key);
  PdfDictionary* shown = nullptr;
  VM_TRY(resources->GetDictionary(key, shown));
  // A direct dictionary that came with the copy still belongs to the ancestor's resources.
  if (shown && (As<PdfReference>(entry) != nullptr || shown->parent() == resources)) {
    out = shown;
    return Status::Ok();
  }
  PdfDictionary& own = PdfDictionary::Create(page.file());
  if (shown) own.Assign(*shown);
  resources->SetValue(key, own);
  resources->MarkEnclosingChanged();
  out = resources->Find<PdfDictionary>(key);
  return Status::Ok();
}

void AddPageFontResource(PdfDocument& document, int page_index, std::string_view name,
                         ObjectId font) {
  // The appearance stream's own resources and the form's DR carry the font. Under a signature a
  // rewritten page is a change that no DocMDP level allows (ISO 32000-2, 12.8.2.2.2), so a fill
  // that the permissions allow would break the certification.
  if (document.IsSigned()) return;
  if (page_index < 0 || page_index >= static_cast<int>(document.pages().size())) return;
  PdfDictionary* page = document.pages()[page_index].dictionary();
  PdfDictionary* fonts = nullptr;
  if (!page || !OwnPageResource(*page, "Font", fonts).ok() || !fonts) return;
  if (fonts->Find<PdfDictionary>(name)) return;
  fonts->SetReference(name, font);
  fonts->MarkEnclosingChanged();
  page->MarkEnclosingChanged();
}

Status AddFontToDocument(PdfDocument& document, const FontDictionary& font, ObjectId& id) {
  DocumentSink sink(document);
  return font.AddToDocument(sink, id);
}

Status WidgetAppearance::MakeFontName(ByteString& out) {
  ByteString id;
  VM_TRY(ContentHelpers::MakeRandomId(id));
  out = Concat("F", id);
  return Status::Ok();
}

ByteString WidgetAppearance::ShownText(std::string_view text) const {
  const bool text_box = field_.kind() == FieldKind::kTextBox;
  const uint32_t flags = field_.field_flags();
  ByteString shown;
  if (text_box && (flags & FieldFlags::kPassword)) {
    // Whoever sees the page must not read the password: one star a character, not a byte.
    for (size_t i = CountCharacters(text); i > 0; --i) shown.AppendChar('*');
    return shown;
  }
  // A combo box shows the text of the option that its value exports (ISO 32000-1, 12.7.4.4).
  if (field_.kind() == FieldKind::kComboBox) return field_.OptionText(text);
  // A line break, CR LF, CR or LF, starts a line of a multi-line text box; a field of one line
  // shows it as a blank (ISO 32000-1, 12.7.4.3). Neither is a glyph.
  const bool multiline = text_box && (flags & FieldFlags::kMultiLine);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') {
      shown.AppendChar(text[i]);
      continue;
    }
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    shown.AppendChar(multiline ? '\n' : ' ');
  }
  return shown;
}

Status WidgetAppearance::EmbedFont(std::string_view text, Font& font, ObjectId& id) {
  PdfDocument& document = context_.document;
  std::shared_ptr<const FontFile> file;
  VM_TRY(context_.find_font(context_.font_name, file));
  // A character that the font has no glyph for would show as its .notdef box, or nothing.
  for (std::string_view rest = text; !rest.empty();) {
    const std::optional<char32_t> character = TakeUtf8(rest);
    if (!character || file->GetGlyph(*character) == 0)
      return field_.SetError(error::kCannotEncodeText, "Text cannot be encoded");
  }
  font.embedded = std::make_unique<Type0Font>(file, document.owner());
  ByteString ignored;
  VM_TRY(font.embedded->EncodeTextHex(text, ignored));
  VM_TRY(AddFontToDocument(document, *font.embedded, id));
  document.file().RaiseVersion(130, "1.3");
  return Status::Ok();
}

// ISO 32000-1, 12.7.2: the form's DR holds the fonts of its fields, so that a reader can edit them.
Status WidgetAppearance::ChooseFont(PdfDictionary& resources, std::string_view text, Font& font) {
  PdfDocument& document = context_.document;
  PdfDictionary* catalog = nullptr;
  VM_TRY(document.GetCatalog(catalog));
  PdfDictionary* form = nullptr;
  VM_TRY(catalog->GetDictionary("AcroForm", form));
  if (!form) form = &catalog->AddDictionary("AcroForm");
  PdfDictionary* dr = nullptr;
  VM_TRY(form->GetDictionary("DR", dr));
  if (!dr) dr = &form->AddDictionary("DR");
  PdfDictionary& form_fonts = FontDictionaryOf(*dr);
  form->MarkEnclosingChanged();
  const std::string_view font_name = context_.font_name;

  // WinAnsiEncoding has codes for Latin text alone (ISO 32000-1, D.2), and a font of the form's
  // resources is taken for that alone: other text is drawn in an embedded font that has its
  // letters, as PDF/A draws every text. A font given as a file is that file, embedded.
  ByteString letters(text);
  letters.ReplaceAll("\n", " ");
  text = letters;
  const bool reuse = FitsWinAnsi(text) && !FontLibrary::IsPath(font_name);
  const bool embed = field_.settings().enforce_pdfa || !reuse;
  for (const PdfDictionaryEntry& entry : form_fonts.entries()) {
    if (!reuse) break;
    PdfObject* value = &entry.value();
    if (!FollowReference(value).ok()) continue;
    const PdfDictionary* dictionary = As<PdfDictionary>(value);
    const PdfReference* reference = As<PdfReference>(&entry.value());
    if (!dictionary || !reference || !EqualsNoCase(dictionary->FindName("BaseFont"), font_name))
      continue;
    font.name.Assign(entry.key());
    AddPageFontResource(document, field_.page_index(), font.name, reference->id());
    FontDictionaryOf(resources).SetReference(font.name, reference->id());
    return Status::Ok();
  }

  VM_TRY(MakeFontName(font.name));
  ObjectId id;
  if (embed) {
    // PDF/A wants every font embedded (ISO 19005-1, 6.3.4); the subset covers this text.
    VM_TRY(EmbedFont(text, font, id));
  } else {
    PdfDictionary& simple = PdfDictionary::Create(document.file());
    simple.SetName("Type", "Font");
    simple.SetName("Subtype", "Type1");
    simple.SetName("BaseFont", font_name);
    simple.SetName("Encoding", "WinAnsiEncoding");
    id = document.AddIndirectObject(simple).id();
  }
  form_fonts.SetReference(font.name, id);
  form_fonts.MarkEnclosingChanged();
  AddPageFontResource(document, field_.page_index(), font.name, id);
  FontDictionaryOf(resources).SetReference(font.name, id);
  return Status::Ok();
}

Status WidgetAppearance::ShowText(Font& font, std::string_view text, ByteString& out) {
  ByteString hex;
  if (font.embedded) {
    VM_TRY(font.embedded->EncodeTextHex(text, hex));
  } else {
    SimpleFont simple(font.standard);
    VM_TRY(simple.EncodeTextHex(text, hex));
  }
  out.Append(Concat("[", hex, "] TJ\r\n"));
  return Status::Ok();
}

Status WidgetAppearance::AppendTextColor(ByteString& out) const {
  if (!context_.text_color) return Status::Ok();
  const auto& [red, green, blue] = *context_.text_color;
  return AppendOperation(out, {red, green, blue}, "rg");
}

Status WidgetAppearance::BuildContent(Font& font, double w, double h, ByteString& out) {
  const double z = context_.font_size;
  ByteString size;
  VM_TRY(PdfHelpers::FormatNumber(z, size));
  const ByteString select = Concat("/", font.name, " ", size, " Tf ");
  switch (field_.kind()) {
    case FieldKind::kPushButton: {
      const ByteString caption = field_.caption();
      out.Append("q\r\n0.75293 g\r\n");
      VM_TRY(AppendOperation(out, {0, 0, w, h}, "re"));
      out.Append("f\r\n0 G\r\n");
      VM_TRY(AppendOperation(out, {0.5, 0.5, w - 1, h - 1}, "re"));
      out.Append("s Q\r\nBT\r\n");
      out.Append(select);
      const double x = std::max(0.0, (w - static_cast<double>(caption.size()) * z * 0.5) * 0.5);
      VM_TRY(AppendOperation(out, {x, std::max(0.0, (h - z) * 0.5)}, "Td"));
      VM_TRY(ShowText(font, caption, out));
      out.Append("ET");
      return Status::Ok();
    }
    case FieldKind::kListBox: {
      const ByteString options = field_.FormatOptions(OptionsFormat::kNamesOnly);
      std::vector<std::string_view> lines;
      const int selected = SplitOptionLines(options, field_.value(), lines);
      out.Append("/Tx BMC\r\n0.600006 0.756866 0.854904 rg\r\n");
      VM_TRY(AppendOperation(out, {1, h - (selected + 1) * (z + 1) - 2, w - 2, z + 1}, "re"));
      out.Append("f\r\n");
      for (size_t i = 0; i < lines.size(); ++i) {
        out.Append("BT\r\n");
        if (i == 0) out.Append(Concat(select, "0 g\r\n"));
        VM_TRY(AppendOperation(out, {2, h - static_cast<double>(i + 1) * (z + 1)}, "Td"));
        VM_TRY(ShowText(font, lines[i], out));
        out.Append("ET\r\n");
      }
      out.Append("EMC");
      return Status::Ok();
    }
    default: {
      const ByteString shown = ShownText(field_.value());
      std::vector<std::string_view> lines;
      for (std::string_view rest = shown.view();;) {
        const size_t end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
      }
      // The first of several lines stands below the top of the box, the next ones a line lower.
      const double leading = z * 1.15;
      double y = lines.size() > 1 ? h - 2 - z : (h > 0 ? (h - z) * 0.5 : 0);
      double at_x = 0, at_y = 0;
      out.Append("/Tx BMC\r\nq\r\n");
      VM_TRY(AppendOperation(out, {2, 1, w - 4, h - 2}, "re"));
      out.Append("BT\r\n");
      VM_TRY(AppendTextColor(out));
      out.Append(select);
      for (const std::string_view line : lines) {
        // The width is estimated at half the font size a character, as for the other templates.
        const double text_width = z * 0.5 * static_cast<double>(CountCharacters(line));
        const double x = context_.quadding == 1   ? (w - text_width) * 0.5
                         : context_.quadding == 2 ? w - text_width
                                                  : 2;
        VM_TRY(AppendOperation(out, {x - at_x, y - at_y}, "Td"));
        VM_TRY(ShowText(font, line, out));
        at_x = x;
        at_y = y;
        y -= leading;
      }
      out.Append("ET\r\nQ\r\nEMC");
      return Status::Ok();
    }
  }
}

Status WidgetAppearance::NewStream(double width, double height, PdfStream*& out) {
  PdfStream& stream = PdfStream::Create(context_.document.file());
  if (field_.settings().enforce_pdfa) stream.set_data_end_text("\n");
  PdfDictionary& dictionary = stream.dictionary();
  dictionary.AddDictionary("Resources");
  VM_TRY(dictionary.SetRectangle("BBox", 0, 0, width, height));
  out = &stream;
  return Status::Ok();
}

Status WidgetAppearance::BuildValueOnly(PdfStream*& out) {
  VM_TRY(field_.CheckGeometry());
  const double w = std::max(field_.width(), 0.0), h = std::max(field_.height(), 0.0);
  PdfStream* created = nullptr;
  VM_TRY(NewStream(w, h, created));
  PdfStream& stream = *created;
  stream.dictionary().SetName("Type", "XObject");
  stream.dictionary().SetName("Subtype", "Form");
  Font font;
  VM_TRY(ChooseFont(*stream.dictionary().Find<PdfDictionary>("Resources"), field_.value(), font));
  ByteString size;
  VM_TRY(PdfHelpers::FormatNumber(context_.font_size, size));
  ByteString content = "BT\r\n";
  VM_TRY(AppendTextColor(content));
  content.Append(Concat("/", font.name, " ", size, " Tf "));
  VM_TRY(AppendOperation(content, {0, h - context_.font_size}, "Td"));
  VM_TRY(ShowText(font, field_.value(), content));
  content.Append("ET");
  VM_TRY(stream.SetData(std::move(content)));
  context_.document.AddIndirectObject(stream);
  out = &stream;
  return Status::Ok();
}

Status WidgetAppearance::Build() {
  const FieldKind kind = field_.kind();
  if (kind != FieldKind::kPushButton && kind != FieldKind::kTextBox &&
      kind != FieldKind::kComboBox && kind != FieldKind::kListBox) {
    return Status::Ok();
  }
  PdfDictionary* dictionary = field_.GetDictionary();
  if (!dictionary) return Status::Ok();
  VM_TRY(field_.CheckGeometry());
  PdfStream* existing = nullptr;
  VM_TRY(ExistingAppearance(*dictionary, existing));
  if (existing) {
    // A stream that another widget shows too is changed in a copy, which becomes this widget's
    // own only when the text could be shown in it.
    PdfStream* copy = nullptr;
    VM_TRY(CopyIfShared(*dictionary, *existing, copy));
    bool updated = false;
    VM_TRY(UpdateInPlace(copy ? *copy : *existing, updated));
    if (updated) {
      if (copy) AttachCopy(*dictionary, *existing, *copy);
      return Status::Ok();
    }
  }
  PdfDocument& document = context_.document;
  const bool list = kind == FieldKind::kListBox;
  const double w = field_.width() < 0 ? (list ? 100 : 70) : field_.width();
  const double h = field_.height() < 0 ? (list ? 60 : 20) : field_.height();

  PdfStream* created = nullptr;
  VM_TRY(NewStream(w, h, created));
  PdfStream& stream = *created;
  PdfDictionary& resources = *stream.dictionary().Find<PdfDictionary>("Resources");

  const ByteString sample =
      kind == FieldKind::kPushButton ? field_.caption()
      : list ? [&] {
          ByteString joined = field_.FormatOptions(OptionsFormat::kNamesOnly);
          joined.ReplaceAll("\r\n", " ");
          return joined;
        }()
             : ShownText(field_.value());
  Font font;
  const bool has_text = !list || !field_.options().empty();
  if (has_text) VM_TRY(ChooseFont(resources, sample, font));
  ByteString content;
  VM_TRY(BuildContent(font, w, h, content));
  VM_TRY(stream.SetData(ByteString(StringUtil::Trim(content))));
  if (context_.compress_streams) VM_TRY(PdfHelpers::FlateEncodeStream(stream));
  const ObjectId id = document.AddIndirectObject(stream).id();

  PdfDictionary* appearances = dictionary->Find<PdfDictionary>("AP");
  if (!appearances) appearances = &dictionary->AddDictionary("AP");
  if (kind == FieldKind::kPushButton && field_.settings().enforce_pdfa) {
    appearances->AddDictionary("N").SetReference("OFF", id);
    dictionary->SetName("AS", "OFF");
  } else {
    appearances->SetReference("N", id);
  }
  dictionary->MarkEnclosingChanged();
  return Status::Ok();
}

// ISO 32000-1, 12.5.5: AP N is the stream, or a dictionary of appearance states. Only a state
// dictionary of one entry whose value is a stream itself, not a reference, counts as one stream.
Status WidgetAppearance::ExistingAppearance(PdfDictionary& dictionary, PdfStream*& out) {
  out = nullptr;
  PdfDictionary* appearances = nullptr;
  VM_TRY(dictionary.GetDictionary("AP", appearances));
  if (!appearances) return Status::Ok();
  PdfObject* normal = nullptr;
  VM_TRY(appearances->GetValue("N", normal));
  if (PdfDictionary* states = As<PdfDictionary>(normal)) {
    normal = states->entries().size() == 1 ? &states->entries().front().value() : nullptr;
  }
  out = As<PdfStream>(normal);
  return Status::Ok();
}

namespace {

Status CountAppearanceUsers(PdfDocument& document, AppearanceUsers& out) {
  for (const PageRecord& page : document.pages()) {
    const PdfArray* annots =
        page.dictionary() ? page.dictionary()->Find<PdfArray>("Annots") : nullptr;
    for (int i = 0; annots && i < annots->Count(); ++i) {
      const auto* widget = annots->Find<PdfDictionary>(i);
      const auto* appearances = widget ? widget->Find<PdfDictionary>("AP") : nullptr;
      if (const auto* normal =
              appearances ? As<PdfReference>(appearances->FindEntry("N")) : nullptr)
        ++out[normal->id()];
    }
  }
  return Status::Ok();
}

}  // namespace

Status WidgetAppearance::CopyIfShared(PdfDictionary& widget, PdfStream& stream, PdfStream*& copy) {
  copy = nullptr;
  PdfIndirectObject* holder = HolderOf(&stream);
  PdfDictionary* appearances = widget.Find<PdfDictionary>("AP");
  if (!holder || !appearances || !As<PdfReference>(appearances->FindEntry("N")))
    return Status::Ok();
  std::optional<AppearanceUsers>& users = *context_.appearance_users;
  if (!users) VM_TRY(CountAppearanceUsers(context_.document, users.emplace()));
  if ((*users)[holder->id()] <= 1) return Status::Ok();
  // Written again plain, as a stream that is updated in place is.
  ByteString data;
  VM_TRY(stream.GetDecodedData(data));
  PdfStream& created = PdfStream::Create(context_.document.file());
  auto& dictionary = static_cast<PdfDictionary&>(CopyDirectObject(stream.dictionary()));
  for (const std::string_view key : {"Filter", "DecodeParms", "Length"}) dictionary.RemoveKey(key);
  created.SetDictionary(dictionary);
  VM_TRY(created.SetData(std::move(data)));
  copy = &created;
  return Status::Ok();
}

void WidgetAppearance::AttachCopy(PdfDictionary& widget, PdfStream& shared, PdfStream& copy) {
  --(*context_.appearance_users)->at(HolderOf(&shared)->id());
  PdfDictionary& appearances = *widget.Find<PdfDictionary>("AP");
  appearances.SetReference("N", context_.document.AddIndirectObject(copy).id());
  appearances.MarkEnclosingChanged();
  widget.MarkEnclosingChanged();
}

// The appearance that the form's author drew keeps its colours, border and font: only the text,
// and for a button its box, or for a list box the highlight, change.
Status WidgetAppearance::UpdateInPlace(PdfStream& stream, bool& updated) {
  updated = false;
  const FieldKind kind = field_.kind();
  const FieldSettings& settings = field_.settings();
  if (settings.enforce_pdfa && settings.pdfa_policy == 2) stream.set_data_end_text("\n");
  ByteString data;
  VM_TRY(stream.GetDecodedData(data));

  // The stream's own resources name its fonts, so that its text decodes and encodes in them.
  auto* document = dynamic_cast<EditDocument*>(&context_.document);
  PageContent block;
  block.Init(document);
  VM_TRY(block.Load(&stream.dictionary(), false));
  VM_TRY(ContentParser::Parse(data, nullptr, &block, &block, document));
  ByteString shown;
  VM_TRY(block.ExtractText(shown));

  const bool text_field = kind == FieldKind::kTextBox || kind == FieldKind::kComboBox;
  const ByteString text =
      kind == FieldKind::kPushButton ? field_.caption() : ShownText(field_.value());
  // A stream that draws no text, such as the empty /Tx BMC EMC of a field left blank, has no
  // place for the new text: a new appearance must show it.
  if ((text_field || kind == FieldKind::kPushButton) && shown.empty() && !text.empty())
    return Status::Ok();
  // One text object cannot break its line: lines are drawn anew.
  if (text.view().find('\n') != std::string_view::npos) return Status::Ok();

  if (text_field) {
    if (shown == text) {
      updated = true;
      return Status::Ok();
    }
    // The stream's resources cannot take another font, so a font that has no code for some
    // character of the text, such as a subset, leaves the text to a new appearance.
    for (const std::string_view op : {"Tj", "TJ"}) {
      PointerList<TextOperatorItem> showing;
      block.CollectTextOperators(op, showing);
      for (TextOperatorItem* item : showing) {
        const EditFont* font = item->GetString() ? item->GetString()->GetFont() : nullptr;
        if (font && !font->CanEncode(text)) return Status::Ok();
      }
    }
    updated = true;
    block.ReplaceText(shown, text);
  } else if (kind == FieldKind::kPushButton) {
    VM_TRY(UpdateButton(stream, block, shown));
  } else {
    updated = true;
    PointerList<RectangleItem> rectangles;
    block.CollectRectangles(rectangles);
    if (rectangles.size() != 1) return Status::Ok();
    const std::optional<double> size = ListFontSize(block);
    if (!size) return Status::Ok();
    const ByteString options = field_.FormatOptions(OptionsFormat::kNamesOnly);
    std::vector<std::string_view> lines;
    const int selected = SplitOptionLines(options, field_.value(), lines);
    if (field_.height() >= 0) {
      rectangles.front()->SetValue(1, field_.height() - (selected + 1) * (*size + 1) - 2);
      rectangles.front()->SetValue(3, *size + 1);
    }
  }
  updated = true;

  ByteString content;
  VM_TRY(block.WriteContent(content));
  VM_TRY(stream.SetData(ByteString(StringUtil::Trim(content))));
  PdfDictionary& stream_dictionary = stream.dictionary();
  if (stream_dictionary.HasKey("Filter")) {
    stream_dictionary.RemoveKey("Filter");
    stream_dictionary.RemoveKey("DecodeParms");
    if (context_.compress_streams) VM_TRY(PdfHelpers::FlateEncodeStream(stream));
  }
  stream.MarkEnclosingChanged();
  return Status::Ok();
}

Status WidgetAppearance::UpdateButton(PdfStream& stream, PageContent& block,
                                      std::string_view shown) {
  const double width = field_.width(), height = field_.height();
  if (PdfArray* box = stream.dictionary().Find<PdfArray>("BBox"); box && box->Count() == 4) {
    if (auto* right = As<PdfNumber>(box->GetItemPointer(2))) VM_TRY(right->SetValue(width));
    if (auto* top = As<PdfNumber>(box->GetItemPointer(3))) VM_TRY(top->SetValue(height));
  }
  const ByteString caption = field_.caption();
  block.ReplaceText(shown, caption);

  PointerList<TextOperatorItem> moves;
  block.CollectTextOperators("Td", moves);
  if (moves.size() == 1) {
    if (const std::optional<double> size = ButtonFontSize(*moves.front())) {
      const double n = static_cast<double>(caption.size());
      const double x = width <= 0 ? 2 : std::max(0.0, (width - *size * 0.5 * n) * 0.5);
      VM_TRY(moves.front()->SetOperand(0, x));
      VM_TRY(moves.front()->SetOperand(1, std::max(0.0, (height - context_.font_size) * 0.5)));
    }
  }
  PointerList<RectangleItem> rectangles;
  block.CollectRectangles(rectangles);
  if (rectangles.size() == 1) {
    rectangles.front()->SetValue(2, width);
    rectangles.front()->SetValue(3, height);
  }
  return Status::Ok();
}

}  // namespace vellumark
