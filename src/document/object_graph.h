#pragma once

#include <unordered_set>

#include "pdf/file.h"

// Walks over the objects of a file. Whatever follows references does so without recursion and ends
// on a cycle; the nesting of direct objects is bounded by the parser.
namespace vellumark {

/// Calls `visit` for the object and all that it directly contains, containers first.
template <typename Visit>
void ForEachDirectObject(PdfObject& object, const Visit& visit) {
  visit(object);
  if (auto* stream = As<PdfStream>(&object)) {
    ForEachDirectObject(stream->dictionary(), visit);
  } else if (auto* dictionary = As<PdfDictionary>(&object)) {
    for (const auto& entry : dictionary->entries()) ForEachDirectObject(entry.value(), visit);
  } else if (auto* array = As<PdfArray>(&object)) {
    for (PdfObject* item : array->items()) ForEachDirectObject(*item, visit);
  }
}

/// The indirect objects that references lead to from `start`. One that cannot be read is left out.
std::unordered_set<PdfIndirectObject*> FindReachable(PdfObject& start);

/// Deletes those of `candidates` that the document no longer refers to.
void DropUnreachable(PdfFile& file, const PointerList<PdfObject>& candidates);

/// Appends `roots` and what lies under their Kids, each node before its kids. A node for which
/// `is_leaf` holds is listed wherever it occurs, any other only once.
Status FlattenKids(const PointerList<PdfDictionary>& roots, PointerList<PdfDictionary>& out,
                   bool (*is_leaf)(const PdfDictionary&) = nullptr);

/// Appends the items of an array, which may be null, that are dictionaries.
Status AppendDictionaries(const PdfArray* array, PointerList<PdfDictionary>& out);

/// The node, its Parent, and so on upwards.
Status GetAncestry(PdfDictionary& node, PointerList<PdfDictionary>& out);

/// Null, or a reference to nothing, which means the same (ISO 32000-1, 7.3.10). For values that a
/// look-up has followed.
inline bool IsMissing(PdfObject* value) {
  return !value || As<PdfNull>(value) || As<PdfReference>(value);
}

/// A copy for a second place in the file; references are copied, not followed. Strings are
/// encrypted under the number of the object around them, so two objects must not share one.
PdfObject& CopyDirectObject(PdfObject& object);

/// What stands in the place of `object` now that its file has been saved and loaded again, or null.
PdfObject* FindAfterReload(PdfObject* object);

}  // namespace vellumark
