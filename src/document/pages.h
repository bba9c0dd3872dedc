#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pdf/file.h"
#include "pdf/objects/dictionary.h"

namespace vellumark {

/// Two opposite corners, as a file gives them.
struct PdfRectangle {
  /// An array of four numbers, or nothing.
  static std::optional<PdfRectangle> Read(const PdfArray* array);

  double left() const { return x1 < x2 ? x1 : x2; }
  double bottom() const { return y1 < y2 ? y1 : y2; }
  double width() const { return x1 < x2 ? x2 - x1 : x1 - x2; }
  double height() const { return y1 < y2 ? y2 - y1 : y1 - y2; }

  friend bool operator==(const PdfRectangle&, const PdfRectangle&) = default;

  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
};

/// A page with the attributes that it inherits. A box that is missing is all zeros.
struct PageRecord {
  double width() const { return media_box.width(); }
  double height() const { return media_box.height(); }
  bool HasNoCropBox() const { return crop_box == PdfRectangle(); }

  /// The page's dictionary. A page that the tree listed without reading it is read now; null when
  /// that fails.
  PdfDictionary* dictionary() const;
  void set_dictionary(PdfDictionary* dictionary) { dictionary_ = dictionary; }
  /// The indirect object of the page, when it has not been read yet.
  void SetUnread(PdfFile& file, ObjectId id) {
    file_ = &file;
    id_ = id;
  }
  /// The object number of an indirect page; for others, nothing.
  std::optional<ObjectId> GetId() const;
  /// False only for a page left unread that has no Annots: what looks for annotations passes it.
  bool MayHaveAnnotations() const { return may_have_annotations_; }
  void SetNoAnnotations() { may_have_annotations_ = false; }

  PdfRectangle media_box;
  PdfRectangle crop_box;
  /// 0 to 359.
  int rotation = 0;
  double user_unit = 1;

 private:
  mutable PdfDictionary* dictionary_ = nullptr;
  PdfFile* file_ = nullptr;
  ObjectId id_;
  bool may_have_annotations_ = true;
};

/// Appends the leaves of a page tree in reading order.
Status CollectPages(PdfDictionary& root, PointerList<PdfDictionary>& out);
/// Appends the dictionaries of Annots. Null items are skipped; any other stranger is
/// kBadAnnotation.
Status CollectAnnotations(const PdfDictionary& page, PointerList<PdfDictionary>& out);

/// The leaves of a page tree in reading order, depth first, each inner node and each Kids array
/// followed once, as CollectPages finds them. A leaf that is an indirect object not loaded yet is
/// only skimmed for the keys given, which begin with Type and Kids; so is an inner node whose Kids
/// are references alone, and its Kids are not made into objects.
class PageTreeWalk {
 public:
  /// A loaded page, or an unread one with what the skim found.
  struct Leaf {
    PdfDictionary* page = nullptr;
    ObjectId id;
    DictionarySkim skim;
  };

  /// The inner nodes that a skim has read, with their kids; walks of one tree share them, so
  /// that a long Kids array is read once.
  using SkimmedNodes = std::map<ObjectId, std::shared_ptr<const ObjectIdList>>;

  PageTreeWalk(std::span<const std::string_view> keys, SkimmedNodes& nodes)
      : keys_(keys), nodes_(nodes) {}
  /// From the catalog's Pages.
  Status Begin(const PdfDictionary& catalog);
  /// False at the end of the tree.
  Status Next(Leaf& out, bool& found);
  /// Passes over the unread leaves whose text shows no Annots, without skimming them.
  void SkipLeavesWithoutAnnots() { only_annotated_ = true; }
  /// Gives the unread leaves whose text shows them to be leaves by their id alone, without a
  /// skim, for a caller that only counts them.
  void GiveLeavesById() { leaves_by_id_ = true; }
  /// The leaves met so far, also those passed over; all of the tree's once Next found none.
  int leaves() const { return leaves_; }

 private:
  /// The kids of an inner node, loaded or skimmed, and the next one to visit.
  struct Frame {
    const PdfArray* kids = nullptr;
    std::shared_ptr<const ObjectIdList> ids;
    int next = 0;
  };

  /// A leaf goes to `out`; an inner node pushes its kids.
  Status Visit(PdfDictionary& node, Leaf& out, bool& found);
  /// As Visit, for an object that is not loaded: skimmed when it can be, else loaded.
  Status VisitUnread(PdfFile& file, ObjectId id, Leaf& out, bool& found);

  std::span<const std::string_view> keys_;
  SkimmedNodes& nodes_;
  bool only_annotated_ = false;
  bool leaves_by_id_ = false;
  int leaves_ = 0;
  std::vector<Frame> stack_;
  std::unordered_set<const PdfObject*> visited_;
  /// The inner nodes that are indirect objects, loaded or skimmed.
  std::set<ObjectId> visited_ids_;
  /// The root, until the first step.
  const PdfDictionary* catalog_ = nullptr;
  /// Of the skimmed inner nodes.
  PdfFile* file_ = nullptr;
};

/// A page that has an Annots entry, as the search for them finds it: loaded, or left unread where
/// a skim of it tells what its Annots are.
struct AnnotatedPage {
  /// Null while the page is unread.
  PdfDictionary* page = nullptr;
  /// Of an unread page.
  ObjectId id;
  /// Of an unread page whose Annots is a reference: the object it names, which is to be an array.
  std::optional<ObjectId> annots_object;
  /// Of an unread page whose Annots is an array written in it: its items, all references, as
  /// `count` of the list's items from `first` on.
  uint32_t first = 0;
  uint32_t count = 0;
};

/// The pages with Annots in page order, and the items that the unread ones list.
struct AnnotatedPages {
  /// One for each page of a form of many pages: grown in blocks, not copied to twice its size.
  std::deque<AnnotatedPage> pages;
  ObjectIdList items;
};

/// The skims of inner nodes, by object, that the records of their pages share; nothing for one
/// that a skim cannot read.
using AncestorSkims = std::map<ObjectId, std::optional<DictionarySkim>>;

/// The records of a page tree, made in reading order as far as a caller asks for them, so that a
/// reader of a few pages (a signature's widget, the first page's size) does not read the others.
/// The records are those of LoadPages.
class PageList {
 public:
  /// Forgets all records; the next request walks the tree under the catalog's Pages.
  void Start(const PdfDictionary& catalog);
  void Clear() { *this = {}; }

  /// Walks until there are `count` records or the tree ends. A failure ends the walk where it
  /// stopped, and is given again to the next request.
  Status WalkTo(size_t count);
  Status WalkAll() { return WalkTo(SIZE_MAX); }
  bool complete() const { return state_ == State::kComplete; }
  const std::vector<PageRecord>& records() const { return records_; }
  std::vector<PageRecord>& records() { return records_; }

  /// The number of pages: the leaves of the tree, which the records will be. The root's Count is
  /// not believed: the leaves are counted by the search for Annots, or else once here, both
  /// without making records.
  Status GetCount(int& out);
  /// Walks until that object is found as a page: its first place in the tree, or nothing.
  Status FindIndex(ObjectId id, std::optional<int>& out);
  /// The dictionaries of the pages that have an Annots entry, in the order of the records. Unless
  /// the records are all made, the pages without one are only skimmed, and no record is made.
  Status CollectAnnotatedPages(PointerList<PdfDictionary>& out) const;
  /// As the other, where a page that is not loaded and whose Annots a skim can read, as an array of
  /// references or a reference, stays unread.
  Status CollectAnnotatedPages(AnnotatedPages& out) const;

 private:
  enum class State { kIdle, kWalking, kComplete };

  Status Step();
  void Append(const PageRecord& record);

  const PdfDictionary* catalog_ = nullptr;
  State state_ = State::kIdle;
  Status failure_ = Status::Ok();
  std::unique_ptr<PageTreeWalk> walk_;
  std::vector<PageRecord> records_;
  AncestorSkims ancestors_;
  mutable PageTreeWalk::SkimmedNodes nodes_;
  /// The first place of each page that is an indirect object.
  std::map<ObjectId, int> places_;
  /// FindIndex's own walk, which makes no records, and what it found.
  std::unique_ptr<PageTreeWalk> places_walk_;
  std::map<ObjectId, int> leaf_places_;
  int leaves_ = 0;
  /// The leaves of the whole tree, once a walk has counted them.
  mutable std::optional<int> leaf_count_;
};

/// All the records of the catalog's page tree at once.
Status LoadPages(const PdfDictionary& catalog, std::vector<PageRecord>& out);
/// The record of one page, with what it inherits through the page tree.
Status ReadPageRecord(PdfDictionary& page, PageRecord& out);

}  // namespace vellumark
