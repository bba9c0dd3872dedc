#include "pdf/objects/root_object_list.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "pdf/file.h"

namespace vellumark {
namespace {

/// Room kept for the objects that an edit or a signature adds to a list of a file's objects, so
/// that the first of them does not move the whole list and its index.
constexpr int kRoomForNew = 256;

int WithRoomForNew(int max_number) {
  return std::min(max_number, INT_MAX - kRoomForNew) + kRoomForNew;
}

}  // namespace

RootObjectList::Listed* RootObjectList::FindListed(ObjectId id) const {
  if (Listed* listed = index_.Find(id.number); listed && listed->id == id) return listed;
  if (other_generations_.empty()) return nullptr;
  const auto found = other_generations_.find(id);
  return found == other_generations_.end() ? nullptr : &found->second;
}

bool RootObjectList::ListsFromTable(ObjectId id) const {
  if (!lists_table_) return false;
  const std::optional<XRefEntry> entry = file_.FindXRefEntry(id);
  return entry && !entry->IsFree();
}

PdfReference* RootObjectList::FindMade(ObjectId id) const {
  PdfReference* made = nullptr;
  if (id.number >= 0 && std::cmp_less(id.number, made_.size())) {
    made = made_[static_cast<size_t>(id.number)];
  } else if (const auto found = made_far_.empty() ? made_far_.end() : made_far_.find(id.number);
             found != made_far_.end()) {
    made = found->second;
  }
  return made && made->id() == id ? made : nullptr;
}

void RootObjectList::Index(ObjectId id, PdfReference* reference) const {
  if (!index_.Add(id.number, {id, reference}))
    other_generations_.emplace(id, Listed{id, reference});
}

PdfReference* RootObjectList::MakeReference(Listed& listed) const {
  if (!listed.reference) listed.reference = &PdfReference::Create(file_, listed.id);
  return listed.reference;
}

int RootObjectList::Count() const {
  if (lists_table_ && !table_count_)
    table_count_ = static_cast<int>(file_.xref_table().CountInUse());
  return (lists_table_ ? *table_count_ : 0) + static_cast<int>(items_.size());
}

PdfReference* RootObjectList::GetItem(int index) const {
  Materialize();
  return IsValidIndex(items_, index) ? FindReference(items_[static_cast<size_t>(index)]) : nullptr;
}

ObjectId RootObjectList::GetId(int index) const {
  Materialize();
  return IsValidIndex(items_, index) ? items_[static_cast<size_t>(index)] : ObjectId{};
}

PdfReference* RootObjectList::FindReference(ObjectId id) const {
  if (Listed* listed = FindListed(id)) return MakeReference(*listed);
  if (PdfReference* made = FindMade(id)) return made;
  if (!ListsFromTable(id)) return nullptr;
  PdfReference& made = PdfReference::Create(file_, id);
  // The numbers of a file's objects run from 1 to about their count, a few of them above.
  constexpr size_t kSlack = 4096;
  if (made_.capacity() == 0) {
    made_.reserve(std::min(static_cast<size_t>(file_.xref_table().GetMaxObjectNumber()) + 1,
                           2 * static_cast<size_t>(Count()) + kSlack));
  }
  const auto number = static_cast<size_t>(id.number);
  if (id.number >= 0 && number < made_.capacity()) {
    if (number >= made_.size()) made_.resize(number + 1);
    made_[number] = &made;
  } else {
    made_far_.insert_or_assign(id.number, &made);
  }
  return &made;
}

bool RootObjectList::IsUnloaded(ObjectId id) const {
  // An object is loaded only through its reference, which therefore exists once it is.
  if (const Listed* listed = FindListed(id)) {
    return !listed->reference || !listed->reference->target();
  }
  if (!ListsFromTable(id)) return false;
  const PdfReference* made = FindMade(id);
  return !made || !made->target();
}

int RootObjectList::FindIndex(ObjectId id) const {
  if (!Contains(id)) return -1;
  Materialize();
  const auto found = std::find(items_.begin(), items_.end(), id);
  return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

std::optional<XRefEntry> RootObjectList::FindFirstOfBase() const {
  const XRefTable& table = file_.xref_table();
  const XRefLines* base = lists_table_ ? table.base() : nullptr;
  if (!base) return std::nullopt;
  const int64_t size = file_.input()->GetSize();
  // A list that stands for the table has its base's offsets rise inside the file, so the first
  // entry there that places an object inside the file, and is not replaced above, lies lowest.
  for (const XRefLines::Run& run : base->runs) {
    for (int i = 0; i < run.count; ++i) {
      const std::optional<XRefEntry> entry = base->ReadEntry(run, run.first + i);
      if (entry && entry->offset > 0 && entry->offset < size &&
          table.BaseHasInUse(entry->id.number)) {
        return entry;
      }
    }
  }
  return std::nullopt;
}

PdfReference* RootObjectList::FindFirstInInput() const {
  std::optional<XRefEntry> first;
  const auto consider = [&](const XRefEntry& entry) {
    if (entry.offset > 0 && (!first || entry.offset < first->offset)) first = entry;
  };
  if (const std::optional<XRefEntry> base_first = FindFirstOfBase()) {
    // No offset inside the file is shared, and one there lies below any outside, so the order in
    // which the entries are seen decides nothing.
    file_.xref_table().ForEachOutsideBase([&](const XRefEntry& entry) {
      if (!entry.IsFree()) consider(entry);
    });
    if (!first || base_first->offset < first->offset) first = base_first;
  } else {
    Materialize();
  }
  for (const ObjectId id : items_) {
    if (const std::optional<XRefEntry> entry = file_.FindXRefEntry(id)) consider(*entry);
  }
  return first ? FindReference(first->id) : nullptr;
}

Status RootObjectList::Append(PdfReference& reference) { return Add(reference.id(), &reference); }

Status RootObjectList::Append(ObjectId id) { return Add(id, nullptr); }

Status RootObjectList::Add(ObjectId id, PdfReference* reference) {
  if (Contains(id)) {
    return file_.SetError(error::kPdfInternal, "Cannot add already existing Ref.");
  }
  // Room first, so that the list cannot fail once the index holds the reference.
  if (items_.size() == items_.capacity()) items_.reserve(2 * items_.size() + 16);
  Index(id, reference);
  items_.push_back(id);
  return Status::Ok();
}

void RootObjectList::ListTable() {
  lists_table_ = true;
  table_count_.reset();
}

void RootObjectList::Materialize() const {
  if (!std::exchange(lists_table_, false)) return;
  std::vector<XRefEntry> entries = file_.xref_table().SortedEntries();
  std::erase_if(entries, [](const XRefEntry& entry) { return entry.IsFree(); });
  std::vector<ObjectId> items;
  items.reserve(entries.size() + items_.size() + kRoomForNew);
  index_.Reserve(WithRoomForNew(file_.xref_table().GetMaxObjectNumber()),
                 entries.size() + kRoomForNew);
  for (const bool compressed : {false, true}) {
    for (const XRefEntry& entry : entries) {
      if (entry.IsInObjectStream() != compressed) continue;
      items.push_back(entry.id);
      if (!FindListed(entry.id)) Index(entry.id, FindMade(entry.id));
    }
  }
  items.insert(items.end(), items_.begin(), items_.end());
  items_ = std::move(items);
  table_count_.reset();
  made_ = {};
  made_far_.clear();
}

void RootObjectList::Reserve(int max_number, size_t count) {
  items_.reserve(items_.size() + count + kRoomForNew);
  index_.Reserve(WithRoomForNew(max_number), count + kRoomForNew);
}

void RootObjectList::Remove(ObjectId id) {
  if (!Contains(id)) return;
  Materialize();
  std::erase(items_, id);
  if (const Listed* listed = index_.Find(id.number); listed && listed->id == id) {
    index_.Remove(id.number);
  } else {
    other_generations_.erase(id);
  }
}

void RootObjectList::RemoveAll() {
  items_.clear();
  index_.RemoveAll();
  other_generations_.clear();
  lists_table_ = false;
  table_count_.reset();
  made_ = {};
  made_far_.clear();
}

}  // namespace vellumark
