#include "pdf/objects/root_object_list.h"

#include <algorithm>

namespace vellumark {

PdfReference* RootObjectList::GetItem(int index) const {
  return IsValidIndex(items_, index) ? items_[static_cast<size_t>(index)] : nullptr;
}

PdfReference* RootObjectList::FindReference(ObjectId id) const {
  if (const Listed* listed = index_.Find(id.number); listed && listed->id == id) {
    return listed->reference;
  }
  if (other_generations_.empty()) return nullptr;
  const auto found = other_generations_.find(id);
  return found == other_generations_.end() ? nullptr : found->second;
}

int RootObjectList::FindIndex(ObjectId id) const {
  const auto found = std::find(items_.begin(), items_.end(), FindReference(id));
  return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

Status RootObjectList::Append(PdfReference& reference) {
  const ObjectId id = reference.id();
  if (FindReference(id)) {
    return reference.SetError(error::kPdfInternal, "Cannot add already existing Ref.");
  }
  // Room first, so that the list cannot fail once the index holds the reference.
  if (items_.size() == items_.capacity()) items_.reserve(2 * items_.size() + 16);
  if (!index_.Add(id.number, {id, &reference})) other_generations_.emplace(id, &reference);
  items_.push_back(&reference);
  return Status::Ok();
}

void RootObjectList::Remove(ObjectId id) {
  std::erase(items_, FindReference(id));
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
