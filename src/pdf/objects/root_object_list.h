#pragma once

#include <map>
#include <optional>
#include <vector>

#include "core/containers.h"
#include "pdf/objects/number_table.h"
#include "pdf/objects/reference.h"
#include "pdf/objects/xref_table.h"

namespace vellumark {

/// One reference to each indirect object of a file, in the order in which a rewrite saves them.
/// Resolving a reference can repair the table and so append to the list: walk it by index.
///
/// The objects that a load lists get their reference when it is first asked for, so that a file
/// of many objects costs an id each until they are used. A load that found nothing to mend lists
/// them without even that: the list then stands for every entry of the table that places an
/// object, in the order of a load, until something asks for a place in it.
class RootObjectList {
 public:
  explicit RootObjectList(PdfFile& file) : file_(file) {}

  int Count() const;
  /// Null for an index out of range.
  PdfReference* GetItem(int index) const;
  /// The id at that place, without making its reference; {0, 0} for an index out of range.
  ObjectId GetId(int index) const;
  PdfReference* FindReference(ObjectId id) const;
  bool Contains(ObjectId id) const { return FindListed(id) || ListsFromTable(id); }
  /// Listed, and not loaded yet; makes no reference, so that a reader that only looks at the
  /// object's bytes costs nothing here.
  bool IsUnloaded(ObjectId id) const;
  /// The place of that reference, or -1.
  int FindIndex(ObjectId id) const;
  /// The object that the table places first in the input, the first in the list of those at that
  /// offset; null when the table places none.
  PdfReference* FindFirstInInput() const;

  /// kPdfInternal when the object is listed already.
  Status Append(PdfReference& reference);
  /// Lists an object of the input, whose reference is made when it is first asked for.
  Status Append(ObjectId id);
  /// Lists, ahead of what the list holds, every entry of the file's table that places an object:
  /// those at an offset by id, then the compressed ones by id.
  void ListTable();
  bool lists_table() const { return lists_table_; }
  /// Stores the ids that ListTable stands for, as a table that is to change needs.
  void Materialize() const;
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

  /// Of the objects whose Listed is stored.
  Listed* FindListed(ObjectId id) const;
  /// Whether the list stands for the table and the table places that object.
  bool ListsFromTable(ObjectId id) const;
  PdfReference* FindMade(ObjectId id) const;
  /// Of the entries of the table's base that the list stands for, the one that lies first in the
  /// input; none when that takes more than a look at them.
  std::optional<XRefEntry> FindFirstOfBase() const;
  /// Puts an id in the index, whose number may have another generation there already.
  void Index(ObjectId id, PdfReference* reference) const;
  Status Add(ObjectId id, PdfReference* reference);
  PdfReference* MakeReference(Listed& listed) const;

  PdfFile& file_;
  mutable std::vector<ObjectId> items_;
  /// By number; a second generation of a number, which only a damaged file has, goes to the map.
  mutable NumberTable<Listed> index_;
  mutable std::map<ObjectId, Listed> other_generations_;
  /// Whether the table's entries are listed ahead of `items_` without being stored.
  mutable bool lists_table_ = false;
  /// How many those are, once asked for.
  mutable std::optional<int> table_count_;
  /// The references made for those, by number, and the numbers too high for a flat table.
  mutable std::vector<PdfReference*> made_;
  mutable std::map<int, PdfReference*> made_far_;
};

}  // namespace vellumark
