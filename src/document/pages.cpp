#include "document/pages.h"

#include <algorithm>
#include <utility>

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

/// What a walk that makes no records needs to tell leaves from inner nodes.
constexpr std::string_view kTreeKeys[] = {"Type", "Kids"};

/// A box, a rotation or nothing, as ReadPage takes it from a dictionary; null when only loading
/// the page can tell.
struct SkimmedAttributes {
  /// Set when the page holds an array under the key, which ends the search of its ancestors.
  std::optional<std::optional<PdfRectangle>> media_box;
  std::optional<std::optional<PdfRectangle>> crop_box;
  std::optional<int> rotation;
};

/// What the records read of an inner node that is skimmed.
constexpr std::string_view kAncestorKeys[] = {"MediaBox", "CropBox", "Rotate", "Parent"};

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

/// What an inner node of the tree lends its pages, as ReadPage and GetAncestry take it, from a skim
/// of kAncestorKeys; false when only the node itself can tell.
bool ReadSkimmedAncestor(PdfFile& file, const DictionarySkim& skim, SkimmedAttributes& out,
                         std::optional<ObjectId>& parent) {
  // A value that is no array is passed over by GetArray, and one that is no number by GetValue.
  const auto box = [&](const DictionarySkim::Value& value,
                       std::optional<std::optional<PdfRectangle>>& box) {
    if (value.kind == Skimmed::kArray) return ReadSkimmedBox(file, value, box);
    return value.kind != Skimmed::kReference && value.kind != Skimmed::kOther;
  };
  const DictionarySkim::Value& rotate = skim.values[2];
  const DictionarySkim::Value& up = skim.values[3];
  if (!box(skim.values[0], out.media_box) || !box(skim.values[1], out.crop_box) ||
      rotate.kind == Skimmed::kReference || rotate.kind == Skimmed::kOther ||
      up.kind == Skimmed::kOther) {
    return false;
  }
  if (rotate.kind == Skimmed::kNumber) {
    PdfNumber number(file);
    number.SetRawText(rotate.text.view());
    out.rotation = number.GetInteger();
  }
  if (up.kind == Skimmed::kReference) parent = up.reference;
  return true;
}

/// What a skimmed page holds of its own, as ReadPage reads it; false when only the page can tell.
bool ReadSkimmedOwnAttributes(PdfFile& file, const DictionarySkim& skim, SkimmedAttributes& page) {
  const DictionarySkim::Value& rotate = skim.values[kRotateKey];
  if (!ReadSkimmedBox(file, skim.values[kMediaBoxKey], page.media_box) ||
      !ReadSkimmedBox(file, skim.values[kCropBoxKey], page.crop_box) ||
      rotate.kind == Skimmed::kReference || rotate.kind == Skimmed::kOther ||
      skim.values[kUserUnitKey].kind != Skimmed::kAbsent ||
      skim.values[kParentKey].kind == Skimmed::kOther) {
    return false;
  }
  if (rotate.kind == Skimmed::kNumber) {
    PdfNumber number(file);
    number.SetRawText(rotate.text.view());
    page.rotation = number.GetInteger();
  }
  return true;
}

/// The ancestors of a skimmed page, as GetAncestry walks them from it: first those skimmed while
/// they are not loaded and a skim can tell, so that the root's Kids are not made into objects; then
/// those loaded, from the first that is or that only the node itself can tell of.
struct SkimmedAncestry {
  static constexpr size_t kMaxDepth = 100;

  size_t depth() const { return skimmed.size() + loaded.size(); }
  bool WasSkimmed(ObjectId id) const {
    return std::find(skimmed_ids.begin(), skimmed_ids.end(), id) != skimmed_ids.end();
  }

  std::vector<SkimmedAttributes> skimmed;
  std::vector<ObjectId> skimmed_ids;
  PointerList<PdfDictionary> loaded;
};

/// The node that a Parent names: `next` when it is loaded, else `unread`.
Status FindParent(PdfFile& file, ObjectId parent, PdfDictionary*& next,
                  std::optional<ObjectId>& unread) {
  PdfReference* listed = file.root_objects().FindReference(parent);
  if (!listed) return Status::Ok();
  if (!listed->target()) {
    unread = parent;
    return Status::Ok();
  }
  PdfObject* value = listed;
  VM_TRY(FollowReference(value));
  next = As<PdfDictionary>(value);
  return Status::Ok();
}

/// Skims the unread ancestors from `unread` up; `next` receives the first one to load.
Status SkimAncestors(PdfFile& file, ObjectId page, std::optional<ObjectId> unread,
                     AncestorSkims& ancestors, SkimmedAncestry& out, PdfDictionary*& next) {
  while (unread && out.skimmed.size() + 1 < SkimmedAncestry::kMaxDepth && *unread != page &&
         !out.WasSkimmed(*unread)) {
    const ObjectId node = *unread;
    unread.reset();
    SkimmedAttributes attributes;
    std::optional<ObjectId> parent_id;
    auto known = ancestors.find(node);
    if (known == ancestors.end()) {
      known = ancestors.emplace(node, file.SkimDictionary(node, kAncestorKeys)).first;
    }
    if (!known->second || !ReadSkimmedAncestor(file, *known->second, attributes, parent_id)) {
      // Only the node can tell: it and those above it are read.
      PdfIndirectObject* object = nullptr;
      VM_TRY(file.ResolveObject(node, object));
      next = object ? As<PdfDictionary>(&object->value()) : nullptr;
      return Status::Ok();
    }
    out.skimmed.push_back(attributes);
    out.skimmed_ids.push_back(node);
    if (!parent_id) return Status::Ok();
    VM_TRY(FindParent(file, *parent_id, next, unread));
  }
  return Status::Ok();
}

/// The loaded ancestors from `next` up, until the chain comes back to the page, which is then
/// read, to a node skimmed already, or to one met before.
Status CollectLoadedAncestors(ObjectId page, PdfDictionary* next, SkimmedAncestry& out) {
  while (next && out.depth() + 1 < SkimmedAncestry::kMaxDepth &&
         std::find(out.loaded.begin(), out.loaded.end(), next) == out.loaded.end()) {
    if (const PdfIndirectObject* holder = HolderOf(next);
        holder && (holder->id() == page || out.WasSkimmed(holder->id()))) {
      break;
    }
    out.loaded.push_back(next);
    VM_TRY(next->GetDictionary("Parent", next));
  }
  return Status::Ok();
}

/// The record of a skimmed page from what it and its ancestors give, nearest first.
Status FillSkimmedRecord(PdfFile& file, ObjectId id, const DictionarySkim& skim,
                         SkimmedAttributes page, const SkimmedAncestry& ancestry,
                         PageRecord& record) {
  for (const SkimmedAttributes& node : ancestry.skimmed) {
    if (!page.media_box) page.media_box = node.media_box;
    if (!page.crop_box) page.crop_box = node.crop_box;
    if (!page.rotation) page.rotation = node.rotation;
  }
  PdfArray* media_box = nullptr;
  PdfArray* crop_box = nullptr;
  PdfNumber* rotate_number = nullptr;
  for (const PdfDictionary* node : ancestry.loaded) {
    if (!page.media_box && !media_box) VM_TRY(node->GetArray("MediaBox", media_box));
    if (!page.crop_box && !crop_box) VM_TRY(node->GetArray("CropBox", crop_box));
    if (!page.rotation && !rotate_number) VM_TRY(node->GetValue("Rotate", rotate_number));
  }
  if (!page.rotation && rotate_number) page.rotation = rotate_number->GetInteger();
  const std::optional<PdfRectangle> media =
      page.media_box ? *page.media_box : PdfRectangle::Read(media_box);
  const std::optional<PdfRectangle> crop =
      page.crop_box ? *page.crop_box : PdfRectangle::Read(crop_box);
  record.SetUnread(file, id);
  if (skim.values[kAnnotsKey].kind == Skimmed::kAbsent) record.SetNoAnnotations();
  record.crop_box = crop.value_or(PdfRectangle());
  if (media) {
    record.media_box = *media;
    if (page.rotation) record.rotation = (*page.rotation % 360 + 360) % 360;
  }
  return Status::Ok();
}

/// The record of a page that stays unread, as ReadPage would make it; `read` false when only the
/// page itself can tell.
Status ReadSkimmedPage(PdfFile& file, ObjectId id, const DictionarySkim& skim, PageRecord& record,
                       AncestorSkims& ancestors, bool& read) {
  read = false;
  SkimmedAttributes page;
  if (!ReadSkimmedOwnAttributes(file, skim, page)) return Status::Ok();
  SkimmedAncestry ancestry;
  PdfDictionary* next = nullptr;
  std::optional<ObjectId> unread;
  if (const DictionarySkim::Value& parent = skim.values[kParentKey];
      parent.kind == Skimmed::kReference) {
    VM_TRY(FindParent(file, parent.reference, next, unread));
  }
  VM_TRY(SkimAncestors(file, id, unread, ancestors, ancestry, next));
  VM_TRY(CollectLoadedAncestors(id, next, ancestry));
  VM_TRY(FillSkimmedRecord(file, id, skim, page, ancestry, record));
  read = true;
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

Status PageTreeWalk::Begin(const PdfDictionary& catalog) {
  catalog_ = &catalog;
  return Status::Ok();
}

// The walk of CollectPages, with the pages that are plain dictionaries of the input left unread:
// a document is opened for the few that it needs.
Status PageTreeWalk::Next(Leaf& out, bool& found) {
  found = false;
  if (const PdfDictionary* catalog = std::exchange(catalog_, nullptr)) {
    const auto* reference = As<PdfReference>(catalog->FindEntry("Pages"));
    if (reference && !reference->target()) {
      VM_TRY(VisitUnread(catalog->file(), reference->id(), out, found));
    } else {
      PdfDictionary* root = nullptr;
      VM_TRY(catalog->GetDictionary("Pages", root));
      if (root) VM_TRY(Visit(*root, out, found));
    }
  }
  while (!found && !stack_.empty()) {
    Frame& frame = stack_.back();
    const int count = frame.kids ? frame.kids->Count() : static_cast<int>(frame.ids->size());
    if (frame.next >= count) {
      stack_.pop_back();
      continue;
    }
    // Visiting may push another frame, which moves this one.
    const int index = frame.next++;
    if (!frame.kids) {
      const ObjectId id = (*frame.ids)[static_cast<size_t>(index)];
      VM_TRY(VisitUnread(*file_, id, out, found));
      continue;
    }
    const PdfArray& kids = *frame.kids;
    if (const auto* reference = As<PdfReference>(kids.GetItemPointer(index));
        reference && !reference->target()) {
      VM_TRY(VisitUnread(kids.file(), reference->id(), out, found));
      continue;
    }
    PdfDictionary* item = nullptr;
    VM_TRY(kids.GetItem(index, item));
    if (item) VM_TRY(Visit(*item, out, found));
  }
  leaves_ += found;
  return Status::Ok();
}

Status PageTreeWalk::VisitUnread(PdfFile& file, ObjectId id, Leaf& out, bool& found) {
  file_ = &file;
  // Looked up without making its reference: most pages are only looked at.
  if (const auto node = nodes_.find(id);
      node != nodes_.end() && file.root_objects().IsUnloaded(id)) {
    if (visited_ids_.insert(id).second && node->second) stack_.push_back({.ids = node->second});
    return Status::Ok();
  }
  if (only_annotated_ || leaves_by_id_) {
    // Neither Kids nor Pages, and a Type that is a name if any: a leaf, as IsPage tells it. One
    // without Annots adds nothing to a search for them, nor does a node without Kids.
    static constexpr std::string_view kWords[] = {"/Kids", "/Pages", "/Annots", "/Type"};
    static constexpr ScanWords kScanWords(kWords);
    uint32_t not_named = 0;
    const std::optional<uint32_t> words = file.ScanDictionaryText(id, kScanWords, &not_named);
    // A Type that is not a name may name Pages: only the skim below can tell.
    if (words && (*words & 3) == 0 && (not_named & 8) == 0) {
      if (only_annotated_ && (*words & 4) == 0) {
        ++leaves_;
        return Status::Ok();
      }
      if (leaves_by_id_) {
        out = {.id = id};
        found = true;
        return Status::Ok();
      }
    }
  }
  if (std::optional<DictionarySkim> skim = file.SkimDictionary(id, keys_)) {
    const std::optional<bool> page = IsSkimmedPage(*skim);
    if (page == true) {
      out = {.id = id, .skim = std::move(*skim)};
      found = true;
      return Status::Ok();
    }
    // An inner node whose Kids are all references written in it.
    const DictionarySkim::Value& kids = skim->values[kKidsKey];
    if (page == false &&
        (kids.kind == Skimmed::kAbsent || (kids.kind == Skimmed::kArray && kids.only_references))) {
      std::shared_ptr<const ObjectIdList> ids;
      if (kids.kind == Skimmed::kArray) {
        ObjectIdList& references = skim->values[kKidsKey].references;
        references.ShrinkToFit();
        ids = std::make_shared<const ObjectIdList>(std::move(references));
      }
      nodes_.emplace(id, ids);
      if (visited_ids_.insert(id).second && ids) stack_.push_back({.ids = ids});
      return Status::Ok();
    }
  }
  PdfIndirectObject* object = nullptr;
  VM_TRY(file.ResolveObject(id, object));
  PdfDictionary* node = object ? As<PdfDictionary>(&object->value()) : nullptr;
  return node ? Visit(*node, out, found) : Status::Ok();
}

Status PageTreeWalk::Visit(PdfDictionary& node, Leaf& out, bool& found) {
  if (IsPage(node)) {
    out = {.page = &node};
    found = true;
    return Status::Ok();
  }
  const PdfIndirectObject* holder = HolderOf(&node);
  const bool first_pointer = visited_.insert(&node).second;
  const bool first_id = !holder || visited_ids_.insert(holder->id()).second;
  if (!first_pointer || !first_id) return Status::Ok();
  PdfArray* kids = nullptr;
  VM_TRY(node.GetArray("Kids", kids));
  if (kids && visited_.insert(kids).second) stack_.push_back({.kids = kids});
  return Status::Ok();
}

void PageList::Start(const PdfDictionary& catalog) {
  Clear();
  catalog_ = &catalog;
}

Status PageList::WalkTo(size_t count) {
  if (!failure_.ok()) return failure_;
  if (state_ == State::kIdle) {
    state_ = State::kWalking;
    if (catalog_) {
      walk_ = std::make_unique<PageTreeWalk>(kPageKeys, nodes_);
      failure_ = walk_->Begin(*catalog_);
    } else {
      state_ = State::kComplete;
    }
  }
  while (failure_.ok() && state_ == State::kWalking && records_.size() < count) failure_ = Step();
  if (!failure_.ok() || state_ == State::kComplete) {
    state_ = State::kComplete;
    walk_.reset();
  }
  return failure_;
}

Status PageList::Step() {
  PageTreeWalk::Leaf leaf;
  bool found = false;
  VM_TRY(walk_->Next(leaf, found));
  if (!found) {
    state_ = State::kComplete;
    return Status::Ok();
  }
  PdfDictionary* page = leaf.page;
  PdfFile& file = catalog_->file();
  if (!page) {
    PageRecord record;
    bool read = false;
    VM_TRY(ReadSkimmedPage(file, leaf.id, leaf.skim, record, ancestors_, read));
    if (read) {
      Append(record);
      return Status::Ok();
    }
    // Only the page can tell: it is read as it would have been.
    PdfIndirectObject* object = nullptr;
    VM_TRY(file.ResolveObject(leaf.id, object));
    page = object ? As<PdfDictionary>(&object->value()) : nullptr;
    if (!page) return catalog_->SetError(error::kPdfInternal, "Internal error.");
  }
  PageRecord record;
  VM_TRY(ReadPage(*page, record));
  Append(record);
  return Status::Ok();
}

void PageList::Append(const PageRecord& record) {
  if (const std::optional<ObjectId> id = record.GetId())
    places_.try_emplace(*id, static_cast<int>(records_.size()));
  records_.push_back(record);
}

Status PageList::CollectAnnotatedPages(PointerList<PdfDictionary>& out) const {
  AnnotatedPages pages;
  VM_TRY(CollectAnnotatedPages(pages));
  out.reserve(out.size() + pages.pages.size());
  for (const AnnotatedPage& found : pages.pages) {
    PdfDictionary* page = found.page;
    if (!page) {
      PdfIndirectObject* object = nullptr;
      VM_TRY(catalog_->file().ResolveObject(found.id, object));
      page = object ? As<PdfDictionary>(&object->value()) : nullptr;
      if (!page) return catalog_->SetError(error::kPdfInternal, "Internal error.");
    }
    out.push_back(page);
  }
  return Status::Ok();
}

Status PageList::CollectAnnotatedPages(AnnotatedPages& out) const {
  if (complete() || !catalog_) {
    for (const PageRecord& page : records_) {
      PdfDictionary* dictionary = page.MayHaveAnnotations() ? page.dictionary() : nullptr;
      if (dictionary && dictionary->HasKey("Annots")) out.pages.push_back({.page = dictionary});
    }
    return Status::Ok();
  }
  // A skim that finds no Annots tells as much as the page would.
  static constexpr std::string_view kKeys[] = {"Type", "Kids", "Annots"};
  PageTreeWalk walk(kKeys, nodes_);
  walk.SkipLeavesWithoutAnnots();
  VM_TRY(walk.Begin(*catalog_));
  for (;;) {
    PageTreeWalk::Leaf leaf;
    bool found = false;
    VM_TRY(walk.Next(leaf, found));
    if (!found) {
      leaf_count_ = walk.leaves();
      return Status::Ok();
    }
    PdfDictionary* page = leaf.page;
    if (!page) {
      const DictionarySkim::Value& annots = leaf.skim.values[2];
      if (annots.kind == Skimmed::kAbsent) continue;
      // What the search for annotations reads of the page, when the skim tells it; anything else
      // (items written in place, null, another kind) is read from the page itself.
      if (annots.kind == Skimmed::kReference) {
        out.pages.push_back({.id = leaf.id, .annots_object = annots.reference});
        continue;
      }
      if (annots.kind == Skimmed::kArray && annots.only_references &&
          out.items.size() + annots.references.size() <= UINT32_MAX) {
        const auto first = static_cast<uint32_t>(out.items.size());
        for (size_t i = 0; i < annots.references.size(); ++i)
          out.items.push_back(annots.references[i]);
        out.pages.push_back({.id = leaf.id,
                             .first = first,
                             .count = static_cast<uint32_t>(annots.references.size())});
        continue;
      }
      PdfIndirectObject* object = nullptr;
      VM_TRY(catalog_->file().ResolveObject(leaf.id, object));
      page = object ? As<PdfDictionary>(&object->value()) : nullptr;
      if (!page) return catalog_->SetError(error::kPdfInternal, "Internal error.");
    }
    if (page->HasKey("Annots")) out.pages.push_back({.page = page});
  }
}

Status PageList::GetCount(int& out) {
  if (complete() || !catalog_) {
    VM_TRY(WalkAll());
    out = static_cast<int>(records_.size());
    return Status::Ok();
  }
  if (!leaf_count_) {
    // Leaves told by their text alone where it can tell them, as the search for Annots does.
    PageTreeWalk walk(kTreeKeys, nodes_);
    walk.GiveLeavesById();
    VM_TRY(walk.Begin(*catalog_));
    PageTreeWalk::Leaf leaf;
    bool found = true;
    while (found) VM_TRY(walk.Next(leaf, found));
    leaf_count_ = walk.leaves();
  }
  out = *leaf_count_;
  return Status::Ok();
}

Status PageList::FindIndex(ObjectId id, std::optional<int>& out) {
  out.reset();
  if (complete()) {
    if (const auto place = places_.find(id); place != places_.end()) out = place->second;
    return Status::Ok();
  }
  // Without records: the leaves are counted, in the order of the records, as far as that page.
  if (!places_walk_ && catalog_) {
    places_walk_ = std::make_unique<PageTreeWalk>(kTreeKeys, nodes_);
    places_walk_->GiveLeavesById();
    VM_TRY(places_walk_->Begin(*catalog_));
  }
  for (;;) {
    if (const auto place = leaf_places_.find(id); place != leaf_places_.end()) {
      out = place->second;
      return Status::Ok();
    }
    if (!places_walk_) return Status::Ok();
    PageTreeWalk::Leaf leaf;
    bool found = false;
    VM_TRY(places_walk_->Next(leaf, found));
    if (!found) {
      places_walk_.reset();
      return Status::Ok();
    }
    const PdfIndirectObject* holder = leaf.page ? HolderOf(leaf.page) : nullptr;
    if (!leaf.page || holder) leaf_places_.try_emplace(leaf.page ? holder->id() : leaf.id, leaves_);
    ++leaves_;
  }
}

Status LoadPages(const PdfDictionary& catalog, std::vector<PageRecord>& out) {
  PageList list;
  list.Start(catalog);
  out.clear();
  VM_TRY(list.WalkAll());
  out = std::move(list.records());
  return Status::Ok();
}

}  // namespace vellumark
