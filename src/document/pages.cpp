#include "document/pages.h"

#include <algorithm>
#include <unordered_set>

#include "document/object_graph.h"
#include "pdf/file.h"
#include "pdf/objects/reference.h"

namespace vellumark {
namespace {

bool IsPage(const PdfDictionary& node) {
  const std::string_view type = node.FindName("Type");
  return type.empty() ? !node.HasKey("Kids") : type != "Pages";
}

Status ReadPage(PdfDictionary& page, PageRecord& record) {
  PointerList<PdfDictionary> ancestry;
  VM_TRY(GetAncestry(page, ancestry));
  PdfArray* media_box = nullptr;
  PdfArray* crop_box = nullptr;
  PdfNumber* rotate = nullptr;
  for (const PdfDictionary* node : ancestry) {
    if (!media_box) VM_TRY(node->GetArray("MediaBox", media_box));
    if (!crop_box) VM_TRY(node->GetArray("CropBox", crop_box));
    if (!rotate) VM_TRY(node->GetValue("Rotate", rotate));
  }
  record.set_dictionary(&page);
  record.crop_box = PdfRectangle::Read(crop_box).value_or(PdfRectangle());
  if (const auto box = PdfRectangle::Read(media_box)) {
    record.media_box = *box;
    if (rotate) record.rotation = (rotate->GetInteger() % 360 + 360) % 360;
  }
  return page.GetReal("UserUnit", record.user_unit, 1);
}

// What the tree walk reads of a page that it does not load: the entries that decide whether it is
// a page, and those that the record takes.
using Skimmed = DictionarySkim::Kind;
constexpr std::string_view kPageKeys[] = {"Type",    "Kids",   "Parent",   "MediaBox",
                                          "CropBox", "Rotate", "UserUnit", "Annots"};
enum PageKey {
  kTypeKey,
  kKidsKey,
  kParentKey,
  kMediaBoxKey,
  kCropBoxKey,
  kRotateKey,
  kUserUnitKey,
  kAnnotsKey
};

/// A box, a rotation or nothing, as ReadPage takes it from a dictionary; null when only loading
/// the page can tell.
struct SkimmedAttributes {
  /// Set when the page holds an array under the key, which ends the search of its ancestors.
  std::optional<std::optional<PdfRectangle>> media_box;
  std::optional<std::optional<PdfRectangle>> crop_box;
  std::optional<int> rotation;
};

double NumberValue(PdfFile& file, const CompactString& text) {
  PdfNumber number(file);
  number.SetRawText(text.view());
  return number.GetValue();
}

/// False when the value is one that ReadPage would follow or read otherwise than here.
bool ReadSkimmedBox(PdfFile& file, const DictionarySkim::Value& value,
                    std::optional<std::optional<PdfRectangle>>& out) {
  if (value.kind == Skimmed::kReference || value.kind == Skimmed::kOther) return false;
  if (value.kind != Skimmed::kArray) return true;
  // Items of other kinds, references among them, are left to ReadPage.
  if (!value.only_numbers) return false;
  out.emplace();
  if (value.numbers.size() == 4) {
    *out = PdfRectangle{NumberValue(file, value.numbers[0]), NumberValue(file, value.numbers[1]),
                        NumberValue(file, value.numbers[2]), NumberValue(file, value.numbers[3])};
  }
  return true;
}

/// Whether the skimmed object is a leaf of the tree, as IsPage decides it, when the skim can tell.
std::optional<bool> IsSkimmedPage(const DictionarySkim& skim) {
  const DictionarySkim::Value& type = skim.values[kTypeKey];
  if (type.kind != Skimmed::kName && type.kind != Skimmed::kAbsent) return std::nullopt;
  if (type.kind == Skimmed::kName && !type.text.view().empty()) return type.text.view() != "Pages";
  return skim.values[kKidsKey].kind == Skimmed::kAbsent;
}

/// The record of a page that stays unread, as ReadPage would make it; false when only the page
/// itself can tell.
Status ReadSkimmedPage(PdfFile& file, ObjectId id, const DictionarySkim& skim, PageRecord& record,
                       bool& read) {
  read = false;
  SkimmedAttributes page;
  const DictionarySkim::Value& rotate = skim.values[kRotateKey];
  const DictionarySkim::Value& parent = skim.values[kParentKey];
  if (!ReadSkimmedBox(file, skim.values[kMediaBoxKey], page.media_box) ||
      !ReadSkimmedBox(file, skim.values[kCropBoxKey], page.crop_box) ||
      rotate.kind == Skimmed::kReference || rotate.kind == Skimmed::kOther ||
      skim.values[kUserUnitKey].kind != Skimmed::kAbsent || parent.kind == Skimmed::kOther) {
    return Status::Ok();
  }
  if (rotate.kind == Skimmed::kNumber) {
    PdfNumber number(file);
    number.SetRawText(rotate.text.view());
    page.rotation = number.GetInteger();
  }

  // The ancestors, as GetAncestry walks them from the page.
  PointerList<PdfDictionary> ancestry;
  PdfDictionary* next = nullptr;
  if (parent.kind == Skimmed::kReference) {
    if (PdfReference* listed = file.root_objects().FindReference(parent.reference)) {
      PdfObject* value = listed;
      VM_TRY(FollowReference(value));
      next = As<PdfDictionary>(value);
    }
  }
  constexpr size_t kMaxDepth = 100;
  while (next && ancestry.size() + 1 < kMaxDepth &&
         std::find(ancestry.begin(), ancestry.end(), next) == ancestry.end()) {
    // The chain came back to the page, which now is read.
    if (const PdfIndirectObject* holder = HolderOf(next); holder && holder->id() == id) break;
    ancestry.push_back(next);
    VM_TRY(next->GetDictionary("Parent", next));
  }

  PdfArray* media_box = nullptr;
  PdfArray* crop_box = nullptr;
  PdfNumber* rotate_number = nullptr;
  for (const PdfDictionary* node : ancestry) {
    if (!page.media_box && !media_box) VM_TRY(node->GetArray("MediaBox", media_box));
    if (!page.crop_box && !crop_box) VM_TRY(node->GetArray("CropBox", crop_box));
    if (!page.rotation && !rotate_number) VM_TRY(node->GetValue("Rotate", rotate_number));
  }
  const std::optional<PdfRectangle> media =
      page.media_box ? *page.media_box : PdfRectangle::Read(media_box);
  const std::optional<PdfRectangle> crop =
      page.crop_box ? *page.crop_box : PdfRectangle::Read(crop_box);
  record.SetUnread(file, id);
  if (skim.values[kAnnotsKey].kind == Skimmed::kAbsent) record.SetNoAnnotations();
  record.crop_box = crop.value_or(PdfRectangle());
  if (media) {
    record.media_box = *media;
    const std::optional<int> turn = page.rotation ? page.rotation
                                    : rotate_number
                                        ? std::optional<int>(rotate_number->GetInteger())
                                        : std::nullopt;
    if (turn) record.rotation = (*turn % 360 + 360) % 360;
  }
  read = true;
  return Status::Ok();
}

/// A leaf or an inner node of the tree on the way through it: loaded, or a page left unread.
struct TreeItem {
  PdfDictionary* node = nullptr;
  ObjectId id;
  /// Of an unread page, its place in the list of skims.
  int skim = -1;
};

/// As AppendDictionaries, but a page that is referred to and not loaded yet is only skimmed.
Status AppendKids(const PdfArray& kids, std::vector<TreeItem>& out,
                  std::vector<DictionarySkim>& skims) {
  for (int i = 0; i < kids.Count(); ++i) {
    if (const auto* reference = As<PdfReference>(kids.GetItemPointer(i));
        reference && !reference->target()) {
      std::optional<DictionarySkim> skim = kids.file().SkimDictionary(reference->id(), kPageKeys);
      if (skim && IsSkimmedPage(*skim).value_or(false)) {
        out.push_back({.id = reference->id(), .skim = static_cast<int>(skims.size())});
        skims.push_back(std::move(*skim));
        continue;
      }
    }
    PdfDictionary* item = nullptr;
    VM_TRY(kids.GetItem(i, item));
    if (item) out.push_back({.node = item});
  }
  return Status::Ok();
}

}  // namespace

std::optional<PdfRectangle> PdfRectangle::Read(const PdfArray* array) {
  if (!array || array->Count() != 4) return std::nullopt;
  double values[4];
  for (int i = 0; i < 4; ++i) {
    const auto* number = array->Find<PdfNumber>(i);
    if (!number) return std::nullopt;
    values[i] = number->GetValue();
  }
  return PdfRectangle{values[0], values[1], values[2], values[3]};
}

Status ReadPageRecord(PdfDictionary& page, PageRecord& out) { return ReadPage(page, out); }

Status CollectPages(PdfDictionary& root, PointerList<PdfDictionary>& out) {
  PointerList<PdfDictionary> nodes;
  VM_TRY(FlattenKids({&root}, nodes, IsPage));
  for (PdfDictionary* node : nodes) {
    if (IsPage(*node)) out.push_back(node);
  }
  return Status::Ok();
}

Status CollectAnnotations(const PdfDictionary& page, PointerList<PdfDictionary>& out) {
  const auto invalid = [&] { return page.SetError(error::kBadAnnotation, "Invalid annotation."); };
  PdfObject* value = nullptr;
  VM_TRY(page.GetValue("Annots", value));
  if (IsMissing(value)) return Status::Ok();
  const auto* annots = As<PdfArray>(value);
  if (!annots) return invalid();
  for (int i = 0; i < annots->Count(); ++i) {
    VM_TRY(annots->GetItem(i, value));
    if (IsMissing(value)) continue;
    if (!As<PdfDictionary>(value)) return invalid();
    out.push_back(As<PdfDictionary>(value));
  }
  return Status::Ok();
}

PdfDictionary* PageRecord::dictionary() const {
  if (dictionary_ || !file_) return dictionary_;
  PdfIndirectObject* object = nullptr;
  if (file_->ResolveObject(id_, object).ok() && object)
    dictionary_ = As<PdfDictionary>(&object->value());
  return dictionary_;
}

std::optional<ObjectId> PageRecord::GetId() const {
  if (!dictionary_) return file_ ? std::optional(id_) : std::nullopt;
  const PdfIndirectObject* holder = HolderOf(dictionary_);
  return holder ? std::optional(holder->id()) : std::nullopt;
}

// The walk of CollectPages and the records of ReadPage, with the pages that are plain dictionaries
// of the input left unread: a document is opened for the few that it needs.
Status LoadPages(const PdfDictionary& catalog, std::vector<PageRecord>& out) {
  PdfDictionary* root = nullptr;
  VM_TRY(catalog.GetDictionary("Pages", root));
  out.clear();
  if (!root) return Status::Ok();
  // The leaves in reading order first, as CollectPages finds them; then their records.
  std::unordered_set<const PdfObject*> visited;
  std::vector<TreeItem> pending;
  std::vector<TreeItem> leaves;
  std::vector<DictionarySkim> skims;
  pending.push_back({.node = root});
  while (!pending.empty()) {
    const TreeItem item = pending.back();
    pending.pop_back();
    PdfDictionary* node = item.node;
    if (item.skim >= 0 || IsPage(*node)) {
      leaves.push_back(item);
      continue;
    }
    if (!visited.insert(node).second) continue;
    PdfArray* kids = nullptr;
    VM_TRY(node->GetArray("Kids", kids));
    if (!kids || !visited.insert(kids).second) continue;
    const auto first_kid = std::ssize(pending);
    VM_TRY(AppendKids(*kids, pending, skims));
    std::reverse(pending.begin() + first_kid, pending.end());
  }

  out.reserve(leaves.size());
  for (const TreeItem& leaf : leaves) {
    PdfDictionary* page = leaf.node;
    if (leaf.skim >= 0) {
      bool read = false;
      VM_TRY(ReadSkimmedPage(catalog.file(), leaf.id, skims[leaf.skim], out.emplace_back(), read));
      if (read) continue;
      // Only the page can tell: it is read as it would have been.
      out.pop_back();
      PdfIndirectObject* object = nullptr;
      VM_TRY(catalog.file().ResolveObject(leaf.id, object));
      page = object ? As<PdfDictionary>(&object->value()) : nullptr;
      if (!page) return catalog.SetError(error::kPdfInternal, "Internal error.");
    }
    VM_TRY(ReadPage(*page, out.emplace_back()));
  }
  return Status::Ok();
}

}  // namespace vellumark
