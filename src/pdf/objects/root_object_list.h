#pragma once

#include <map>
#include <vector>

#include "core/containers.h"
#include "pdf/objects/number_table.h"
#include "pdf/objects/reference.h"

namespace vellumark {

/// One reference to each indirect object of a file, in the order in which a rewrite saves them.
/// Resolving a reference can repair the table and so append to the list: walk it by index.
///
/// The objects that a load lists get their reference when it is first asked for, so that a file
/// of many objects costs an id each until they are used.
class RootObjectList {
 public:
  explicit RootObjectList(PdfFile& file) : file_(file) {}

  int Count() const { return static_cast<int>(items_.size()); }
  /// Null for an index out of range.
  PdfReference* GetItem(int index) const;
  /// The id at that place, without making its reference; {0, 0} for an index out of range.
  ObjectId GetId(int index) const;
  PdfReference* FindReference(ObjectId id) const;
  bool Contains(ObjectId id) const { return FindListed(id) != nullptr; }
  /// Listed, and not loaded yet; makes no reference, so that a reader that only looks at the
  /// object's bytes costs nothing here.
  bool IsUnloaded(ObjectId id) const;
  /// The place of that reference, or -1.
  int FindIndex(ObjectId id) const;

  /// kPdfInternal when the object is listed already.
  Status Append(PdfReference& reference);
  /// Lists an object of the input, whose reference is made when it is first asked for.
  Status Append(ObjectId id);
  /// Makes room for `count` more objects with numbers up to about `max_number`.
  void Reserve(int max_number, size_t count);
  void Remove(ObjectId id);
  void RemoveAll();

 private:
  struct Listed {
    ObjectId id;
    /// Null until asked for.
    PdfReference* reference;
  };

  Listed* FindListed(ObjectId id) const;
  Status Add(ObjectId id, PdfReference* reference);
  PdfReference* MakeReference(Listed& listed) const;

  PdfFile& file_;
  std::vector<ObjectId> items_;
  /// By number; a second generation of a number, which only a damaged file has, goes to the map.
  mutable NumberTable<Listed> index_;
  mutable std::map<ObjectId, Listed> other_generations_;
};

}  // namespace vellumark
