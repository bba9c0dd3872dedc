/*
 * Opens a PDF, reads its structure and keeps the pages, attachments, signatures and new objects
 * that callers work on until a save. Open clears the old document through Forget, copies the input
 * if it cannot be read in place, and passes it to Load, which reads the structure at once or
 * leaves it for Decrypt. All state of one document sits in loaded_ and crypt_, so replacing these
 * two with file_ and the working copy starts afresh. Page queries share one lazily walked page
 * list, and failures are passed up as a Status.
 */
#include "document/document.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "crypto/hash/digest.h"
#include "document/attachments.h"
#include "document/failures.h"

namespace vellumark {
namespace {

/// ISO 32000-1, annex C. A Size beyond it is not believed.
constexpr int64_t kMaxSize = 8'388'608;

/// ISO 32000-1, F.3.3.
Status CheckLinearization(PdfFile& file, bool& linearized) {
  // A file without a first object, or whose first object is no dictionary, counts as not
  // linearized and gives no error.
  PdfReference* object = file.root_objects().FindFirstInInput();
  // Most files begin with a plain dictionary, which a skim can tell is no linearization
  // dictionary; it may be a page tree's root with a long Kids array.
  if (object && !object->target()) {
    constexpr std::string_view kKeys[] = {"Linearized"};
    const std::optional<DictionarySkim> skim = file.SkimDictionary(object->id(), kKeys);
    // Only a certain absence ends the check here. If the skim fails or finds the key in some form,
    // the object is read in full below.
    if (skim && skim->values[0].kind == DictionarySkim::Kind::kAbsent) {
      linearized = false;
      return Status::Ok();
    }
  }
  const PdfDictionary* first =
      object && object->IsResolvable() ? As<PdfDictionary>(&object->target()->value()) : nullptr;
  linearized = first && first->FindInteger("Linearized") == 1;
  if (!linearized) return Status::Ok();
  // A dictionary that claims Linearized 1 must be complete: these five have to be numbers and H an
  // array. Otherwise the error goes up through LoadStructure and the load fails.
  for (const std::string_view key : {"L", "O", "E", "N", "T"}) {
    if (!first->Find<PdfNumber>(key)) {
      return file.SetError(error::kBadLinearization, "Invalid linearization dictionary.");
    }
  }
  return As<PdfArray>(first->FindEntry("H")) ? Status::Ok()
                                             : file.SetError(error::kMissingEntry, "");
}

// Tells a missing entry from a bad one: without a trailer or the entry, out is null and the status
// Ok, while a value of another kind gives the failure. Callers must therefore test out even after
// success.
Status GetTrailerDictionary(PdfFile& file, std::string_view key, Status failure,
                            std::string_view text, PdfDictionary*& out) {
  PdfObject* value = nullptr;
  if (file.trailer()) VM_TRY(file.trailer()->GetValue(key, value));
  out = As<PdfDictionary>(value);
  return value && !out ? file.SetError(failure, text) : Status::Ok();
}

}  // namespace

PdfDocument::PdfDocument(ConfigurableObject* owner)
    : OwnedObject(owner), file_(std::make_unique<PdfFile>(owner)) {}

PdfDocument::~PdfDocument() = default;

void PdfDocument::Close() {
  // An interrupt still pending from the old document is dropped too, so that it cannot stop work
  // on the next one.
  opened_ = interrupted_ = false;
  for (const auto& attachment : loaded_.attachments) attachment->CloseDataStream();
  // The file's streams may still hold captures, and must find them closed, not gone.
  capture_spool_.Close();
  loaded_.attachments.clear();
  loaded_.signatures.clear();
  // This points at an entry of the list just cleared, and would dangle if it were kept.
  loaded_.signed_in_output = nullptr;
  loaded_.unsigned_fields.clear();
  // The file's objects outlive the copy, and must find it closed, not gone.
  if (working_copy_) working_copy_->Discard();
}

// The order matters: Close shuts the streams first, then the records that point into the file's
// objects go, then the file itself, and last the working copy whose stream that file was reading.
void PdfDocument::Forget() {
  Close();
  loaded_ = {};
  crypt_ = {};
  file_ = std::make_unique<PdfFile>(owner());
  working_copy_.reset();
}

void PdfDocument::Reset() {
  // The member is already null while the handler resets itself. The callbacks and the
  // pages-on-demand choice are not touched here and carry over to the next document.
  if (handler_) std::exchange(handler_, nullptr)->Reset();
  Forget();
  settings_ = {};
  decryption_mode_ = DecryptionMode::kAtOnce;
}

Status PdfDocument::Open(PdfDataStream& input, bool decrypt_at_once) {
  // The old document goes before the new one is tried, so a failed Open leaves the document closed
  // rather than back at the previous file.
  Forget();
  // The flag is used up here: a handler chosen ahead for this Open survives it, and a handler left
  // from an earlier document is let go without a reset.
  if (!std::exchange(handler_awaits_open_, false)) handler_ = nullptr;

  PdfDataStream* source = &input;
  // A size of zero or less counts as unknown. Offsets in a PDF count from the start of the file,
  // so an input that stands elsewhere is not read in place either.
  if (input.GetSize() <= 0 || input.position() != 0) {
    working_copy_ = std::make_unique<WorkingCopy>(owner());
    VM_TRY(working_copy_->Create(settings_.temp_path));
    source = &working_copy_->stream();
    if (!settings_.temp_path.empty()) VM_TRY(input.Seek(0));
    VM_TRY(PdfHelpers::CopyRest(input, *source));
  }
  VM_TRY(Load(*source, decrypt_at_once));
  opened_ = true;
  return Status::Ok();
}

Status PdfDocument::Load(PdfDataStream& input, bool decrypt_at_once) {
  file_->SetInputStream(input);
  VM_TRY(file_->Load());
  PdfDictionary* encrypt = nullptr;
  VM_TRY(file_->GetEncryptDictionary(encrypt));
  // Must be set before LoadStructure, which leaves out the embedded files when the document is
  // encrypted.
  crypt_.encrypted = encrypt != nullptr;

  // Encryption covers strings and streams but not the dictionaries around them, so an encrypted
  // file can still show its structure. With object streams the dictionaries may lie inside
  // encrypted data, and the structure has to wait for the key.
  const bool readable = !encrypt || !file_->flags().has_object_streams;
  if (readable) VM_TRY(LoadStructure());
  VM_TRY(encrypt ? LoadEncryptDictionary(*encrypt) : LoadSignatures());
  // An encrypted file with object streams goes to Decrypt if the caller asked for it; in the other
  // cases OnLoaded runs now, for an encrypted file before its strings and streams are plain.
  return !readable && decrypt_at_once ? Decrypt() : OnLoaded();
}

Status PdfDocument::LoadStructure() {
  VM_TRY(CheckLinearization(*file_, loaded_.linearized));
  const auto* size = As<PdfNumber>(file_->trailer()->FindEntry("Size"));
  const bool believable = size && size->GetInteger64() > 0 && size->GetInteger64() <= kMaxSize;
  // Size is one more than the highest number, so 120 gives 119. A missing, negative or huge Size
  // counts as 0, and the highest number found in the table wins whenever it is larger.
  loaded_.last_object_number =
      std::max(believable ? size->GetInteger() - 1 : 0, file_->GetMaxObjectNumber());

  PdfDictionary* catalog = nullptr;
  VM_TRY(GetCatalog(catalog));
  if (!catalog) return Status::Ok();
  loaded_.pages.Start(*catalog);
  if (!pages_on_demand_) VM_TRY(loaded_.pages.WalkAll());
  VM_TRY(LoadRequirements(*catalog, loaded_.requirements));
  return crypt_.encrypted ? Status::Ok() : LoadEmbeddedFiles(*catalog, loaded_.attachments);
}

// An index out of range or a page without a dictionary is passed over with Ok. The entry is read
// into a record of its own first, so a failure leaves the kept one whole, and only the boxes,
// rotation and user unit are taken over.
Status PdfDocument::RereadPage(int index) {
  std::vector<PageRecord>& records = page_records();
  if (index < 0 || index >= static_cast<int>(records.size())) return Status::Ok();
  PageRecord& kept = records[static_cast<size_t>(index)];
  PdfDictionary* page = kept.dictionary();
  if (!page) return Status::Ok();
  PageRecord read;
  VM_TRY(ReadPageRecord(*page, read));
  kept.media_box = read.media_box;
  kept.crop_box = read.crop_box;
  kept.rotation = read.rotation;
  kept.user_unit = read.user_unit;
  return Status::Ok();
}

Status PdfDocument::GetCatalog(PdfDictionary*& out) {
  return GetTrailerDictionary(*file_, "Root", error::kBadCatalog,
                              "Invalid document. Bad document catalog.", out);
}

Status PdfDocument::GetInfo(PdfDictionary*& out) {
  return GetTrailerDictionary(*file_, "Info", error::kBadInfoDictionary,
                              "Invalid document. Bad information dictionary.", out);
}

Status PdfDocument::CheckNoTemplates(bool& none) {
  PdfDictionary* node = nullptr;
  PdfArray* templates = nullptr;
  VM_TRY(GetCatalog(node));
  if (node) VM_TRY(node->GetDictionary("Names", node));
  if (node) VM_TRY(node->GetDictionary("Templates", node));
  if (node) VM_TRY(node->GetArray("Names", templates));
  none = !templates || templates->Count() == 0;
  return Status::Ok();
}

Status PdfDocument::GetDocumentId(PdfArray*& out) {
  constexpr size_t kMaxPages = 100;
  PdfDictionary* trailer = file_->trailer();
  // As stored: an ID behind a reference is refused, not followed (a security handler would
  // encrypt its strings, and a reader could then not find the file's key).
  PdfObject* value = trailer ? trailer->FindEntry("ID") : nullptr;
  if (value && value->kind() == PdfKind::kNull) value = nullptr;
  out = As<PdfArray>(value);
  if (value && !out) return SetError(error::kBadDocumentId, "Invalid document Id.");
  // Without a trailer, or for an encrypted file that lacks an ID, nothing is made up: out stays
  // null and the status is Ok, so callers must check it.
  if (out || !trailer || trailer->Find<PdfDictionary>("Encrypt")) return Status::Ok();

  ByteString seed = Concat(DateTime::Now().Format("yyyyMMddHHmmssZ"), file_->input()->GetSize(),
                           loaded_.last_object_number);
  VM_TRY(loaded_.pages.WalkTo(kMaxPages));
  const std::vector<PageRecord>& pages = loaded_.pages.records();
  // More pages may have been walked already, hence the second bound: of 250 known pages, the first
  // 100 count.
  for (size_t i = 0; i < std::min(pages.size(), kMaxPages); ++i) {
    VM_TRY(seed.AppendNumber(pages[i].height()));
  }
  const ByteString id = Digest::Hash(DigestAlgorithm::kMd5, seed);
  // Added only after the walk has succeeded, so a failure leaves the trailer unchanged. A new ID
  // has two equal strings; the second is the one meant to change with later updates.
  out = &trailer->AddArray("ID");
  out->AppendString(id, StringForm::kHex);
  out->AppendString(id, StringForm::kHex);
  return Status::Ok();
}

const std::vector<PageRecord>& PdfDocument::pages() const {
  // The failure is the file's error; the pages read so far stay.
  loaded_.pages.WalkAll().Ignore();
  return loaded_.pages.records();
}

std::vector<PageRecord>& PdfDocument::page_records() {
  loaded_.pages.WalkAll().Ignore();
  return loaded_.pages.records();
}

int PdfDocument::GetPageCount() const {
  int count = 0;
  // When the count cannot be had, the pages read so far are the answer, so a damaged tree gives a
  // low number and not an error.
  if (!loaded_.pages.GetCount(count).ok()) return static_cast<int>(loaded_.pages.records().size());
  return count;
}

Status PdfDocument::GetPage(int index, const PageRecord*& out) const {
  out = nullptr;
  if (index < 0) return Status::Ok();
  // Index 4 needs five pages walked. If the tree ends sooner, out stays null and the status is Ok.
  VM_TRY(loaded_.pages.WalkTo(static_cast<size_t>(index) + 1));
  const std::vector<PageRecord>& pages = loaded_.pages.records();
  if (static_cast<size_t>(index) < pages.size()) out = &pages[static_cast<size_t>(index)];
  return Status::Ok();
}

Status PdfDocument::FindPageIndex(ObjectId id, std::optional<int>& out) const {
  return loaded_.pages.FindIndex(id, out);
}

ObjectId PdfDocument::ReserveObjectNumber() {
  // A repair of the table may have found more objects. When the numbers run out, the save fails.
  int& last = loaded_.last_object_number;
  // With 41 as the last number and 57 the highest in the table, the next is 58. The cap is applied
  // before adding 1, so the result stops at INT_MAX instead of overflowing, and from then on the
  // same number is given out again.
  last = std::min(std::max(last, file_->GetMaxObjectNumber()), INT_MAX - 1) + 1;
  return {last, 0};
}

PdfIndirectObject& PdfDocument::AddIndirectObject(PdfObject& value) {
  const int last = ReserveObjectNumber().number;
  if (value.trailing_text().empty()) value.set_trailing_text(file_->line_break());
  PdfIndirectObject& object = PdfIndirectObject::Create(*file_, {last, 0}, value);
  file_->AddIndirectObject(object).Ignore();
  if (PdfDictionary* trailer = file_->trailer()) {
    // Size stays one above the newest number. The sum is made in 64 bits because the number may be
    // INT_MAX.
    trailer->SetValue("Size", PdfNumber::Create(*file_, int64_t{last} + 1));
  }
  return object;
}

EmbeddedFile& PdfDocument::AddAttachment(EmbeddedFile attachment) {
  attachment.set_owner(owner());
  // The list holds pointers, so the returned reference stays good when later additions make the
  // list grow.
  return *loaded_.attachments.emplace_back(std::make_unique<EmbeddedFile>(std::move(attachment)));
}

Status PdfDocument::RemoveAttachment(int index) {
  if (!IsValidIndex(loaded_.attachments, index)) return IndexOutOfBounds(*this);
  const auto place = loaded_.attachments.begin() + index;
  (*place)->CloseDataStream();
  // Its bytes are never written now, so its capture gives its room back.
  (*place)->DropCapture();
  // The record is moved aside rather than destroyed, and this has to come before the erase, which
  // would otherwise delete it.
  loaded_.removed_attachments.push_back(std::move(*place));
  loaded_.attachments.erase(place);
  return Status::Ok();
}

SignatureDictionary* PdfDocument::GetSignature(int index) const {
  if (!IsValidIndex(loaded_.signatures, index)) return nullptr;
  return loaded_.signatures[static_cast<size_t>(index)].get();
}

bool PdfDocument::IsSigned() const {
  return std::any_of(loaded_.signatures.begin(), loaded_.signatures.end(),
                     [](const auto& signature) { return signature->applied; });
}

SignatureDictionary* PdfDocument::FirstPendingSignature() const {
  for (const auto& signature : loaded_.signatures) {
    if (!signature->applied) return signature.get();
  }
  return nullptr;
}

SignatureDictionary& PdfDocument::AddSignature(SignatureDictionary signature) {
  signature.set_owner(owner());
  signature.document = this;
  // Set again, though the value is the same, so that the handler is bound after owner and document
  // are in place.
  signature.SetHandler(signature.handler);
  return *loaded_.signatures.emplace_back(
      std::make_unique<SignatureDictionary>(std::move(signature)));
}

Status PdfDocument::CheckOpened() const {
  return opened_ ? Status::Ok() : SetError(error::kPdfInternal, "Document not found.");
}

Status PdfDocument::CheckNotUpdated() const {
  if (!loaded_.signature_updated) return Status::Ok();
  return SetError(error::kSignatureUpdated, "Cannot modify document after signature update.");
}

Status PdfDocument::QueueUnsign(int index, UnsignKind kind) {
  VM_TRY(CheckNotUpdated());
  SignatureDictionary* signature = GetSignature(index);
  if (!signature) return IndexOutOfBounds(*this);
  // A save that failed may have left a half-made signature in the form.
  if (signature->contents) loaded_.unsign_queue.push_back({*signature, kind});
  // Has to precede the erase, which destroys the signature that both pointers may name.
  if (signature == loaded_.signed_in_output) loaded_.signed_in_output = nullptr;
  loaded_.signatures.erase(loaded_.signatures.begin() + index);
  return Status::Ok();
}

Status PdfDocument::GetSignatureField(int index, const SignatureField*& out) const {
  if (!IsValidIndex(loaded_.unsigned_fields, index)) {
    return SetError(error::kIndexOutOfBounds, "SignatureField out of bounds.");
  }
  out = &loaded_.unsigned_fields[static_cast<size_t>(index)];
  return Status::Ok();
}

Status PdfDocument::ApplySignatureField(int index, SignatureDictionary& signature) const {
  const SignatureField* field = nullptr;
  // The index is checked before the signature is touched, so a bad one leaves it unchanged.
  VM_TRY(GetSignatureField(index, field));
  signature.dictionary_object = field->dictionary;
  signature.invisible = false;
  signature.uses_existing_field = true;
  signature.field_name = field->partial_name;
  signature.SetWidgetPage(field->page);
  signature.lock_action = field->lock_action;
  signature.lock_fields = field->lock_fields;
  signature.lock_permission = field->lock_permission;
  return Status::Ok();
}

SignatureDictionary* PdfDocument::FindDeferredSignature() const {
  for (const auto& signature : loaded_.signatures) {
    PdfSecurityHandler* handler = signature->handler;
    if (!signature->applied || !handler || handler->kind() != HandlerKind::kSignature) continue;
    // kNone may just mean that the handler has not looked yet, so it is asked to detect the mode
    // first. If that fails the search ends with null, and later signatures are not tried.
    if (handler->deferred_mode() == DeferredMode::kNone && !handler->DetectDeferredMode().ok())
      break;
    if (handler->deferred_mode() != DeferredMode::kNone) return signature.get();
  }
  return nullptr;
}

}  // namespace vellumark
