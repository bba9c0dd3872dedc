#include "components/edit/edit_engine.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "components/errors.h"
#include "pdf/file.h"
#include "pdf/filters.h"
#include "pdf/numbers.h"
#include "pdf/object_helpers.h"
#include "pdf/uuid_generator.h"

namespace vellumark {
namespace {

/// The selections of every engine in the process, by the value that the host holds. A host may
/// pass any number as a handle: only one found here names a page.
class HandleRegistry {
 public:
  static HandleRegistry& Get() {
    static HandleRegistry registry;
    return registry;
  }

  void Add(const std::shared_ptr<PageHandle>& handle) {
    const std::lock_guard lock(mutex_);
    handles_[handle->value()] = handle;
  }
  void Remove(uint64_t value) {
    const std::lock_guard lock(mutex_);
    handles_.erase(value);
  }
  std::shared_ptr<PageHandle> Find(uint64_t value) {
    const std::lock_guard lock(mutex_);
    const auto found = handles_.find(value);
    return found == handles_.end() ? nullptr : found->second.lock();
  }

 private:
  std::mutex mutex_;
  std::unordered_map<uint64_t, std::weak_ptr<PageHandle>> handles_;
};

uint64_t NextHandleValue() {
  static std::atomic<uint64_t> next{0x5648000000000001};
  return next.fetch_add(1);
}

Status OutOfBounds(ConfigurableObject& owner) {
  return owner.SetError(error::kPageOutOfBounds, "Page index is out of bounds.");
}

Status InvalidStructure(ConfigurableObject& owner) {
  return owner.SetError(error::kInvalidStructure, "Invalid PDF structure.");
}

/// The pages whose content a whole-document text call could not read, and why the first failed.
class SkippedPages {
 public:
  /// Pages may come out of order, as a call that reads its pages twice may fail on the second.
  void Add(int index, Status status, std::string_view cause) {
    const auto at = std::upper_bound(pages_.begin(), pages_.end(), index);
    if (at == pages_.begin()) {
      status_ = status;
      cause_.Assign(cause);
    }
    pages_.insert(at, index);
  }
  bool empty() const { return pages_.empty(); }
  /// The code of the first page's failure.
  Status status() const { return status_; }
  ByteString Text() const {
    ByteString text(pages_.size() == 1 ? "Skipped page " : "Skipped pages ");
    for (size_t i = 0; i < pages_.size(); ++i)
      text.Append(Concat(i > 0 ? ", " : "", pages_[i] + 1));
    // A page whose new text no font can show was read, and left as it was.
    text.Append(status_ == error::kCannotEncodeText ? ", whose text could not be replaced"
                                                    : ", whose content could not be read");
    if (!cause_.empty()) text.Append(Concat(": ", cause_));
    return text;
  }

 private:
  std::vector<int> pages_;
  Status status_;
  ByteString cause_;
};

/// The refusal of a text past PdfEditEngine::kMostTextAnswered, which page `index` would make.
Status AnswerTooLong(ConfigurableObject& owner, int index) {
  return owner.SetError(error::kDecompression,
                        Concat("The text grows beyond the ", PdfEditEngine::kMostTextAnswered,
                               " bytes that one answer may hold at page ", index + 1, "."));
}

}  // namespace

// PageHandle

PageHandle::PageHandle(PdfDictionary* page, const std::shared_ptr<DocumentSession>& session)
    : page_(page), value_(NextHandleValue()) {
  if (session) source_id_ = session->document_id;
  session_ = session;
}

Status PageHandle::Load() {
  width_ = height_ = 0;
  rotate_ = 0;
  auto* box = As<PdfArray>(PdfHelpers::GetInheritedPageAttribute(page_, "MediaBox"));
  bool usable = box && box->Count() == 4;
  for (int i = 0; usable && i < 4; ++i) usable = As<PdfNumber>(box->GetItemPointer(i)) != nullptr;
  if (usable) {
    const auto corner = [&](int i) { return As<PdfNumber>(box->GetItemPointer(i))->GetValue(); };
    width_ = corner(2) - corner(0);
    height_ = corner(3) - corner(1);
  }
  if (const auto* rotate = As<PdfNumber>(PdfHelpers::GetInheritedPageAttribute(page_, "Rotate")))
    rotate_ = rotate->GetInteger();
  return Status::Ok();
}

const ByteString& PageHandle::width_text() {
  if (!PdfHelpers::FormatNumber(width_, width_text_).ok()) width_text_.Clear();
  return width_text_;
}

const ByteString& PageHandle::height_text() {
  if (!PdfHelpers::FormatNumber(height_, height_text_).ok()) height_text_.Clear();
  return height_text_;
}

std::shared_ptr<PageHandle> PageHandle::Copy() const {
  auto copy = std::make_shared<PageHandle>(*this);
  copy->value_ = NextHandleValue();
  copy->width_text_.Clear();
  copy->height_text_.Clear();
  return copy;
}

// The engine

PdfEditEngine::PdfEditEngine() {
  set_kind(Kind::kEdit);
  Reset();
}

PdfEditEngine::~PdfEditEngine() {
  if (selected_) HandleRegistry::Get().Remove(selected_->value());
}

void PdfEditEngine::Reset() {
  PdfEditEngineBase::Reset();
  if (selected_) HandleRegistry::Get().Remove(selected_->value());
  selected_.reset();
  new_page_.reset();
  copy_by_reference_keys_ = "Resources";
  horizontal_alignment_ = vertical_alignment_ = 0;
  for (ByteString& text : transform_) text.Clear();
  // PDFEdit lists the images of the pages it loads; the editing base leaves that to its kinds.
  edit_document().set_load_media(true);
  ForgetDocument();
  settings().document.enforce_pdfa = true;
}

Status PdfEditEngine::Config(const ConfigRequest& request) {
  if (request.NameIs("PageCopyByRefElements")) {
    if (request.query) return ReturnConfigText(copy_by_reference_keys_);
    copy_by_reference_keys_ = request.value;
    return ReturnConfigText("");
  }
  return PdfEditEngineBase::Config(request);
}

void PdfEditEngine::ForgetDocument() {
  // Handles made in this document see it gone; the maps name its objects by number.
  session_.reset();
  by_reference_map_.clear();
  first_new_number_ = 1;
}

std::shared_ptr<DocumentSession> PdfEditEngine::Session() {
  if (!session_) {
    session_ = std::make_shared<DocumentSession>();
    session_->document_id = UuidGenerator::Generate();
  }
  return session_;
}

Status PdfEditEngine::OnDocumentOpened() {
  if (selected_) HandleRegistry::Get().Remove(selected_->value());
  selected_.reset();
  new_page_.reset();
  ForgetDocument();
  first_new_number_ = int64_t{document().file().GetMaxObjectNumber()} + 1;
  return PdfEditEngineBase::OnDocumentOpened();
}

void PdfEditEngine::OnDocumentClosed() {
  ForgetDocument();
  PdfEditEngineBase::OnDocumentClosed();
}

bool PdfEditEngine::MadeSinceOpen(ObjectId id) const { return id.number >= first_new_number_; }

// Page handles

void PdfEditEngine::FireDocumentInfo(int page_count, int /*signature_count*/) {
  Fire(*this, Event::kDocumentInfo, {page_count});
}

Status PdfEditEngine::SelectPage(int index) {
  if (selected_) HandleRegistry::Get().Remove(selected_->value());
  selected_.reset();
  if (!document().IsOpened() || !IsValidIndex(document().pages(), index)) return OutOfBounds(*this);
  PdfDictionary* page = nullptr;
  VM_TRY(PageAt(index, page));
  selected_ = std::make_shared<PageHandle>(page, Session());
  HandleRegistry::Get().Add(selected_);
  return selected_->Load();
}

uint64_t PdfEditEngine::selected_page_handle() const { return selected_ ? selected_->value() : 0; }

uint64_t PdfEditEngine::new_page_handle() const { return new_page_ ? new_page_->value() : 0; }

Status PdfEditEngine::SetNewPageHandle(uint64_t value) {
  if (new_page_ && value == new_page_->value()) return Status::Ok();
  if (value == 0) {
    new_page_.reset();
    return Status::Ok();
  }
  const std::shared_ptr<PageHandle> source = HandleRegistry::Get().Find(value);
  if (!source || !source->page()) {
    return SetError(error::kInvalidStructure, "The handle names no selected page.");
  }
  new_page_ = source->Copy();
  return Status::Ok();
}

// Page operations

Status PdfEditEngine::PageAt(int index, PdfDictionary*& out) {
  out = document().pages()[index].dictionary();
  return out ? Status::Ok() : InvalidStructure(*this);
}

Status PdfEditEngine::InsertPage(int index) {
  if (!new_page_) return PdfEditEngineBase::InsertPage(index);
  if (!new_page_->page()) {
    return SetError(error::kInvalidStructure, "The document of the new page has been closed.");
  }
  const auto& pages = document().pages();
  if (pages.empty()) return InvalidStructure(*this);
  const bool inside = IsValidIndex(pages, index);
  PdfDictionary* target = nullptr;
  VM_TRY(PageAt(inside ? index : static_cast<int>(pages.size()) - 1, target));
  PdfArray* kids = GetParentKids(*target);
  if (!kids) return InvalidStructure(*this);

  PdfReference* copy = nullptr;
  VM_TRY(CopyPage(*new_page_, *target, copy));
  VM_TRY(InsertKid(*kids, *copy, inside ? target : nullptr));

  PdfObject* value = nullptr;
  VM_TRY(copy->GetValue(value));
  auto* page = As<PdfDictionary>(value);
  if (!page) return InvalidStructure(*this);
  VM_TRY(AdjustPageCounts(*page, 1));
  VM_TRY(InsertPageRecord(*page, inside ? index : -1));
  SetModified();
  return Status::Ok();
}

// Text

// The text that a call answers is the host's, not the memory that the call works in: it is
// measured first, a page at a time, then reserved once and made, so that it never grows by
// copies of itself; what the call holds beside it stays within the document's memory bound. The
// making reads what the measuring read, but a stream that pages share costs the call one reading
// in each: a page after the first that shows it under the same fonts and state takes its text
// from the answer, its length while the call measures and a copy of where the first page put it
// while the call makes it, and a stream whose reading fits beside the answer is replayed.

Status PdfEditEngine::GetPageText(int index, ByteString& out) {
  out.Clear();
  OwnedList<PageContent>& contents = edit_document().GetPageContents();
  if (!IsValidIndex(contents, index)) return Status::Ok();
  TextLength length;
  Status status = contents[index]->MeasureText(length);
  if (status.ok() && length.size() > kMostTextAnswered) status = AnswerTooLong(*this, index);
  if (status.ok()) {
    out.Reserve(length.size());
    status = contents[index]->ExtractText(out);
    if (!status.ok()) out.Clear();
  }
  // What the page shared is read; its memory goes back to the document now.
  document().file().inflate_budget().DropSharedReads();
  edit_document().shared_content().EndCall();
  return status;
}

Status PdfEditEngine::GetDocumentText(ByteString& out) {
  out.Clear();
  OwnedList<PageContent>& contents = edit_document().GetPageContents();
  SkippedPages skipped;
  std::vector<bool> read(contents.size());
  size_t length = 0;
  Status status;
  for (size_t index = 0; index < contents.size() && status.ok(); ++index) {
    TextLength page;
    if (const Status measured = contents[index]->MeasureText(page); !measured.ok()) {
      skipped.Add(static_cast<int>(index), measured, last_error_text());
    } else if (page.size() > kMostTextAnswered - length) {
      status = AnswerTooLong(*this, static_cast<int>(index));
    } else {
      length += page.size();
      read[index] = true;
    }
  }
  if (status.ok()) {
    out.Reserve(length);
    for (size_t index = 0; index < contents.size(); ++index) {
      if (!read[index]) continue;
      const size_t start = out.size();
      if (const Status made = contents[index]->ExtractText(out); !made.ok()) {
        out.Resize(start);
        skipped.Add(static_cast<int>(index), made, last_error_text());
      }
    }
  }
  // What the pages shared is read; its memory goes back to the document now.
  document().file().inflate_budget().DropSharedReads();
  edit_document().shared_content().EndCall();
  VM_TRY(status);
  // The text of the pages read is all that a reader asked for, and the error says what it lacks.
  if (!skipped.empty()) SetErrorText(skipped.Text());
  return Status::Ok();
}

Status PdfEditEngine::ReplacePageText(int index, std::string_view pattern, std::string_view value,
                                      int& count) {
  replace_counter() = 0;
  count = 0;
  edit_document().set_embeds_new_fonts(settings().document.enforce_pdfa);
  OwnedList<PageContent>& contents = edit_document().GetPageContents();
  if (!IsValidIndex(contents, index)) return Status::Ok();
  VM_TRY(contents[index]->ReplacePageText(pattern, value, count));
  if (count > 0) SetModified();
  return Status::Ok();
}

Status PdfEditEngine::ReplaceDocumentText(std::string_view pattern, std::string_view value,
                                          int64_t& count) {
  replace_counter() = 0;
  count = 0;
  edit_document().set_embeds_new_fonts(settings().document.enforce_pdfa);
  SkippedPages skipped;
  int index = 0;
  for (auto& content : edit_document().GetPageContents()) {
    int page_count = 0;
    if (const Status status = content->ReplacePageText(pattern, value, page_count); status.ok()) {
      count += page_count;
    } else {
      skipped.Add(index, status, last_error_text());
    }
    ++index;
  }
  document().file().inflate_budget().DropSharedReads();
  edit_document().shared_content().EndCall();
  if (count > 0) SetModified();
  // What was replaced stays, but a redaction that left pages as they were is no success: the
  // call fails with the first page's code and names every page that it could not reach.
  if (!skipped.empty()) return SetError(skipped.status(), skipped.Text());
  return Status::Ok();
}

bool PdfEditEngine::AsksEachReplacement() const {
  return event_sink() && event_sink()->Handles(Event::kReplaceText);
}

Status PdfEditEngine::FireReplaceText(int page_index, int entry_index, int offset,
                                      std::string_view pattern, ByteString& substitute,
                                      bool& skip) {
  Fire(*this, Event::kReplaceText, {page_index, entry_index, offset, pattern, &substitute, &skip});
  return Status::Ok();
}

}  // namespace vellumark
