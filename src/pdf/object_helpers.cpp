/*
 * Small shared steps on stream dictionaries, page attributes and references. Inherited attributes
 * are found by climbing the Parent entries from a page, and an object's reference by going from
 * its indirect parent to the root list of the file.
 */
#include "pdf/object_helpers.h"

#include <set>

#include "core/string_util.h"
#include "pdf/file.h"

namespace vellumark::PdfHelpers {

PdfDictionary& CreateStreamDictionary(PdfStream& stream) {
  stream.SetDictionary(PdfDictionary::Create(stream.file()));
  stream.set_data_end_text(stream.file().line_break());
  return stream.dictionary();
}

Status GetOrAddDictionary(PdfDictionary& parent, std::string_view key, PdfDictionary*& out) {
  VM_TRY(parent.GetDictionary(key, out));
  if (!out) out = &parent.AddDictionary(key);
  return Status::Ok();
}

PdfObject* GetInheritedPageAttribute(PdfDictionary* node, std::string_view key,
                                     bool follow_reference) {
  std::set<const PdfDictionary*> visited;
  // A damaged file can have a Parent chain that loops; a node met a second time ends the climb.
  for (; node && visited.insert(node).second; node = node->Find<PdfDictionary>("Parent")) {
    const std::string_view type = node->FindName("Type");
    // Checked before the value is looked up, so a node of another type, or without one,
    // contributes nothing and ends the climb.
    if (!EqualsNoCase(type, "Page") && !EqualsNoCase(type, "Pages")) break;
    if (PdfObject* value = follow_reference ? node->Find(key) : node->FindEntry(key)) return value;
  }
  return nullptr;
}

PdfReference* GetObjectReference(PdfObject* object) {
  // Only a value held directly by an indirect object qualifies; one nested in an array or
  // dictionary gives null.
  const auto* holder = object ? As<PdfIndirectObject>(object->parent()) : nullptr;
  return holder ? holder->file().root_objects().FindReference(holder->id()) : nullptr;
}

}  // namespace vellumark::PdfHelpers
