#include <array>
#include <optional>

#include "content/edit/edit_document.h"
#include "content/helpers/document_helpers.h"
#include "core/configurable_object.h"
#include "core/unicode.h"
#include "document/document_sink.h"
#include "fonts/font_dictionary.h"
#include "fonts/font_library.h"

namespace vellumark {
namespace {

/// The prefix and eight random lower-case hexadecimal digits: a name that no resource of the page
/// is likely to have yet.
ByteString NewResourceName(std::string_view prefix, const PdfDictionary* taken) {
  for (;;) {
    // Without random data the name is the prefix alone, and the loop stops there.
    ByteString id;
    ContentHelpers::MakeRandomId(id).Ignore();
    ByteString name = Concat(prefix, id);
    if (id.empty() || !taken || !taken->HasKey(name)) return name;
  }
}

/// Selects the new font for each run and the old one again after it. A selection that added text
/// made for itself is named instead. Each group that holds such runs is built again once, so that
/// a page of a hundred thousand runs costs one pass over its items, not one a run.
void SelectFontForRuns(const PointerList<TextOperatorItem>& runs, std::string_view resource) {
  HashMap<const ContentItem*, const FontSelectItem*> around;
  std::vector<ContentGroup*> parents;
  for (TextOperatorItem* run : runs) {
    FontSelectItem* selection = run->GetString()->GetFontSelection();
    if (!selection) continue;
    if (selection->GetName().empty()) {
      selection->SetName(resource);
      continue;
    }
    ContentGroup* parent = run->GetParent();
    if (!parent || !around.emplace(run, selection).second) continue;
    if (std::find(parents.begin(), parents.end(), parent) == parents.end())
      parents.push_back(parent);
  }
  for (ContentGroup* parent : parents) {
    OwnedList<ContentItem> children;
    children.reserve(parent->GetChildren().size());
    const auto select = [&](std::string_view name, double size, std::string_view op) {
      auto item = std::make_unique<FontSelectItem>();
      item->Init(name, size, op);
      item->SetParent(parent);
      children.push_back(std::move(item));
    };
    for (auto& child : parent->GetChildren()) {
      const auto found = around.find(child.get());
      if (found == around.end()) {
        children.push_back(std::move(child));
        continue;
      }
      const FontSelectItem& selection = *found->second;
      select(resource, selection.GetSize(), "Tf");
      children.push_back(std::move(child));
      select(selection.GetName(), selection.GetSize(), selection.GetOperator());
    }
    parent->GetChildren() = std::move(children);
    parent->MarkModified();
  }
}

/// Enters the written font in the resources of the page, and gives the page's entries of the new
/// font its resource name.
Status AddFontToPage(PdfDocument& document, PageContent& page, std::string_view resource,
                     ObjectId id, EditFont& font) {
  PdfDictionary* fonts = page.GetFontDictionary();
  if (!fonts) return error::kPdfInternal;
  if (!fonts->HasKey(resource)) {
    ContentHelpers::SetReferenceEntry(*fonts, document, id, resource);
    fonts->MarkEnclosingChanged();
  }
  for (auto& entry : page.fonts())
    if (entry.item == &font && entry.name.empty()) entry.name.Assign(resource);
  return Status::Ok();
}

/// Enters the written font on the pages of the runs and on those whose written content selects
/// it, and selects it for each run.
Status AddFontToPages(PdfDocument& document, const PointerList<TextOperatorItem>& runs,
                      const std::vector<PageContent*>& selecting, std::string_view resource,
                      ObjectId id, EditFont& font) {
  for (PageContent* page : selecting) VM_TRY(AddFontToPage(document, *page, resource, id, font));
  PointerList<TextOperatorItem> selected;
  for (TextOperatorItem* run : runs) {
    PageContent* page = run->GetPage();
    if (!page) continue;
    VM_TRY(AddFontToPage(document, *page, resource, id, font));
    selected.push_back(run);
  }
  SelectFontForRuns(selected, resource);
  return Status::Ok();
}

/// Appends the codes of the text in the subset, and tells the font of the codes it gave.
Status EncodeInSubset(Type0Font& subset, EditFont& font, std::string_view text, ByteString& out) {
  const size_t known = subset.characters().size();
  VM_TRY(subset.EncodeTextHex(text, out));
  for (size_t code = known; code < subset.characters().size(); ++code)
    font.AddSubsetCode(code, subset.characters()[code]);
  return Status::Ok();
}

PdfDictionary* ResolveDictionary(PdfDocument& document, ObjectId id) {
  PdfReference& reference = PdfReference::Create(document.file(), id);
  PdfObject* value = nullptr;
  return reference.GetValue(value).ok() ? As<PdfDictionary>(value) : nullptr;
}

}  // namespace

void EditDocument::CollectTextRuns(ContentGroup& group, PointerList<TextOperatorItem>& out) const {
  for (const auto& child : group.GetChildren()) {
    if (child->IsKindOf(ContentKind::kTextObject) || child->IsKindOf(ContentKind::kTextBlock)) {
      CollectTextRuns(static_cast<ContentGroup&>(*child), out);
    } else if (child->IsKindOf(ContentKind::kTextOperator)) {
      auto& op = static_cast<TextOperatorItem&>(*child);
      TextStringItem* text = op.GetString();
      // Only text in a font that the document lacks needs one written. A run that replacement
      // touched but whose font can show it keeps its font.
      if (op.IsShowing() && text && text->GetFont() && !text->GetFont()->GetDictionary() &&
          !text->GetText().empty()) {
        out.push_back(&op);
      }
    }
  }
}

// The fonts that a save embeds are written alike at every PDF/A level.
Status EditDocument::WriteChanges(bool enforce_pdfa, int pdfa_policy, int /*pdfa_level*/) {
  PointerList<TextOperatorItem> runs;
  for (const auto& page : pages_) CollectTextRuns(*page, runs);

  std::vector<EditFont*> fonts;
  for (TextOperatorItem* run : runs) {
    EditFont* font = run->GetString()->GetFont();
    if (std::find(fonts.begin(), fonts.end(), font) == fonts.end()) fonts.push_back(font);
  }
  for (const auto& [font, page] : selected_fonts_)
    if (std::find(fonts.begin(), fonts.end(), font) == fonts.end()) fonts.push_back(font);
  for (EditFont* font : fonts) {
    PointerList<TextOperatorItem> font_runs;
    for (TextOperatorItem* run : runs)
      if (run->GetString()->GetFont() == font) font_runs.push_back(run);
    // Content written before the save encoded its text for a subset or a standard font
    // already, which is then what the save writes.
    if (subsets_.contains(font) || font->must_embed() ||
        (font->resource_name().empty() &&
         (enforce_pdfa || StandardFontId(font->GetName()) == StandardFont::kNone))) {
      VM_TRY(WriteEmbeddedFont(*font, font_runs));
    } else {
      VM_TRY(WriteStandardFont(*font, font_runs));
    }
  }
  selected_fonts_.clear();
  VM_TRY(WriteImages());
  // A rewrite that pages share is written once, as the one stream that they show, and so is a
  // stream common to the pages written around their streams.
  written_rewrites_.clear();
  written_references_.clear();
  common_streams_.clear();
  size_t parts = 0;
  for (const auto& page : pages_) parts += page->WrittenPartsBound();
  written_pieces_.Reserve(parts, pages_.size());
  const Status status = [&] {
    for (const auto& page : pages_) VM_TRY(page->WriteContents(enforce_pdfa, pdfa_policy));
    return Status::Ok();
  }();
  written_rewrites_.clear();
  written_references_.clear();
  common_streams_.clear();
  written_pieces_.ReleaseTable();
  file().set_written_on_save(written_pieces_.empty() ? nullptr : &written_pieces_);
  return status;
}

std::string_view EditDocument::NewFontResource(EditFont& font, const PdfDictionary* taken) {
  if (font.resource_name().empty()) font.set_resource_name(NewResourceName("F", taken));
  return font.resource_name();
}

void EditDocument::NoteFontSelected(PageContent& page, EditFont& font) {
  for (const auto& entry : page.fonts())
    if (entry.item == &font && entry.name == font.resource_name()) return;
  // The page reads what it wrote under that name before the save as after it.
  page.fonts().push_back({ByteString(font.resource_name()), &font});
  selected_fonts_.emplace_back(&font, &page);
}

Status EditDocument::WriteStandardFont(EditFont& edit_font,
                                       const PointerList<TextOperatorItem>& runs) {
  DocumentSink sink(*this, deflates_added_streams());
  const SimpleFont font(StandardFontId(edit_font.GetName()));
  ObjectId id;
  VM_TRY(font.AddToDocument(sink, id));
  std::vector<PageContent*> selecting;
  for (const auto& [selected, page] : selected_fonts_)
    if (selected == &edit_font) selecting.push_back(page);
  const PdfDictionary* taken =
      runs.empty() ? nullptr : runs.front()->GetPage()->GetFontDictionary();
  const ByteString resource(NewFontResource(edit_font, taken));
  VM_TRY(AddFontToPages(*this, runs, selecting, resource, id, edit_font));
  // The runs are encoded by WinAnsiEncoding, which the font now names.
  edit_font.SetDictionary(ResolveDictionary(*this, id));
  return Status::Ok();
}

bool EditDocument::EmbedsNewFont(const EditFont& font) const {
  if (font.must_embed() || subsets_.contains(&font)) return true;
  return font.resource_name().empty() &&
         (embeds_new_fonts_ || StandardFontId(font.GetName()) == StandardFont::kNone);
}

Status EditDocument::NewSubset(const EditFont& font, Type0Font*& out) {
  std::unique_ptr<Type0Font>& subset = subsets_[&font];
  if (!subset) {
    std::shared_ptr<const FontFile> file;
    const Status status = find_font_ ? find_font_(font.GetName(), file) : error::kBadFont;
    if (!status.ok()) {
      subsets_.erase(&font);
      return SetError(status, Concat("Font file not found for ", font.GetName()));
    }
    subset = std::make_unique<Type0Font>(std::move(file), owner());
  }
  out = subset.get();
  return Status::Ok();
}

Status EditDocument::EncodeInNewSubset(EditFont& font, std::string_view text, ByteString& out) {
  VM_TRY(CheckNewFontShows(font, text));
  // The save reports a font file that is missing, naming it; until then it is no error.
  ConfigurableObject* errors = owner();
  const ByteString before = errors ? errors->last_error_text() : ByteString();
  Type0Font* subset = nullptr;
  if (const Status status = NewSubset(font, subset); !status.ok()) {
    if (errors) errors->SetErrorText(before);
    return status;
  }
  return EncodeInSubset(*subset, font, text, out);
}

Status EditDocument::CheckNewFontShows(EditFont& font, std::string_view text) {
  std::optional<char32_t> missing;
  ByteString shown_in(font.GetName());
  if (EmbedsNewFont(font)) {
    ConfigurableObject* errors = owner();
    const ByteString before = errors ? errors->last_error_text() : ByteString();
    Type0Font* subset = nullptr;
    if (!NewSubset(font, subset).ok()) {
      if (errors) errors->SetErrorText(before);
      return Status::Ok();
    }
    missing = subset->FindMissing(text);
    shown_in.Assign(subset->file().postscript_name());
  } else if (!font.CanEncode(text)) {
    for (std::string_view rest = text; !rest.empty() && !missing;) {
      const std::string_view before = rest;
      const char32_t character = TakeUtf8(rest).value_or(kReplacementCharacter);
      if (rest.size() == before.size()) rest.remove_prefix(1);
      if (!font.CanEncode(before.substr(0, before.size() - rest.size()))) missing = character;
    }
    shown_in.Append(" in WinAnsiEncoding");
  }
  if (!missing) return Status::Ok();
  ByteString why("Text cannot be encoded: ");
  why.AppendFormat("U+%04X (", unsigned{*missing});
  AppendUtf8(why, *missing);
  why.Append(Concat(") is not in ", shown_in, "."));
  return SetError(error::kCannotEncodeText, why);
}

Status EditDocument::WriteEmbeddedFont(EditFont& edit_font,
                                       const PointerList<TextOperatorItem>& runs) {
  Type0Font* font = nullptr;
  VM_TRY(NewSubset(edit_font, font));
  for (TextOperatorItem* run : runs) {
    TextStringItem& text = *run->GetString();
    ByteString hex;
    VM_TRY(EncodeInSubset(*font, edit_font, text.GetText(), hex));
    text.SetEncodedKeepingText(hex);
  }
  DocumentSink sink(*this, deflates_added_streams());
  ObjectId id;
  VM_TRY(font->AddToDocument(sink, id));
  // The pages whose written content selects it and those of the runs, under one name.
  std::vector<PageContent*> selecting;
  for (const auto& [selected, page] : selected_fonts_)
    if (selected == &edit_font) selecting.push_back(page);
  PageContent* first =
      !runs.empty() ? runs.front()->GetPage() : (!selecting.empty() ? selecting.front() : nullptr);
  const ByteString resource(
      NewFontResource(edit_font, first ? first->GetFontDictionary() : nullptr));
  VM_TRY(AddFontToPages(*this, runs, selecting, resource, id, edit_font));
  // Its codes are the glyphs of the subset written, which no further text can extend: text
  // after the save that needs another character takes a new font.
  edit_font.MarkWritten(ResolveDictionary(*this, id));
  subsets_.erase(&edit_font);
  PdfDocument::file().RaiseVersion(130, "1.3");
  return Status::Ok();
}

Status EditDocument::WriteImages() {
  DocumentSink sink(*this, deflates_added_streams());
  for (const auto& image : images_) {
    if (image->GetSourceStream() || !image->resource_name().empty()) continue;
    ObjectId id;
    VM_TRY(image->image.AddToDocument(sink, id));
    for (const auto& page : pages_) {
      bool shown = false;
      // Every XObject item that shows it, nested ones too.
      std::vector<ContentGroup*> groups = {page.get()};
      while (!groups.empty()) {
        ContentGroup* group = groups.back();
        groups.pop_back();
        for (const auto& child : group->GetChildren()) {
          if (child->IsKindOf(ContentKind::kXObject) &&
              static_cast<XObjectItem&>(*child).GetImage() == image.get()) {
            shown = true;
          } else if (child->IsKindOf(ContentKind::kGroup)) {
            groups.push_back(static_cast<ContentGroup*>(child.get()));
          }
        }
      }
      if (!shown) continue;
      if (image->resource_name().empty())
        image->set_resource_name(NewResourceName("Im", page->GetXObjectDictionary()));
      groups = {page.get()};
      while (!groups.empty()) {
        ContentGroup* group = groups.back();
        groups.pop_back();
        for (const auto& child : group->GetChildren()) {
          if (child->IsKindOf(ContentKind::kXObject) &&
              static_cast<XObjectItem&>(*child).GetImage() == image.get()) {
            static_cast<XObjectItem&>(*child).SetName(image->resource_name());
          } else if (child->IsKindOf(ContentKind::kGroup)) {
            groups.push_back(static_cast<ContentGroup*>(child.get()));
          }
        }
      }
      PdfDictionary* xobjects = page->GetXObjectDictionary();
      if (!xobjects) return error::kPdfInternal;
      if (!xobjects->HasKey(image->resource_name())) {
        ContentHelpers::SetReferenceEntry(*xobjects, *this, id, image->resource_name());
        xobjects->MarkEnclosingChanged();
      }
      for (auto& entry : page->images())
        if (entry.item == image.get() && entry.name.empty()) entry.name = image->resource_name();
      page->MarkModified();
    }
    if (image->resource_name().empty()) image->set_resource_name(NewResourceName("Im", nullptr));
  }
  return Status::Ok();
}

}  // namespace vellumark
