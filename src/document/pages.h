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

  PdfDictionary* dictionary = nullptr;
  PdfRectangle media_box;
  PdfRectangle crop_box;
  /// 0 to 359.
  int rotation = 0;
  double user_unit = 1;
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
