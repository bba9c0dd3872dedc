#pragma once

#include <map>

#include "core/containers.h"
#include "pdf/objects/number_table.h"
#include "pdf/objects/reference.h"

namespace vellumark {

/// One reference to each indirect object of a file, in the order in which a rewrite saves them.
/// Resolving a reference can repair the table and so append to the list: walk it by index.
class RootObjectList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  /// Null for an index out of range.
  PdfReference* GetItem(int index) const;
  PdfReference* FindReference(ObjectId id) const;
  /// The place of that reference, or -1.
  int FindIndex(ObjectId id) const;

  /// kPdfInternal when the object is listed already.
  Status Append(PdfReference& reference);
  void Remove(ObjectId id);
  void RemoveAll();

 private:
  struct Listed {
    ObjectId id;
    PdfReference* reference;
  };

  PointerList<PdfReference> items_;
  /// By number; a second generation of a number, which only a damaged file has, goes to the map.
  NumberTable<Listed> index_;
  std::map<ObjectId, PdfReference*> other_generations_;
};

}  // namespace vellumark
