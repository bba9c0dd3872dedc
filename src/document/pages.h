#pragma once

#include <optional>
#include <vector>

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

Status LoadPages(const PdfDictionary& catalog, std::vector<PageRecord>& out);
/// The record of one page, with what it inherits through the page tree.
Status ReadPageRecord(PdfDictionary& page, PageRecord& out);

}  // namespace vellumark
