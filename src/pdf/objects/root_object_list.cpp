#include "pdf/objects/root_object_list.h"

#include <algorithm>

namespace vellumark {

PdfReference* RootObjectList::GetItem(int index) const {
  return IsValidIndex(items_, index) ? items_[static_cast<size_t>(index)] : nullptr;
}

PdfReference* RootObjectList::FindReference(ObjectId id) const {
  const auto found = index_.find(id);
  return found == index_.end() ? nullptr : found->second;
}

int RootObjectList::FindIndex(ObjectId id) const {
  const auto found = std::find(items_.begin(), items_.end(), FindReference(id));
  return found == items_.end() ? -1 : static_cast<int>(found - items_.begin());
}

Status RootObjectList::Append(PdfReference& reference) {
  if (!index_.emplace(reference.id(), &reference).second) {
    return reference.SetError(error::kPdfInternal, "Cannot add already existing Ref.");
  }
  items_.push_back(&reference);
  return Status::Ok();
}

void RootObjectList::Remove(ObjectId id) {
  std::erase(items_, FindReference(id));
  index_.erase(id);
}

void RootObjectList::RemoveAll() {
  items_.clear();
  index_.clear();
}

}  // namespace vellumark
