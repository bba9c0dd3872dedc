#include "content/edit/edit_document.h"

#include <algorithm>

#include "content/model/content_source.h"
#include "pdf/object_helpers.h"
#include "pdf/uuid_generator.h"

namespace vellumark {

EditDocument::EditDocument(ConfigurableObject* owner)
    : PdfDocument(owner), document_id_(UuidGenerator::Generate()) {}

EditDocument::~EditDocument() = default;

int EditDocument::IndexOfPage(const PageContent* page) const {
  if (page_found_ < pages_.size() && pages_[page_found_].get() == page)
    return static_cast<int>(page_found_);
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i].get() != page) continue;
    page_found_ = i;
    return static_cast<int>(i);
  }
  return -1;
}

void EditDocument::RemovePageRecords(int index, int count) {
  std::vector<PageRecord>& records = page_records();
  const auto first = records.begin() + index;
  for (auto record = first; record != first + count; ++record) CountContentsUse(*record, -1);
  records.erase(first, first + count);
  if (!IsValidIndex(pages_, index)) return;
  const auto end = static_cast<size_t>(index + count) < pages_.size()
                       ? pages_.begin() + index + count
                       : pages_.end();
  pages_.erase(pages_.begin() + index, end);
}

void EditDocument::InsertPageRecord(const PageRecord& record, int index) {
  // A copy may show a content stream by reference that other pages show too; rewriting it in
  // place would change them all.
  CountContentsUse(record, 1);
  std::vector<PageRecord>& records = page_records();
  if (IsValidIndex(records, index)) {
    records.insert(records.begin() + index, record);
  } else {
    records.push_back(record);
  }
}

void EditDocument::ResetMedia() {
  // The pages let go of the images first, so that no item points at one.
  for (const auto& page : pages_) {
    page->images().clear();
    std::vector<ContentGroup*> groups = {page.get()};
    while (!groups.empty()) {
      ContentGroup* group = groups.back();
      groups.pop_back();
      for (const auto& child : group->GetChildren()) {
        if (child->IsKindOf(ContentKind::kXObject)) {
          static_cast<XObjectItem&>(*child).SetImage(nullptr);
        } else if (child->IsKindOf(ContentKind::kGroup)) {
          groups.push_back(static_cast<ContentGroup*>(child.get()));
        }
      }
    }
  }
  images_by_stream_.clear();
  images_.clear();
  sources_.clear();
}

Status EditDocument::OnLoaded() {
  converted_compression_.reset();
  // What a save wrote from the pages before is in the file now, or belongs to another one.
  written_pieces_.Clear();
  // The content of an encrypted document is readable only once it is decrypted.
  if (IsEncrypted() && !IsDecrypted()) return Status::Ok();
  pages_.clear();
  fonts_by_dictionary_.clear();
  unread_fonts_.clear();
  fonts_.clear();
  to_unicode_maps_.Clear(file().inflate_budget());
  images_by_stream_.clear();
  images_.clear();
  sources_.clear();
  contents_uses_.clear();
  stream_uses_.clear();
  shared_content_.Clear();
  // What content written before the save asked of new fonts goes with the fonts.
  selected_fonts_.clear();
  subsets_.clear();

  for (const PageRecord& record : pages()) {
    if (!record.dictionary()) continue;
    PdfObject* contents = nullptr;
    VM_TRY(record.dictionary()->GetValue("Contents", contents));
    if (contents) CountContentsUse(record, 1);
  }
  for (const PageRecord& record : pages()) {
    auto& page = pages_.emplace_back(std::make_unique<PageContent>());
    page->Init(this);
    VM_TRY(page->Open(record.dictionary(), load_media_));
  }
  return Status::Ok();
}

void EditDocument::CountContentsUse(const PageRecord& record, int change) {
  PdfObject* contents = nullptr;
  // A Contents that cannot be read is not rewritten either: ChooseContentStream reads it again.
  if (!record.dictionary() || !record.dictionary()->GetValue("Contents", contents).ok() ||
      !contents) {
    return;
  }
  int& uses = contents_uses_[contents];
  uses = std::max(uses + change, 0);
  std::vector<PdfStream*> streams;
  if (!ListContentStreams(*record.dictionary(), streams).ok()) return;
  for (const PdfStream* stream : streams) {
    int& count = stream_uses_[stream];
    count = std::max(count + change, 0);
  }
}

int EditDocument::StreamUseCount(const PdfStream* stream) const {
  const auto found = stream_uses_.find(stream);
  return found == stream_uses_.end() ? 0 : found->second;
}

PdfIndirectObject* EditDocument::WrittenRewrite(RewritePiece piece) const {
  const auto found = written_rewrites_.find(piece);
  return found == written_rewrites_.end() ? nullptr : found->second;
}

void EditDocument::SetWrittenRewrite(RewritePiece piece, PdfIndirectObject& holder) {
  written_rewrites_[piece] = &holder;
}

ObjectId EditDocument::WrittenPiece(const std::shared_ptr<const ContentRewrite>& rewrite,
                                    uint32_t piece, bool enforce_pdfa) {
  return written_pieces_.Note(rewrite, piece, enforce_pdfa,
                              [this] { return ReserveObjectNumber(); });
}

ObjectId EditDocument::WrittenContents(uint32_t& slot, std::span<const ObjectId> entries) {
  return written_pieces_.NoteArray(file(), slot, entries, [this] { return ReserveObjectNumber(); });
}

PdfReference& EditDocument::WrittenReference(PdfIndirectObject& holder) {
  // A reference is its target's name and nothing else: the pages that show a stretch of a
  // template, and a page that shows one run at each of its labels, point to one, so that an entry
  // of their Contents costs a pointer rather than an object.
  PdfReference*& reference = written_references_[&holder];
  if (!reference) reference = &PdfReference::Create(holder);
  return *reference;
}

Status EditDocument::AddContentStream(ByteString data, bool enforce_pdfa, PdfIndirectObject*& out) {
  PdfStream& created = PdfStream::Create(file());
  PdfHelpers::CreateStreamDictionary(created);
  created.set_data_end_text(enforce_pdfa ? "\n" : "");
  VM_TRY(created.SetData(std::move(data)));
  if (compresses_content()) VM_TRY(PdfHelpers::FlateEncodeStream(created));
  // Plain as a conversion asked, however a save that encrypts the document compresses the rest.
  created.set_stays_plain(!compresses_content());
  out = &AddIndirectObject(created);
  return Status::Ok();
}

Status EditDocument::CommonContentStream(std::string_view data, bool enforce_pdfa,
                                         PdfIndirectObject*& out) {
  const ByteString key(data);
  if (const auto found = common_streams_.find(key); found != common_streams_.end()) {
    out = found->second;
    return Status::Ok();
  }
  VM_TRY(AddContentStream(key, enforce_pdfa, out));
  common_streams_.emplace(key, out);
  return Status::Ok();
}

int EditDocument::ContentsUseCount(const PdfObject* contents) const {
  const auto found = contents_uses_.find(contents);
  return found == contents_uses_.end() ? 0 : found->second;
}

Status EditDocument::FindOrAddFont(PdfDictionary* dictionary, EditFont** out) {
  if (EditFont* font = FindFont(dictionary)) {
    *out = font;
    return Status::Ok();
  }
  if (const auto unread = unread_fonts_.find(dictionary); unread != unread_fonts_.end())
    return unread->second;
  EditFont* font = fonts_.emplace_back(std::make_unique<EditFont>()).get();
  *out = font;
  const Status status = font->Load(dictionary, to_unicode_maps_);
  if (!dictionary) return status;
  if (status.ok()) {
    fonts_by_dictionary_.emplace(dictionary, font);
  } else {
    unread_fonts_.emplace(dictionary, status);
  }
  return status;
}

EditFont* EditDocument::FindFont(const PdfDictionary* dictionary) const {
  if (!dictionary) return nullptr;
  const auto found = fonts_by_dictionary_.find(dictionary);
  return found == fonts_by_dictionary_.end() ? nullptr : found->second;
}

EditFont* EditDocument::FindNewFont(std::string_view name, bool embedded) const {
  for (const auto& font : fonts_)
    if (!font->GetDictionary() && font->GetName() == name && font->must_embed() == embedded)
      return font.get();
  return nullptr;
}

EditFont* EditDocument::GetOrCreateNewFont(std::string_view name, bool embedded) {
  if (EditFont* font = FindNewFont(name, embedded)) return font;
  EditFont* font = nullptr;
  if (!FindOrAddFont(nullptr, &font).ok() || !font) return nullptr;
  font->SetName(name);
  font->set_must_embed(embedded);
  // The standard fonts are written with WinAnsiEncoding, so that is how their text is encoded.
  font->SetEncodingName("WinAnsiEncoding");
  return font;
}

EditFont* EditDocument::NewFontFor(std::string_view name, std::string_view text) {
  EditFont* font = GetOrCreateNewFont(name);
  // A standard font shows what WinAnsiEncoding has; a font file stands in for it with the rest.
  if (font && !EmbedsNewFont(*font) && !font->CanEncode(text))
    font = GetOrCreateNewFont(name, /*embedded=*/true);
  return font;
}

ImageItem* EditDocument::AddImage(const ImageSource* source) {
  ImageItem* image = images_.emplace_back(std::make_unique<ImageItem>()).get();
  image->InitFromSource(source);
  return image;
}

Status EditDocument::FindOrAddImage(PdfStream* stream, ImageItem** out) {
  if (ImageItem* image = FindImage(stream)) {
    *out = image;
    return Status::Ok();
  }
  ImageItem* image = images_.emplace_back(std::make_unique<ImageItem>()).get();
  *out = image;
  VM_TRY(image->Load(stream));
  if (stream) images_by_stream_.emplace(stream, image);
  ImageSource& source = *sources_.emplace_back(std::make_unique<ImageSource>());
  source.SetImage(image);
  source.ApplyEngineSettings(listener_);
  return Status::Ok();
}

ImageItem* EditDocument::FindImage(const PdfStream* stream) const {
  if (!stream) return nullptr;
  const auto found = images_by_stream_.find(stream);
  return found == images_by_stream_.end() ? nullptr : found->second;
}

}  // namespace vellumark
