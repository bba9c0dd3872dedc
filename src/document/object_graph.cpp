/*
 * Follows the links between the objects of a file: down through references or Kids, up through
 * Parent, or from an old object to its successor after a reload. The downward walks keep their own
 * stack and a set of what they have met, which is how they end on cycles. CopyDirectObject stops
 * at references, so a copy never spreads beyond the value it was given.
 */
#include "document/object_graph.h"

#include <algorithm>

namespace vellumark {

std::unordered_set<PdfIndirectObject*> FindReachable(PdfObject& start) {
  std::unordered_set<PdfIndirectObject*> reached;
  PointerList<PdfObject> pending = {&start};
  while (!pending.empty()) {
    PdfObject& next = *pending.back();
    pending.pop_back();
    ForEachDirectObject(next, [&](PdfObject& object) {
      auto* reference = As<PdfReference>(&object);
      // The insertion decides whether the value is queued, so a target is walked once however many
      // references name it. The holder of `start` is in the result only if something reached
      // refers to it.
      if (reference && reference->IsResolvable() && reached.insert(reference->target()).second) {
        pending.push_back(&reference->target()->value());
      }
    });
  }
  return reached;
}

void DropUnreachable(PdfFile& file, const PointerList<PdfObject>& candidates) {
  if (candidates.empty()) return;
  // One walk from the trailer serves the whole list. Candidates that refer only to each other are
  // not reached, so both are marked; one without a holder is left alone.
  const auto reached = FindReachable(*file.trailer());
  for (PdfObject* candidate : candidates) {
    PdfIndirectObject* holder = HolderOf(candidate);
    if (holder && !reached.contains(holder)) holder->MarkUnchanged();
  }
}

Status AppendDictionaries(const PdfArray* array, PointerList<PdfDictionary>& out) {
  for (int i = 0; array && i < array->Count(); ++i) {
    PdfDictionary* item = nullptr;
    VM_TRY(array->GetItem(i, item));
    if (item) out.push_back(item);
  }
  return Status::Ok();
}

Status FlattenKids(const PointerList<PdfDictionary>& roots, PointerList<PdfDictionary>& out,
                   bool (*is_leaf)(const PdfDictionary&)) {
  // Holds nodes and Kids arrays alike, so an array shared by two nodes is expanded once. Leaves
  // are not entered, which lets them be listed again.
  std::unordered_set<const PdfObject*> visited;
  PointerList<PdfDictionary> pending(roots.rbegin(), roots.rend());
  while (!pending.empty()) {
    PdfDictionary* node = pending.back();
    pending.pop_back();
    const bool leaf = is_leaf && is_leaf(*node);
    if (!leaf && !visited.insert(node).second) continue;
    out.push_back(node);

    PdfArray* kids = nullptr;
    if (!leaf) VM_TRY(node->GetArray("Kids", kids));
    if (!kids || !visited.insert(kids).second) continue;
    const auto first_kid = std::ssize(pending);
    VM_TRY(AppendDictionaries(kids, pending));
    // The stack is popped from its end. Kids A, B, C appended to a waiting X give X, A, B, C, and
    // the reversal makes that X, C, B, A, so A and all below it come before B.
    std::reverse(pending.begin() + first_kid, pending.end());
  }
  return Status::Ok();
}

Status GetAncestry(PdfDictionary& node, PointerList<PdfDictionary>& out) {
  // Every node of a tree may ask, so a long chain would cost the square of its length.
  constexpr size_t kMaxDepth = 100;
  out.clear();
  PdfDictionary* next = &node;
  // The limit counts the node itself, and a chain cut off by it or by a cycle still returns Ok
  // with what was gathered.
  while (next && out.size() < kMaxDepth && std::find(out.begin(), out.end(), next) == out.end()) {
    out.push_back(next);
    VM_TRY(out.back()->GetDictionary("Parent", next));
  }
  return Status::Ok();
}

PdfObject& CopyDirectObject(PdfObject& object) {
  PdfFile& file = object.file();
  if (auto* dictionary = As<PdfDictionary>(&object)) {
    PdfDictionary& copy = PdfDictionary::Create(file);
    for (const auto& entry : dictionary->entries()) {
      copy.AddEntry(entry.key(), CopyDirectObject(entry.value()));
    }
    return copy;
  }
  if (auto* array = As<PdfArray>(&object)) {
    PdfArray& copy = PdfArray::Create(file);
    for (PdfObject* item : array->items()) copy.Append(CopyDirectObject(*item));
    return copy;
  }
  if (auto* reference = As<PdfReference>(&object))
    return PdfReference::Create(file, reference->id());
  if (auto* string = As<PdfString>(&object)) {
    return PdfString::Create(file, string->GetValue(), string->form());
  }
  if (auto* name = As<PdfName>(&object)) return PdfName::Create(file, name->GetText());
  if (auto* boolean = As<PdfBoolean>(&object)) return PdfBoolean::Create(file, boolean->IsTrue());
  if (auto* number = As<PdfNumber>(&object)) {
    PdfNumber& copy = PdfNumber::Create(file);
    // The raw text is taken over, so the number keeps its spelling.
    copy.SetRawText(number->raw_text());
    return copy;
  }
  if (auto* opaque = As<PdfOpaque>(&object)) return PdfOpaque::Create(file, opaque->raw_text());
  return PdfNull::Create(file);
}

// Climbs the old parents to the indirect object, resolves its number again, and comes down by the
// same keys and positions. For the third item of a Kids array in object 12, that is object 12, its
// Kids, then index 2. The old objects must still exist, as their parents and entries are read
// here. A match is by place, not by content.
PdfObject* FindAfterReload(PdfObject* object) {
  PdfObject* parent = object ? object->parent() : nullptr;
  if (auto* holder = As<PdfIndirectObject>(parent)) {
    PdfIndirectObject* reloaded = nullptr;
    const bool found = object->file().ResolveObject(holder->id(), reloaded).ok() && reloaded;
    return found ? &reloaded->value() : nullptr;
  }
  if (auto* dictionary = As<PdfDictionary>(parent)) {
    const auto* reloaded = As<PdfDictionary>(FindAfterReload(parent));
    for (const auto& entry : dictionary->entries()) {
      if (reloaded && &entry.value() == object) return reloaded->FindEntry(entry.key());
    }
  } else if (auto* array = As<PdfArray>(parent)) {
    const auto* reloaded = As<PdfArray>(FindAfterReload(parent));
    const auto place = std::find(array->items().begin(), array->items().end(), object);
    if (reloaded) return reloaded->GetItemPointer(static_cast<int>(place - array->items().begin()));
  }
  return nullptr;
}

}  // namespace vellumark
