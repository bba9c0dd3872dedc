#include "content/model/page_content.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

#include "content/edit/edit_document.h"
#include "content/edit/shared_content.h"
#include "content/model/content_parser.h"
#include "content/model/content_source.h"
#include "pdf/filters.h"
#include "pdf/object_helpers.h"

namespace vellumark {
namespace {

/// A reference to the indirect object that holds `value`, under `key`, when the key is missing.
void AddReferenceEntry(PdfDictionary& dictionary, std::string_view key, PdfObject* value) {
  PdfIndirectObject* holder = HolderOf(value);
  if (key.empty() || !holder || dictionary.HasKey(key)) return;
  dictionary.SetReference(key, holder->id());
  dictionary.MarkEnclosingChanged();
  holder->MarkChanged();
}

}  // namespace

void PageContent::Init(EditDocument* document) {
  document_ = document;
  page_ = nullptr;
  resources_ = nullptr;
  font_dictionary_ = nullptr;
  xobject_dictionary_ = nullptr;
  modified_ = false;
  parsed_bytes_ = 0;
}

Status PageContent::Load(PdfDictionary* page, bool load_images) {
  VM_TRY(Open(page, load_images));
  return EnsureParsed();
}

Status PageContent::Open(PdfDictionary* page, bool load_images) {
  page_ = page;
  GetChildren().clear();
  rectangles_.clear();
  grids_.clear();
  fonts_.clear();
  graphics_state_fonts_.clear();
  images_.clear();
  parsed_bytes_ = 0;
  VM_TRY(LoadResources(load_images));

  ContentSource source;
  VM_TRY(source.Open(page, &writable_));
  // Content that could not be read as content gives no items, as an empty one.
  if (!source.AtEnd()) AddChild<PendingContent>()->Init(this, page);
  // Reading is no change: only an edit makes the page be written again.
  modified_ = false;
  return Status::Ok();
}

Status PageContent::EnsureParsed() {
  int index = -1;
  for (int i = 0; i < ChildCount() && index < 0; ++i)
    if (GetChild(i)->IsKindOf(ContentKind::kPendingContent)) index = i;
  if (index < 0) return Status::Ok();
  auto& pending = static_cast<PendingContent&>(*GetChild(index));
  ByteString content;
  VM_TRY(pending.GetContent(content));
  TextBlock block;
  rectangles_.clear();
  grids_.clear();
  VM_TRY(ContentParser::Parse(content, &rectangles_, &block, this, document_));
  AddParsedBytes(content.size());
  // Written content was bracketed when it was written.
  if (!pending.rewritten()) VM_TRY(ContentParser::WrapInSaveRestore(block));
  const bool modified = modified_;
  RemoveChild(index);
  for (auto& item : block.GetChildren()) InsertChild(std::move(item), index++);
  block.GetChildren().clear();
  modified_ = modified;
  SortRectangles();
  BuildRectangleGrids();
  return Status::Ok();
}

PointerList<RectangleItem>& PageContent::GetRectangles() {
  EnsureParsed().Ignore();
  return rectangles_;
}

const OwnedList<RectangleGrid>& PageContent::GetRectangleGrids() {
  EnsureParsed().Ignore();
  return grids_;
}

Status PageContent::ReplacePageText(std::string_view pattern, std::string_view substitute,
                                    int& count) {
  count = 0;
  int index = -1;
  for (int i = 0; i < ChildCount() && index < 0; ++i)
    if (GetChild(i)->IsKindOf(ContentKind::kPendingContent)) index = i;
  if (index >= 0 && ChildCount() == 1) return ReplaceStoredText(pattern, substitute, count);
  if (index >= 0) return ReplaceBesideAdditions(index, pattern, substitute, count);
  return TextBlock::ReplaceAllText(pattern, substitute, count);
}

Status PageContent::ReplaceStoredText(std::string_view pattern, std::string_view substitute,
                                      int& count, TextChanges* decided,
                                      std::optional<PendingContent::Kept>* kept) {
  // Read as it stands: the page is written again only when an occurrence is replaced.
  auto& pending = static_cast<PendingContent&>(*GetChild(0));
  if (kept) *kept = pending.Keep();
  bool tree = false;
  std::vector<TextEdit> edits;
  VM_TRY(pending.ReplaceText(pattern, substitute, count, tree, edits));
  if (tree) {
    // The content left as it was; the items that it is parsed into take the edits.
    if (kept) kept->reset();
    VM_TRY(EnsureParsed());
    TextChanges changes;
    if (const Status status = DecideTextEdits(edits, decided ? *decided : changes); !status.ok()) {
      count = 0;
      return status;
    }
    changes.Make();
  }
  if (count > 0) MarkModified();
  return Status::Ok();
}

// Items that an edit added, such as a stamp, are written in streams of their own beside the
// page's streams (WriteAdditions), so the content that the file holds is replaced through the
// readings that pages share, as on a page with nothing added, and only the added items are
// parsed: a stamp on every page over one template would otherwise have every page parse the
// template whole. Each part is replaced with the others set aside and the host is asked in the
// order of the page; the parts change only once each could take its edits, so that a failed
// replacement leaves the page as it was, as on a page replaced whole. The page's text runs from
// one part into the next, so a page where an occurrence may cross a part's end is replaced whole.
Status PageContent::ReplaceBesideAdditions(int index, std::string_view pattern,
                                           std::string_view substitute, int& count) {
  Children& children = GetChildren();
  Children before(std::make_move_iterator(children.begin()),
                  std::make_move_iterator(children.begin() + index));
  Children after(std::make_move_iterator(children.begin() + index + 1),
                 std::make_move_iterator(children.end()));
  Children stored;
  stored.push_back(std::move(children[index]));
  children.clear();
  ByteString before_text;
  ByteString after_text;
  Status status = WithItems(before, [&] { return ExtractText(before_text); });
  if (status.ok()) status = WithItems(after, [&] { return ExtractText(after_text); });
  const bool apart = status.ok() && !MayCross(pattern, before_text, after_text);
  int counts[3] = {0, 0, 0};
  TextChanges changes[3];
  std::optional<PendingContent::Kept> kept;
  const bool modified = modified_;
  if (apart) {
    status = WithItems(
        before, [&] { return DecideReplacement(pattern, substitute, counts[0], changes[0]); });
    if (status.ok()) {
      status = WithItems(stored, [&] {
        return ReplaceStoredText(pattern, substitute, counts[1], &changes[1], &kept);
      });
    }
    if (status.ok()) {
      status = WithItems(
          after, [&] { return DecideReplacement(pattern, substitute, counts[2], changes[2]); });
    }
    if (!status.ok()) {
      // The content took its edits when it could; it was kept only then.
      if (kept) static_cast<PendingContent&>(*stored[0]).PutBack(std::move(*kept));
      modified_ = modified;
    }
  }
  children = std::move(before);
  for (auto* part : {&stored, &after})
    for (auto& item : *part) children.push_back(std::move(item));
  VM_TRY(status);
  if (!apart) {
    VM_TRY(EnsureParsed());
    return TextBlock::ReplaceAllText(pattern, substitute, count);
  }
  int64_t total = 0;
  for (const int part_count : counts) total += part_count;
  if (total > INT_MAX) {
    constexpr std::string_view kText =
        "The page shows more occurrences of the pattern than a count can hold.";
    if (kept) static_cast<PendingContent&>(*GetChild(index)).PutBack(std::move(*kept));
    modified_ = modified;
    return document_ ? document_->SetError(error::kDecompression, kText)
                     : SetError(error::kDecompression, kText);
  }
  for (TextChanges& part : changes) part.Make();
  count = static_cast<int>(total);
  if (count > 0) MarkModified();
  return Status::Ok();
}

bool PageContent::MayCross(std::string_view pattern, std::string_view before,
                           std::string_view after) {
  for (size_t cut = 1; cut < pattern.size(); ++cut)
    if (before.ends_with(pattern.substr(0, cut)) || after.starts_with(pattern.substr(cut)))
      return true;
  return false;
}

Status PageContent::WithItems(Children& items, const std::function<Status()>& work) {
  if (items.empty()) return Status::Ok();
  Children& children = GetChildren();
  Children others = std::move(children);
  children = std::move(items);
  const Status status = work();
  items = std::move(children);
  children = std::move(others);
  return status;
}

int PageContent::ReplaceText(std::string_view pattern, std::string_view substitute) {
  int count = 0;
  return ReplacePageText(pattern, substitute, count).ok() ? count : 0;
}

Status PageContent::LoadResources(bool load_images) {
  color_space_names_.Clear();
  auto* resources = As<PdfDictionary>(PdfHelpers::GetInheritedPageAttribute(page_, "Resources"));
  // A form XObject, such as a widget's appearance, has resources of its own (ISO 32000-1, 8.10.1).
  if (!resources && page_ && page_->FindName("Subtype") == "Form")
    resources = page_->Find<PdfDictionary>("Resources");
  if (!resources) return Status::Ok();
  resources_ = resources;

  VM_TRY(resources->GetDictionary("Font", font_dictionary_));
  if (font_dictionary_) {
    for (const PdfDictionaryEntry& entry : font_dictionary_->entries()) {
      PdfDictionary* font = nullptr;
      VM_TRY(font_dictionary_->GetDictionary(entry.key(), font));
      // A font that cannot be read is left out, as the page can still be edited without it.
      if (font) AddFontResource(entry.key(), font).Ignore();
    }
  }
  VM_TRY(resources->GetDictionary("XObject", xobject_dictionary_));
  if (load_images && xobject_dictionary_) {
    for (const PdfDictionaryEntry& entry : xobject_dictionary_->entries()) {
      PdfStream* stream = nullptr;
      VM_TRY(xobject_dictionary_->GetValue(entry.key(), stream));
      if (stream) VM_TRY(AddImageResource(entry.key(), stream));
    }
  }
  VM_TRY(LoadGraphicsStateFonts(*resources));
  PdfDictionary* color_spaces = nullptr;
  VM_TRY(resources->GetDictionary("ColorSpace", color_spaces));
  if (color_spaces) {
    for (const PdfDictionaryEntry& entry : color_spaces->entries())
      color_space_names_.Append(entry.key());
  }
  return Status::Ok();
}

Status PageContent::LoadGraphicsStateFonts(const PdfDictionary& resources) {
  graphics_state_fonts_.clear();
  PdfDictionary* states = nullptr;
  VM_TRY(resources.GetDictionary("ExtGState", states));
  if (!states) return Status::Ok();
  for (const PdfDictionaryEntry& entry : states->entries()) {
    PdfDictionary* state = nullptr;
    PdfArray* font = nullptr;
    PdfDictionary* dictionary = nullptr;
    PdfNumber* size = nullptr;
    // An entry that is not [font size] sets no font; the page reads without it, as without a
    // font that cannot be read.
    if (!states->GetDictionary(entry.key(), state).ok() || !state ||
        !state->GetArray("Font", font).ok() || !font || font->Count() != 2 ||
        !font->GetItem(0, dictionary).ok() || !dictionary || !font->GetItem(1, size).ok() || !size)
      continue;
    EditFont* edit_font = nullptr;
    if (document_ && document_->FindOrAddFont(dictionary, &edit_font).ok())
      graphics_state_fonts_.push_back({ByteString(entry.key()), edit_font, size->GetValue()});
  }
  return Status::Ok();
}

PdfDictionary* PageContent::GetResources() {
  if (resources_ || !page_) return resources_;
  resources_ = &page_->AddDictionary("Resources");
  page_->MarkEnclosingChanged();
  return resources_;
}

PdfDictionary* PageContent::CreateResourceDictionary(std::string_view key) {
  PdfDictionary* resources = GetResources();
  if (!resources) return nullptr;
  PdfDictionary* dictionary = nullptr;
  if (!PdfHelpers::GetOrAddDictionary(*resources, key, dictionary).ok()) return nullptr;
  resources->MarkEnclosingChanged();
  return dictionary;
}

PdfDictionary* PageContent::GetFontDictionary() {
  if (!font_dictionary_) font_dictionary_ = CreateResourceDictionary("Font");
  return font_dictionary_;
}

PdfDictionary* PageContent::GetXObjectDictionary() {
  if (!xobject_dictionary_) xobject_dictionary_ = CreateResourceDictionary("XObject");
  return xobject_dictionary_;
}

Status PageContent::AddFontResource(std::string_view name, PdfDictionary* font, EditFont** out) {
  EditFont* edit_font = nullptr;
  if (document_) VM_TRY(document_->FindOrAddFont(font, &edit_font));
  fonts_.push_back({ByteString(name), edit_font});
  if (out) *out = edit_font;
  return Status::Ok();
}

Status PageContent::AddImageResource(std::string_view name, PdfStream* image, ImageItem** out) {
  ImageItem* item = nullptr;
  if (document_) VM_TRY(document_->FindOrAddImage(image, &item));
  images_.push_back({ByteString(name), item});
  if (out) *out = item;
  return Status::Ok();
}

EditFont* PageContent::FindFont(std::string_view resource_name) const {
  for (const auto& font : fonts_)
    if (font.name == resource_name) return font.item;
  return nullptr;
}

const GraphicsStateFont* PageContent::FindGraphicsStateFont(std::string_view resource_name) const {
  for (const auto& font : graphics_state_fonts_)
    if (font.name == resource_name) return &font;
  return nullptr;
}

EditFont* PageContent::GetOrCreateFont(std::string_view font_name) {
  if (!document_) return nullptr;
  if (EditFont* font = document_->FindNewFont(font_name)) return font;
  EditFont* font = document_->GetOrCreateNewFont(font_name);
  // The page that made it lists it, unnamed until the save names it.
  if (font) fonts_.push_back({ByteString(), font});
  return font;
}

EditFont* PageContent::GetOrCreateFontFor(std::string_view font_name, std::string_view text) {
  if (!document_) return nullptr;
  EditFont* font = document_->NewFontFor(font_name, text);
  if (font && std::none_of(fonts_.begin(), fonts_.end(),
                           [font](const auto& entry) { return entry.item == font; }))
    fonts_.push_back({ByteString(), font});
  return font;
}

std::string_view PageContent::GetFontResourceName(const PdfDictionary* font) const {
  for (const auto& entry : fonts_)
    if (entry.item && entry.item->GetDictionary() == font) return entry.name;
  return {};
}

std::string_view PageContent::GetImageResourceName(const PdfStream* image) const {
  for (const auto& entry : images_)
    if (entry.item && entry.item->GetSourceStream() == image) return entry.name;
  return {};
}

PdfStream* PageContent::GetImageStream(std::string_view name) const {
  ImageItem* image = GetImage(name);
  return image ? image->GetSourceStream() : nullptr;
}

ImageItem* PageContent::GetImage(std::string_view name) const {
  for (const auto& entry : images_)
    if (entry.name == name) return entry.item;
  return nullptr;
}

bool PageContent::UsesCmyk() const {
  for (const std::string_view name : color_space_names_) {
    ByteString upper(name);
    upper.ToUpper();
    if (upper.size() >= 4 && upper.EndsWith("CMYK")) return true;
  }
  return false;
}

Status PageContent::AddTextRun(std::string_view text, std::string_view x, std::string_view y,
                               const TextStyle& style, bool allow_cmyk) {
  TextObject* object = AddChild<TextObject>();
  FontSelectItem* font = object->AddChild<FontSelectItem>();
  font->Init("", style.size(), "Tf");
  OperatorItem* color = object->AddChild<OperatorItem>();
  if (allow_cmyk && UsesCmyk()) {
    const std::array<double, 4> cmyk = style.GetCmyk();
    color->Init("k", {cmyk.begin(), cmyk.end()});
  } else {
    color->Init("rg", {style.red(), style.green(), style.blue()});
  }
  object->AddChild<TextOperatorItem>()->Init("Td", OperandList{ByteString(x), ByteString(y)});
  TextOperatorItem* run = object->AddChild<TextOperatorItem>();
  run->InitText("TJ", this, font, text);
  run->GetString()->SetFont(GetOrCreateFont(style.font_name()));
  return Status::Ok();
}

Status PageContent::AddImage(const ImageSource* source, ImageItem** out) {
  if (!document_) return Status::Ok();
  ImageItem* image = document_->AddImage(source);
  images_.push_back({ByteString(), image});
  if (out) *out = image;
  return Status::Ok();
}

Status PageContent::UnshareXObjectDictionary(PdfDictionary*& out) {
  // Resources that other pages inherit or share are copied before this page changes them.
  PdfDictionary* own = nullptr;
  VM_TRY(page_->GetDictionary("Resources", own));
  const bool shared = !own || own != resources_ || HolderOf(own) != nullptr ||
                      (xobject_dictionary_ && HolderOf(xobject_dictionary_) != nullptr);
  if (!shared || !resources_) {
    out = xobject_dictionary_;
    return Status::Ok();
  }
  PdfFile& file = page_->file();
  PdfDictionary& resources = PdfDictionary::Create(file);
  resources.Assign(*resources_);
  if (xobject_dictionary_) {
    PdfDictionary& xobjects = PdfDictionary::Create(file);
    xobjects.Assign(*xobject_dictionary_);
    resources.SetValue("XObject", xobjects);
    xobject_dictionary_ = &xobjects;
  }
  page_->SetValue("Resources", resources);
  page_->MarkEnclosingChanged();
  resources_ = &resources;
  out = xobject_dictionary_;
  return Status::Ok();
}

Status PageContent::RemoveImage(ImageItem* image) {
  VM_TRY(EnsureParsed());
  // Every XObject item that shows the image, in nested groups too.
  std::vector<ContentGroup*> groups = {this};
  while (!groups.empty()) {
    ContentGroup* group = groups.back();
    groups.pop_back();
    for (int i = group->ChildCount() - 1; i >= 0; --i) {
      ContentItem* child = group->GetChild(i);
      if (child->IsKindOf(ContentKind::kXObject) &&
          static_cast<XObjectItem*>(child)->GetImage() == image) {
        group->RemoveChild(i);
      } else if (child->IsKindOf(ContentKind::kGroup)) {
        groups.push_back(static_cast<ContentGroup*>(child));
      }
    }
  }
  const auto found = std::find_if(images_.begin(), images_.end(),
                                  [image](const auto& entry) { return entry.item == image; });
  if (found == images_.end()) return Status::Ok();

  if (xobject_dictionary_ && image->GetSourceStream() && page_) {
    PdfDictionary* xobjects = nullptr;
    VM_TRY(UnshareXObjectDictionary(xobjects));
    if (xobjects) {
      xobjects->RemoveKey(found->name);
      xobjects->MarkEnclosingChanged();
      if (xobjects->Count() == 0 && resources_) {
        resources_->RemoveKey("XObject");
        resources_->MarkEnclosingChanged();
        xobject_dictionary_ = nullptr;
      }
    }
  }
  images_.erase(found);
  MarkModified();
  return Status::Ok();
}

Status PageContent::ExtractTextInRect(double x, double y, double width, double height,
                                      ByteString& out) {
  out.Clear();
  VM_TRY(EnsureParsed());
  bool inside = false;
  for (const auto& child : GetChildren()) {
    if (child->IsKindOf(ContentKind::kRectangle)) {
      const auto& r = static_cast<const RectangleItem&>(*child);
      inside = r.x() >= x && r.y() >= y && x + width >= r.x() + r.width() &&
               y + height >= r.y() + r.height();
    } else if (inside && child->IsKindOf(ContentKind::kMarkedContent)) {
      VM_TRY(static_cast<TextBlock&>(*child).ExtractText(out));
      out.Append("\r\n");
    } else if (inside && child->IsKindOf(ContentKind::kTextObject)) {
      VM_TRY(static_cast<TextObject&>(*child).ExtractText(out));
      out.Append("\r\n");
    }
  }
  return Status::Ok();
}

Status RectangleGridCell::GetText(ByteString& out) const {
  out.Clear();
  PageContent* page = grid ? grid->GetPage() : nullptr;
  return page ? page->ExtractTextInRect(x, y, width, height, out) : Status::Ok();
}

void PageContent::SortRectangles() {
  std::stable_sort(rectangles_.begin(), rectangles_.end(),
                   [](const RectangleItem* a, const RectangleItem* b) {
                     if (a->y() != b->y()) return a->y() > b->y();
                     return a->x() < b->x();
                   });
}

void PageContent::BuildRectangleGrids() {
  RectangleGrid* grid = nullptr;
  std::vector<RectangleGridCell>* row = nullptr;
  const size_t count = rectangles_.size();
  for (size_t i = 0; i < count; ++i) {
    const RectangleItem& r = *rectangles_[i];
    const RectangleItem* next = i + 1 < count ? rectangles_[i + 1] : nullptr;
    if (!grid) {
      if (!next) continue;
      const bool right =
          next->y() == r.y() && next->x() >= r.x() + r.width() && next->height() == r.height();
      const bool below =
          next->x() == r.x() && r.y() >= next->y() + next->height() && next->width() == r.width();
      if (!right && !below) continue;
      grid = grids_.emplace_back(std::make_unique<RectangleGrid>(this)).get();
      row = nullptr;
    }
    if (!row || row->empty() || row->front().y != r.y()) row = &grid->AddRow();
    row->push_back({grid, r.x(), r.y(), r.width(), r.height()});
    const bool open =
        next && (next->y() == r.y() || std::fabs(r.y() - next->y() - next->height()) <= 1.0);
    if (!open) grid = nullptr;
  }
}

Status PageContent::ChooseContentStream(bool enforce_pdfa, int pdfa_policy, PdfStream*& out) {
  PdfObject* contents = nullptr;
  VM_TRY(page_->GetValue("Contents", contents));
  auto* stream = As<PdfStream>(contents);
  // A stream that another page also shows, or one outside an indirect object, is not rewritten.
  if (stream && HolderOf(stream) && document_->ContentsUseCount(stream) <= 1) {
    if (enforce_pdfa && pdfa_policy == 2) stream->set_data_end_text("\n");
    out = stream;
    return Status::Ok();
  }
  PdfStream& created = PdfStream::Create(page_->file());
  PdfHelpers::CreateStreamDictionary(created);
  created.set_data_end_text(enforce_pdfa ? "\n" : "");
  PdfIndirectObject& holder = document_->AddIndirectObject(created);
  page_->SetReference("Contents", holder.id());
  out = &created;
  return Status::Ok();
}

Status PageContent::StoreRewrite(const ContentRewrite& rewrite, uint32_t piece, PdfStream& stream) {
  // What a replacement wrote is held deflated: it is stored so, or inflated a piece at a time as
  // the file is written where plain streams are asked for, never whole in memory.
  stream.dictionary().RemoveKey("Filter");
  stream.dictionary().RemoveKey("DecodeParms");
  const std::string_view deflated = rewrite.Deflated(piece);
  VM_TRY(stream.SetData(ByteString(deflated)));
  stream.dictionary().SetName("Filter", "FlateDecode");
  if (!document_->compresses_content()) {
    const size_t size = rewrite.Size(piece);
    stream.WriteDecoded(static_cast<int64_t>(size), 2 * size + deflated.size(),
                        page_->file().inflate_budget().left());
    stream.set_stays_plain(true);
  }
  stream.MarkEnclosingChanged();
  return Status::Ok();
}

Status PageContent::WritePart(const PendingContent::Part& part, bool enforce_pdfa, int pdfa_policy,
                              PdfIndirectObject*& holder) {
  holder = HolderOf(part.stream);
  if (part.rewrite) {
    const RewritePiece piece{part.rewrite.get(), part.piece};
    holder = document_->WrittenRewrite(piece);
    if (!holder && HolderOf(part.stream) && document_->StreamUseCount(part.stream) <= 1) {
      // A stream that this page alone shows takes what was written for it in place.
      if (enforce_pdfa && pdfa_policy == 2) part.stream->set_data_end_text("\n");
      VM_TRY(StoreRewrite(*part.rewrite, part.piece, *part.stream));
      holder = HolderOf(part.stream);
    } else if (!holder) {
      PdfStream& created = PdfStream::Create(page_->file());
      PdfHelpers::CreateStreamDictionary(created);
      created.set_data_end_text(enforce_pdfa ? "\n" : "");
      holder = &document_->AddIndirectObject(created);
      VM_TRY(StoreRewrite(*part.rewrite, part.piece, created));
    }
    document_->SetWrittenRewrite(piece, *holder);
  }
  if (!holder) {
    return document_->SetError(error::kCannotReadPdfStream,
                               "A content stream of the page is no indirect object.");
  }
  return Status::Ok();
}

Status PageContent::WriteParts(const std::vector<PendingContent::Part>& parts, bool enforce_pdfa,
                               int pdfa_policy) {
  PdfObject* contents = nullptr;
  VM_TRY(page_->GetValue("Contents", contents));
  // The objects that the page shows, and those among them that the save writes itself.
  std::vector<ObjectId> ids;
  std::vector<PdfIndirectObject*> holders;
  ids.reserve(parts.size());
  holders.reserve(parts.size());
  bool pieces = false;
  for (const PendingContent::Part& part : parts) {
    PdfIndirectObject* holder = nullptr;
    // A rewrite that no stream of the document holds is written by the save from the rewrite
    // itself, encrypted or inflated as the document's own streams are (WritePieceObject), which
    // costs a page some bytes a stream: a mail merge gives each letter dozens.
    if (part.rewrite && !HolderOf(part.stream)) {
      ids.push_back(document_->WrittenPiece(part.rewrite, part.piece, enforce_pdfa));
      pieces = true;
    } else {
      VM_TRY(WritePart(part, enforce_pdfa, pdfa_policy, holder));
      ids.push_back(holder->id());
    }
    holders.push_back(holder);
  }
  // A page of one stream keeps a reference to one stream; an array stays an array, which for a
  // page that shows pieces the save writes too, as a list of their numbers rather than an object
  // of the document for each.
  if (!As<PdfArray>(contents) && ids.size() == 1) {
    document_->DropWrittenContents(written_contents_);
    page_->SetReference("Contents", ids[0]);
  } else if (pieces) {
    page_->SetReference("Contents", document_->WrittenContents(written_contents_, ids));
  } else {
    document_->DropWrittenContents(written_contents_);
    PdfArray& array = PdfArray::Create(page_->file());
    for (PdfIndirectObject* holder : holders) array.Append(document_->WrittenReference(*holder));
    page_->SetValue("Contents", array);
  }
  VM_TRY(AddResourceEntries());
  page_->MarkEnclosingChanged();
  modified_ = false;
  return Status::Ok();
}

Status PageContent::AddResourceEntries() {
  for (const auto& font : fonts_) {
    if (font.name.empty() || !font.item || !font.item->GetDictionary()) continue;
    if (PdfDictionary* fonts = GetFontDictionary())
      AddReferenceEntry(*fonts, font.name, font.item->GetDictionary());
  }
  for (const auto& image : images_) {
    if (image.name.empty() || !image.item || !image.item->GetSourceStream()) continue;
    if (PdfDictionary* xobjects = GetXObjectDictionary())
      AddReferenceEntry(*xobjects, image.name, image.item->GetSourceStream());
  }
  return Status::Ok();
}

Status PageContent::WriteAdditions(bool enforce_pdfa, int pdfa_policy, bool& written) {
  written = false;
  // Content that no edit parsed is one item among those that edits added around it.
  int index = -1;
  for (int i = 0; i < ChildCount() && index < 0; ++i)
    if (GetChild(i)->IsKindOf(ContentKind::kPendingContent)) index = i;
  if (index < 0 || ChildCount() == 1) return Status::Ok();
  PendingContent::Ending ending;
  VM_TRY(static_cast<PendingContent&>(*GetChild(index)).GetEnding(ending));
  if (!ending.separable) return Status::Ok();
  for (const PendingContent::Part& part : ending.parts)
    if (!part.rewrite && !HolderOf(part.stream)) return Status::Ok();

  // What the page shows is what it would show written whole: the items before, the content in
  // its brackets, and the items after. A stream ends a token (ISO 32000-1, 7.8.2), but some
  // readers join them as they stand, so the written ones end and begin with a line feed.
  ByteString before;
  for (int i = 0; i < index; ++i) VM_TRY(GetChild(i)->WriteContent(before));
  const bool common = before.empty();
  before.Append(ending.opening);
  ByteString after = std::move(ending.closing);
  for (int i = index + 1; i < ChildCount(); ++i) VM_TRY(GetChild(i)->WriteContent(after));

  std::vector<PendingContent::Part> parts;
  parts.reserve(ending.parts.size() + 2);
  PdfIndirectObject* holder = nullptr;
  if (!before.empty()) {
    // The q that opens the brackets is one stream for every page that starts with it.
    VM_TRY(common ? document_->CommonContentStream(before, enforce_pdfa, holder)
                  : document_->AddContentStream(std::move(before), enforce_pdfa, holder));
    parts.push_back({As<PdfStream>(&holder->value()), nullptr});
  }
  for (PendingContent::Part& part : ending.parts) parts.push_back(std::move(part));
  VM_TRY(document_->AddContentStream(std::move(after), enforce_pdfa, holder));
  parts.push_back({As<PdfStream>(&holder->value()), nullptr});
  VM_TRY(WriteParts(parts, enforce_pdfa, pdfa_policy));
  written = true;
  return Status::Ok();
}

Status PageContent::WriteContent(ByteString& out) {
  out.Reserve(out.size() + parsed_bytes_ + parsed_bytes_ / 8);
  return TextBlock::WriteContent(out);
}

size_t PageContent::WrittenPartsBound() const {
  if (!modified_ || !page_ || !document_) return 0;
  for (int i = 0; i < ChildCount(); ++i) {
    // The parts, and a stream before and after them for items that edits added.
    if (GetChild(i)->IsKindOf(ContentKind::kPendingContent))
      return static_cast<const PendingContent*>(GetChild(i))->parts().size() + 2;
  }
  return 0;
}

Status PageContent::WriteContents(bool enforce_pdfa, int pdfa_policy) {
  if (!modified_ || !page_ || !document_) return Status::Ok();
  if (!writable_) {
    return document_->SetError(error::kUnsupportedFilter,
                               "The page content uses a filter that cannot be written again.");
  }
  const PendingContent* rewritten =
      ChildCount() == 1 && GetChild(0)->IsKindOf(ContentKind::kPendingContent)
          ? static_cast<const PendingContent*>(GetChild(0))
          : nullptr;
  if (rewritten && rewritten->rewrote_parts())
    return WriteParts(rewritten->parts(), enforce_pdfa, pdfa_policy);
  bool written = false;
  VM_TRY(WriteAdditions(enforce_pdfa, pdfa_policy, written));
  if (written) return Status::Ok();
  document_->DropWrittenContents(written_contents_);
  if (rewritten && !rewritten->rewritten()) rewritten = nullptr;
  ByteString text;
  if (!rewritten) VM_TRY(WriteContent(text));
  PdfStream* stream = nullptr;
  VM_TRY(ChooseContentStream(enforce_pdfa, pdfa_policy, stream));
  // The old filter and its parameters no longer describe the data.
  stream->dictionary().RemoveKey("Filter");
  stream->dictionary().RemoveKey("DecodeParms");
  if (rewritten) {
    VM_TRY(StoreRewrite({CompactString(rewritten->deflated_content()), rewritten->content_size()},
                        0, *stream));
  } else {
    VM_TRY(stream->SetData(std::move(text)));
    if (document_->compresses_content()) VM_TRY(PdfHelpers::FlateEncodeStream(*stream));
  }
  VM_TRY(AddResourceEntries());
  stream->MarkEnclosingChanged();
  page_->MarkEnclosingChanged();
  modified_ = false;
  return Status::Ok();
}

}  // namespace vellumark
