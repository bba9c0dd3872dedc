#include "document/unsign.h"

#include <set>

#include "document/failures.h"
#include "document/form.h"
#include "document/object_graph.h"

namespace vellumark {
namespace {

/// Removes the items or entries for which `unwanted` holds.
template <typename Predicate>
void RemoveIf(PdfObject& container, const Predicate& unwanted) {
  if (auto* array = As<PdfArray>(&container)) {
    for (int i = array->Count() - 1; i >= 0; --i) {
      if (!unwanted(*array->GetItemPointer(i))) continue;
      array->RemoveAt(i);
      array->MarkEnclosingChanged();
    }
  } else if (auto* dictionary = As<PdfDictionary>(&container)) {
    for (int i = dictionary->Count() - 1; i >= 0; --i) {
      if (!unwanted(dictionary->entries()[static_cast<size_t>(i)].value())) continue;
      dictionary->RemoveAt(i);
      dictionary->MarkEnclosingChanged();
    }
  }
}

class Unsigner {
 public:
  explicit Unsigner(PdfFile& file) : file_(file) {}

  void UnsignField(PdfDictionary& field, UnsignKind kind);
  /// `fields` are all nodes of the form, whose top ones `roots` holds.
  void Finish(PdfArray& roots, const PointerList<PdfDictionary>& fields);

 private:
  void Drop(PdfObject* object);
  bool IsDropped(PdfObject& object) const;
  void RemoveAppearance(PdfDictionary& widget);
  PointerList<PdfIndirectObject> EditableObjects() const;
  void RemoveReferences();

  PdfFile& file_;
  std::unordered_set<const PdfObject*> unsigned_fields_;
  std::unordered_set<const PdfObject*> dropped_;
  std::set<ObjectId> dropped_ids_;
  /// To be deleted unless something else uses them, as another widget may an appearance.
  PointerList<PdfObject> leftovers_;
};

void Unsigner::Drop(PdfObject* object) {
  dropped_.insert(object);
  if (PdfIndirectObject* holder = HolderOf(object)) dropped_ids_.insert(holder->id());
}

bool Unsigner::IsDropped(PdfObject& object) const {
  const auto* reference = As<PdfReference>(&object);
  return reference ? dropped_ids_.contains(reference->id()) : dropped_.contains(&object);
}

void Unsigner::RemoveAppearance(PdfDictionary& widget) {
  if (auto* appearance = widget.Find<PdfDictionary>("AP")) {
    leftovers_.insert(leftovers_.end(), {appearance, appearance->Find("N")});
    widget.RemoveKey("AP");
    widget.MarkEnclosingChanged();
  }
}

void Unsigner::UnsignField(PdfDictionary& field, UnsignKind kind) {
  unsigned_fields_.insert(&field);
  if (auto* value = field.Find<PdfDictionary>("V")) {
    Drop(value);
    PointerList<PdfDictionary> references;
    AppendDictionaries(value->Find<PdfArray>("Reference"), references).Ignore();
    for (const auto* reference : references)
      leftovers_.push_back(reference->Find("TransformParams"));
  }
  leftovers_.push_back(field.Find("Lock"));
  field.RemoveKey("V");
  field.MarkEnclosingChanged();
  if (kind == UnsignKind::kKeepAppearance) return;

  PointerList<PdfDictionary> widgets;
  AppendDictionaries(field.Find<PdfArray>("Kids"), widgets).Ignore();
  std::erase_if(widgets, [](const PdfDictionary* kid) { return kid->HasKey("T"); });
  widgets.push_back(&field);
  for (PdfDictionary* widget : widgets) {
    RemoveAppearance(*widget);
    if (kind == UnsignKind::kRemoveField) Drop(widget);
  }
}

/// Leaves out the signatures that stay: written again, one would no longer lie in its own gap.
PointerList<PdfIndirectObject> Unsigner::EditableObjects() const {
  PointerList<PdfIndirectObject> objects;
  for (int i = 0; i < file_.root_objects().Count(); ++i) {
    PdfReference& reference = *file_.root_objects().GetItem(i);
    const ChangedObject* change = file_.FindChanged(reference.id());
    if ((change && !change->changed) || !reference.IsResolvable()) continue;
    const auto* dictionary = As<PdfDictionary>(&reference.target()->value());
    if (!dictionary || !dictionary->HasKey("ByteRange")) objects.push_back(reference.target());
  }
  return objects;
}

void Unsigner::RemoveReferences() {
  const PointerList<PdfIndirectObject> objects = EditableObjects();
  // The structure tree reaches an annotation through an object reference, which goes with it.
  for (PdfIndirectObject* holder : objects) {
    ForEachDirectObject(holder->value(), [this](PdfObject& object) {
      auto* dictionary = As<PdfDictionary>(&object);
      PdfObject* target = dictionary ? dictionary->FindEntry("Obj") : nullptr;
      if (target && IsDropped(*target) && dictionary->FindName("Type") == "OBJR") Drop(dictionary);
    });
  }
  for (PdfIndirectObject* holder : objects) {
    ForEachDirectObject(holder->value(), [this](PdfObject& container) {
      RemoveIf(container, [this](PdfObject& item) { return IsDropped(item); });
    });
  }
}

void Unsigner::Finish(PdfArray& roots, const PointerList<PdfDictionary>& fields) {
  if (unsigned_fields_.empty()) return;
  const auto is_unsigned = [this](PdfObject& item) {
    PdfObject* value = &item;
    return FollowReference(value).ok() && unsigned_fields_.contains(value);
  };
  RemoveIf(roots, is_unsigned);
  for (const PdfDictionary* field : fields) {
    if (auto* kids = field->Find<PdfArray>("Kids")) RemoveIf(*kids, is_unsigned);
  }
  RemoveReferences();
  for (const ObjectId id : dropped_ids_) file_.RecordChange({id, false});
  DropUnreachable(file_, leftovers_);
}

}  // namespace

Status ApplyUnsignQueue(PdfDocument& document, std::vector<UnsignEntry>& queue) {
  if (queue.empty()) return Status::Ok();
  PdfDictionary* form = nullptr;
  PdfArray* roots = nullptr;
  VM_TRY(document.GetCatalog(form));
  if (form) VM_TRY(form->GetDictionary("AcroForm", form));
  if (form) VM_TRY(form->GetArray("Fields", roots));
  if (!roots) return BadAcroForm(document);
  PointerList<PdfDictionary> fields;
  VM_TRY(CollectFields(document, fields));

  // A signature that was read is known by its dictionary, one that was made here by its field.
  HashMap<const PdfObject*, UnsignKind> kinds;
  for (const UnsignEntry& entry : queue) kinds[entry.signature.dictionary_object] = entry.kind;
  std::unordered_set<const PdfObject*> done;
  Unsigner unsigner(document.file());
  for (PdfDictionary* field : fields) {
    const auto match = kinds.contains(field) ? kinds.find(field) : kinds.find(field->Find("V"));
    if (match == kinds.end()) continue;
    done.insert(match->first);
    unsigner.UnsignField(*field, match->second);
  }
  unsigner.Finish(*roots, fields);
  std::erase_if(queue, [&done](const UnsignEntry& entry) {
    return done.contains(entry.signature.dictionary_object);
  });
  return Status::Ok();
}

}  // namespace vellumark
