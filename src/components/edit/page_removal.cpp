// Removing pages: from their parents' Kids, the page list and the form, a whole range in one pass.

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "components/edit/edit_engine.h"
#include "components/errors.h"
#include "core/string_list.h"
#include "document/text_entries.h"
#include "pdf/file.h"
#include "pdf/object_helpers.h"

namespace vellumark {
namespace {

// As deep as the form engine reads a field tree.
constexpr int kMostFieldDepth = 32;

/// The ids of the content streams of a page's Contents: one reference, or an array of them.
std::vector<ObjectId> ContentStreamIds(const PdfDictionary& page) {
  std::vector<ObjectId> ids;
  PdfObject* contents = page.FindEntry("Contents");
  if (auto* reference = As<PdfReference>(contents)) {
    ids.push_back(reference->id());
    PdfObject* value = nullptr;
    if (reference->GetValue(value).ok()) contents = value;
  }
  if (const auto* parts = As<PdfArray>(contents)) {
    for (PdfObject* part : parts->items()) {
      if (const auto* reference = As<PdfReference>(part)) ids.push_back(reference->id());
    }
  }
  return ids;
}

/// Takes out of `list` (Fields, or a field's Kids) the removed widgets, and each field whose
/// widgets were all removed; answers whether the list has items left.
bool PruneFields(PdfArray& list, const std::unordered_set<const PdfDictionary*>& widgets,
                 std::unordered_set<const PdfDictionary*>& seen, int depth) {
  std::vector<PdfObject*> kept;
  kept.reserve(list.items().size());
  bool changed = false;
  for (int i = 0; i < list.Count(); ++i) {
    PdfObject* item = list.GetItemPointer(i);
    auto* field = list.Find<PdfDictionary>(i);
    bool keep = true;
    if (field && widgets.contains(field)) {
      keep = false;
    } else if (field && depth < kMostFieldDepth && seen.insert(field).second) {
      auto* kids = field->Find<PdfArray>("Kids");
      if (kids && kids->Count() > 0 && !PruneFields(*kids, widgets, seen, depth + 1)) keep = false;
    }
    if (keep) {
      kept.push_back(item);
    } else {
      changed = true;
    }
  }
  if (changed) {
    list.RemoveAll();
    list.AppendAll(kept);
    list.MarkEnclosingChanged();
  }
  return !kept.empty();
}

/// The full name of a widget's field (ISO 32000-1, 12.7.3.2): the partial names of the field
/// and its ancestors, outermost first, joined by points; a widget without T is its field's kid.
ByteString FullFieldName(const PdfDictionary& widget) {
  std::vector<ByteString> names;
  const PdfDictionary* at = &widget;
  for (int depth = 0; at && depth <= kMostFieldDepth; ++depth) {
    if (at->HasKey("T")) names.push_back(DocumentHelpers::FindText(*at, "T"));
    at = at->Find<PdfDictionary>("Parent");
  }
  ByteString full;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    if (!full.empty()) full.AppendChar('.');
    full.Append(*name);
  }
  return full;
}

/// The widgets on a page.
std::vector<const PdfDictionary*> WidgetsOn(PdfDictionary& page) {
  std::vector<const PdfDictionary*> widgets;
  PdfArray* annotations = nullptr;
  if (!page.GetArray("Annots", annotations).ok() || !annotations) return widgets;
  for (int i = 0; i < annotations->Count(); ++i) {
    const auto* annotation = annotations->Find<PdfDictionary>(i);
    if (annotation && annotation->FindName("Subtype") == "Widget") widgets.push_back(annotation);
  }
  return widgets;
}

}  // namespace

// ISO 32000-2, 12.8.2.4: a field whose widget goes with its page changes, which breaks a
// signature whose lock keeps that field as surely as a change of its value; such a removal is
// refused before anything is taken out.
Status PdfEditEngine::CheckLocksAllowRemovingWidgetsOf(const std::vector<PdfDictionary*>& pages) {
  StringArray changed;
  for (PdfDictionary* page : pages) {
    for (const PdfDictionary* widget : WidgetsOn(*page))
      changed.Append(FullFieldName(*widget).view());
  }
  return changed.empty() ? Status::Ok() : CheckLocksAllowChanges(changed);
}

Status PdfEditEngine::RemovePage(int index) {
  const auto& pages = document().pages();
  if (pages.size() == 1) return SetError(error::kLastPage, "Cannot remove last page.");
  if (!IsValidIndex(pages, index))
    return SetError(error::kPageOutOfBounds, "Page index is out of bounds.");
  return RemovePageRange(index, 1);
}

Status PdfEditEngine::RemovePages(int index, int count) {
  const int page_count = static_cast<int>(document().pages().size());
  if (index < 0 || index >= page_count)
    return SetError(error::kPageOutOfBounds, "Page index is out of bounds.");
  if (count <= 0) return Status::Ok();
  const int last = static_cast<int>(std::min<int64_t>(int64_t{index} + count - 1, page_count - 1));
  // A range of every page removes all but the first, which a document cannot do without.
  if (index == 0 && last == page_count - 1) {
    VM_TRY(RemovePageRange(1, last));
    return SetError(error::kLastPage, "Cannot remove last page.");
  }
  return RemovePageRange(index, last - index + 1);
}

// Each step passes once over what it touches: the page list, each parent's Kids, the form, so
// that removing all but one of many pages takes a time that follows the pages.
Status PdfEditEngine::RemovePageRange(int first, int count) {
  if (count <= 0) return Status::Ok();
  const auto& pages = document().pages();
  std::vector<PdfDictionary*> removed;
  removed.reserve(static_cast<size_t>(count));
  for (int i = first; i < first + count; ++i) {
    PdfDictionary* page = nullptr;
    VM_TRY(PageAt(i, page));
    removed.push_back(page);
  }
  // A page object that the tree holds twice stays, with its contents, while one place keeps it.
  std::unordered_map<const PdfDictionary*, int> kept_places;
  for (const PageRecord& record : pages) ++kept_places[record.dictionary()];
  for (const PdfDictionary* page : removed) --kept_places[page];
  std::vector<PdfDictionary*> leaving;
  for (PdfDictionary* page : removed) {
    if (kept_places[page] == 0) leaving.push_back(page);
  }
  VM_TRY(CheckLocksAllowRemovingWidgetsOf(leaving));

  // The pages to take out of each parent's Kids, how many times each.
  std::unordered_map<PdfArray*, std::unordered_map<const PdfDictionary*, int>> from_kids;
  std::unordered_map<PdfArray*, std::pair<PdfDictionary*, int>> counts;
  for (PdfDictionary* page : removed) {
    PdfArray* kids = GetParentKids(*page);
    if (!kids) return SetError(error::kInvalidStructure, "Invalid PDF structure.");
    ++from_kids[kids][page];
    auto& [any_page, number] = counts.try_emplace(kids, page, 0).first->second;
    ++number;
  }
  for (auto& [kids, taken] : from_kids) {
    std::vector<PdfObject*> left;
    left.reserve(kids->items().size());
    for (int i = 0; i < kids->Count(); ++i) {
      PdfDictionary* kid = nullptr;
      VM_TRY(kids->GetItem(i, kid));
      const auto found = taken.find(kid);
      if (found != taken.end() && found->second > 0) {
        --found->second;
        continue;
      }
      left.push_back(kids->GetItemPointer(i));
    }
    kids->RemoveAll();
    kids->AppendAll(left);
    kids->MarkEnclosingChanged();
  }
  for (const auto& [kids, page_and_number] : counts)
    VM_TRY(AdjustPageCounts(*page_and_number.first, -page_and_number.second));

  std::vector<PdfDictionary*> gone;
  std::set<ObjectId> gone_contents;
  for (PdfDictionary* page : removed) {
    // Once for a page object that the range held twice.
    if (kept_places[page] != 0) continue;
    kept_places[page] = -1;
    gone.push_back(page);
    for (const ObjectId id : ContentStreamIds(*page))
      if (MadeSinceOpen(id)) gone_contents.insert(id);
  }
  edit_document().RemovePageRecords(first, count);
  MovePositionsWithPages(first, count, 0);
  VM_TRY(RemoveWidgetsOf(gone));

  // Objects of the input stay as they are: another page, a form XObject or an earlier revision
  // may use them. What this engine made and nothing uses any more is not written.
  for (const PageRecord& record : pages) {
    if (gone_contents.empty()) break;
    if (!record.dictionary()) continue;
    for (const ObjectId used : ContentStreamIds(*record.dictionary())) gone_contents.erase(used);
  }
  PdfFile& file = document().file();
  for (const ObjectId id : gone_contents) {
    PdfIndirectObject* stream = nullptr;
    if (file.ResolveObject(id, stream).ok() && stream) stream->MarkUnchanged();
  }
  for (PdfDictionary* page : gone) {
    PdfIndirectObject* holder = HolderOf(page);
    if (!holder) continue;
    if (MadeSinceOpen(holder->id())) {
      holder->MarkUnchanged();
    } else {
      holder->KeepOutOfUpdate();
    }
  }
  SetModified();
  return Status::Ok();
}

// ISO 32000-1, 12.7.2: Fields lists the form's root fields; a widget on no page of the document
// and a field with no widget left show nothing, and readers would still list them.
Status PdfEditEngine::RemoveWidgetsOf(const std::vector<PdfDictionary*>& pages) {
  std::unordered_set<const PdfDictionary*> widgets;
  for (PdfDictionary* page : pages) {
    for (const PdfDictionary* widget : WidgetsOn(*page)) widgets.insert(widget);
  }
  if (widgets.empty()) return Status::Ok();
  PdfDictionary* catalog = nullptr;
  VM_TRY(document().GetCatalog(catalog));
  PdfDictionary* form = nullptr;
  VM_TRY(catalog->GetDictionary("AcroForm", form));
  PdfArray* fields = nullptr;
  if (form) VM_TRY(form->GetArray("Fields", fields));
  if (!fields) return Status::Ok();
  std::unordered_set<const PdfDictionary*> seen;
  PruneFields(*fields, widgets, seen, 0);
  return Status::Ok();
}

}  // namespace vellumark
