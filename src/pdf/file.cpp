/*
 * Holds the state of one PDF at the level of its objects and leaves parsing to the loader and
 * output to the writer functions. Load needs an input stream and drops the earlier structure
 * before it makes a new loader; Save needs a trailer. ResolveObject parses a listed object on
 * first use and stores it in the root list, where later calls find it. Skims read a dictionary
 * without making it and note its id, so that LoadSkimmedObjects can load it later. Changed objects
 * sit in a vector, for their order, with a map from id to index that must be kept in step.
 */
#include "pdf/file.h"

#include <algorithm>

#include "core/number_util.h"
#include "core/string_util.h"
#include "pdf/objects/characters.h"
#include "pdf/parser/eof_marker.h"
#include "pdf/parser/object_loader.h"
#include "pdf/writer/file_writer.h"

namespace vellumark {

PdfFile::PdfFile(ConfigurableObject* owner) : OwnedObject(owner), root_objects_(*this) {}

PdfFile::~PdfFile() = default;

// The services, the line break and the written stream form are left alone, so a reload keeps them.
// So is pool_, which owns the objects that callers may still point to.
void PdfFile::ForgetStructure() {
  written_on_save_ = nullptr;
  flags_ = {};
  version_.Clear();
  startxref_ = -1;
  trailer_ = nullptr;
  xref_table_.RemoveAll();
  root_objects_.RemoveAll();
  changed_objects_.clear();
  changed_index_.clear();
  skimmed_numbers_.clear();
  skimmed_.clear();
  loader_.reset();
}

void PdfFile::Reset() {
  ForgetStructure();
  services_ = nullptr;
  line_break_.Assign("\n");
}

Status PdfFile::RequireInput() const {
  return input_ ? Status::Ok() : SetError(error::kFileNotOpen, "Error reading file.");
}

Status PdfFile::Load() {
  // Checked first, so that a call without input leaves the loaded structure as it was.
  VM_TRY(RequireInput());
  ForgetStructure();
  inflate_budget_.Reset(input_->GetSize());
  loader_ = std::make_unique<ObjectLoader>(*this);
  return loader_->Load();
}

Status PdfFile::Save(PdfDataStream& out, SaveMode mode) {
  if (!trailer_) return SetError(error::kBadTrailer, "Bad document trailer.");
  VM_TRY(out.Seek(0));
  if (mode == SaveMode::kFull) return WriteWholeFile(*this, out);
  VM_TRY(RequireInput());
  return WriteIncrementalUpdate(*this, out);
}

bool PdfFile::IsHybrid() const {
  // Cross-reference streams rule a hybrid out, even where the trailer has an XRefStm.
  if (flags_.uses_xref_streams) return false;
  return flags_.has_hybrid_stream || (trailer_ && trailer_->Find<PdfNumber>("XRefStm"));
}

void PdfFile::SetDocumentServices(PdfDocumentServices* services) {
  services_ = services;
  // Object streams that failed under the former services may be tried again under the new ones.
  if (loader_) loader_->ForgetFailedObjectStreams();
}

Status PdfFile::DecryptObject(PdfStream& stream) {
  if (!services_) {
    return SetError(error::kPdfInternal, "Cannot decrypt PDF: Crypto handler is null.");
  }
  return services_->DecryptObject(stream);
}

void PdfFile::SetVersion(std::string_view text) {
  // Setting the same text again must not ask for a full rewrite.
  if (version_ == text) return;
  version_.Assign(text);
  flags_.needs_full_rewrite = true;
}

void PdfFile::RaiseVersion(int minimum, std::string_view text) {
  if (GetVersionNumber() < minimum) SetVersion(text);
}

int PdfFile::GetVersionNumber() const {
  std::string_view rest = version_;
  const int64_t major = TextToInt(CutAtChar(rest, '.'));
  const int64_t minor = TextToInt(rest);
  // A minor number of one digit counts in tens, a longer one as it stands: "1.7" gives 100 + 70 =
  // 170, "1.25" gives 125.
  return static_cast<int>(major * 100 + (minor <= 9 ? minor * 10 : minor));
}

Status PdfFile::GetEncryptDictionary(PdfDictionary*& out) const {
  out = nullptr;
  return trailer_ ? trailer_->GetDictionary("Encrypt", out) : Status::Ok();
}

// Success with a null `out` means that there is no such object; callers must check both.
Status PdfFile::ResolveObject(ObjectId id, PdfIndirectObject*& out) {
  PdfReference* listed = root_objects_.FindReference(id);
  out = listed ? listed->target() : nullptr;
  if (out || !loader_) return Status::Ok();

  PdfIndirectObject* object = nullptr;
  VM_TRY(loader_->LoadIndirectObject(id, object));
  if (!object) return Status::Ok();
  // Loading may have repaired the table, and only then listed the object.
  if (!listed) listed = root_objects_.FindReference(id);
  if (!listed) return SetError(error::kPdfInternal, "Internal error.");
  listed->SetTarget(*object);
  out = object;
  return Status::Ok();
}

std::optional<DictionarySkim> PdfFile::SkimDictionary(ObjectId id,
                                                      std::span<const std::string_view> keys) {
  // An object that is already loaded is left to the caller to read through ResolveObject.
  if (!loader_ || !root_objects_.IsUnloaded(id)) return std::nullopt;
  std::optional<DictionarySkim> skim = loader_->SkimDictionary(id, keys);
  if (skim) NoteSkimmed(id);
  return skim;
}

std::optional<uint32_t> PdfFile::ScanDictionaryText(ObjectId id, const ScanWords& words,
                                                    uint32_t* not_named) {
  if (!loader_ || !root_objects_.IsUnloaded(id)) return std::nullopt;
  std::optional<uint32_t> found = loader_->ScanDictionaryText(id, words, not_named);
  if (found) NoteSkimmed(id);
  return found;
}

void PdfFile::NoteSkimmed(ObjectId id) {
  // A walk of many pages notes each of them: a bit apiece, where the numbers are those of a file
  // of that many objects.
  const size_t reach = 2 * static_cast<size_t>(root_objects_.Count()) + 1024;
  // With 100 objects listed, reach is 1224: number 1223 gets a bit, 1224 goes to the list. A huge
  // number in a damaged file thus cannot make the bit vector huge.
  if (id.generation == 0 && id.number >= 0 && static_cast<size_t>(id.number) < reach) {
    const auto number = static_cast<size_t>(id.number);
    if (number >= skimmed_numbers_.size()) skimmed_numbers_.resize(std::max(number + 1, reach));
    skimmed_numbers_[number] = true;
  } else {
    skimmed_.push_back(id);
  }
}

// Both containers are emptied before their objects load, so ids noted meanwhile go into fresh ones
// and do not disturb the loops. One object's failure does not stop the others.
void PdfFile::LoadSkimmedObjects() {
  // Each is a plain dictionary, whose load reads no other object, so the order does not matter.
  const std::vector<bool> numbers = std::exchange(skimmed_numbers_, {});
  for (size_t number = 0; number < numbers.size(); ++number) {
    if (!numbers[number]) continue;
    PdfIndirectObject* ignored = nullptr;
    ResolveObject({static_cast<int>(number), 0}, ignored).Ignore();
  }
  for (const ObjectId id : std::exchange(skimmed_, {})) {
    PdfIndirectObject* ignored = nullptr;
    ResolveObject(id, ignored).Ignore();
  }
}

Status PdfFile::AddIndirectObject(PdfIndirectObject& object) {
  return root_objects_.Append(PdfReference::Create(object));
}

Status PdfFile::FindRootIndexOf(PdfObject& object, int& index) {
  PdfObject* value = &object;
  VM_TRY(FollowReference(value));
  auto* holder = As<PdfIndirectObject>(value);
  if (!holder) holder = As<PdfIndirectObject>(value->parent());
  const PdfReference* listed = holder ? root_objects_.FindReference(holder->id()) : nullptr;
  // The id alone is not enough, as another object may be listed under it. A value nested deeper,
  // such as an item of the object's array, gives -1.
  const bool found =
      listed && listed->target() == holder && (value == holder || value == &holder->value());
  index = found ? root_objects_.FindIndex(holder->id()) : -1;
  return Status::Ok();
}

// The pointer is into the vector: RecordChange or ForgetChange may invalidate it.
const ChangedObject* PdfFile::FindChanged(ObjectId id) const {
  const auto found = changed_index_.find(id);
  return found == changed_index_.end() ? nullptr : &changed_objects_[found->second];
}

void PdfFile::RecordChange(ChangedObject change) {
  if (change.id == ObjectId()) return;
  if (const auto found = changed_index_.find(change.id); found != changed_index_.end()) {
    // The newest record wins but keeps the first one's place.
    changed_objects_[found->second] = change;
    return;
  }
  changed_objects_.push_back(change);
  changed_index_.emplace(change.id, changed_objects_.size() - 1);
}

void PdfFile::ForgetChange(ObjectId id) {
  const auto found = changed_index_.find(id);
  if (found == changed_index_.end()) return;
  changed_objects_.erase(changed_objects_.begin() + static_cast<ptrdiff_t>(found->second));
  // Erasing moves each later record down by one, so their indexes in the map are stale and it is
  // built anew.
  changed_index_.clear();
  for (size_t i = 0; i < changed_objects_.size(); ++i)
    changed_index_.emplace(changed_objects_[i].id, i);
}

Status PdfFile::FindEofMarker(int64_t end, int64_t floor, int64_t& offset) {
  VM_TRY(RequireInput());
  const int64_t size = input_->GetSize();
  if (size == 0) return SetError(error::kEmptyDocument, "The input document is empty.");
  std::optional<EofMarker> marker;
  VM_TRY(FindLastEofMarker(*input_, end, floor, marker));
  offset = marker ? marker->line_end : size;
  return Status::Ok();
}

Status PdfFile::GetRevisionOffsets(std::vector<int64_t>& out) {
  // Each search starts far enough back to miss the marker that the last one found.
  constexpr int64_t kStepBack = 6;
  VM_TRY(RequireInput());
  const int64_t size = input_->GetSize();
  // The end of the input is listed without a search for a marker there.
  out = {size};
  for (int64_t end = size, marker = 0; end > kStepBack; end = marker) {
    VM_TRY(FindEofMarker(end - kStepBack, 0, marker));
    // FindEofMarker gives the size when it finds nothing, which is never below `end`, so this ends
    // the search.
    if (marker >= end) break;
    ShortString next;
    VM_TRY(input_->ReadAt(marker, std::min<int64_t>(2, size - marker), next));
    // Up to two line-break characters belong to the revision: a marker ending at 500 before CR LF
    // is listed as 502. The next search still goes back from 500.
    out.push_back(marker + (std::find_if_not(next.begin(), next.end(), PdfHelpers::IsLineBreak) -
                            next.begin()));
  }
  std::reverse(out.begin(), out.end());
  return Status::Ok();
}

}  // namespace vellumark
