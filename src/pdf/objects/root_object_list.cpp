#include "pdf/objects/root_object_list.h"

#include <algorithm>

#include "pdf/file.h"

namespace vellumark {

RootObjectList::Listed* RootObjectList::FindListed(ObjectId id) const {
  if (Listed* listed = index_.Find(id.number); listed && listed->id == id) return listed;
  if (other_generations_.empty()) return nullptr;
  const auto found = other_generations_.find(id);
  return found == other_generations_.end() ? nullptr : &found->second;
}

PdfReference* RootObjectList::MakeReference(Listed& listed) const {
  if (!listed.reference) listed.reference = &PdfReference::Create(file_, listed.id);
  return listed.reference;
}

PdfReference* RootObjectList::GetItem(int index) const {
  return IsValidIndex(items_, index) ? FindReference(items_[static_cast<size_t>(index)]) : nullptr;
}

ObjectId RootObjectList::GetId(int index) const {
  return IsValidIndex(items_, index) ? items_[static_cast<size_t>(index)] : ObjectId{};
}

PdfReference* RootObjectList::FindReference(ObjectId id) const {
  Listed* listed = FindListed(id);
  return listed ? MakeReference(*listed) : nullptr;
}

bool RootObjectList::IsUnloaded(ObjectId id) const {
  // An object is loaded only through its reference, which therefore exists once it is.
  const Listed* listed = FindListed(id);
  return listed && (!listed->reference || !listed->reference->target());
}

int RootObjectList::FindIndex(ObjectId id) const {
  if (!Contains(id)) return -1;
  const auto found = std::find(items_.begin(), items_.end(), id);
  return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

Status RootObjectList::Append(PdfReference& reference) { return Add(reference.id(), &reference); }

Status RootObjectList::Append(ObjectId id) { return Add(id, nullptr); }

Status RootObjectList::Add(ObjectId id, PdfReference* reference) {
  if (Contains(id)) {
    return file_.SetError(error::kPdfInternal, "Cannot add already existing Ref.");
  }
  // Room first, so that the list cannot fail once the index holds the reference.
  if (items_.size() == items_.capacity()) items_.reserve(2 * items_.size() + 16);
  if (!index_.Add(id.number, {id, reference}))
    other_generations_.emplace(id, Listed{id, reference});
  items_.push_back(id);
  return Status::Ok();
}

void RootObjectList::Reserve(int max_number, size_t count) {
  items_.reserve(items_.size() + count);
  index_.Reserve(max_number, count);
}

void RootObjectList::Remove(ObjectId id) {
  if (!Contains(id)) return;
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
}

}  // namespace vellumark
