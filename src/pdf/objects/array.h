#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/containers.h"
#include "pdf/objects/scalars.h"

namespace vellumark {

/// An array. Look-ups give null for an index out of range; an item taken in gets the array as its
/// parent, and one taken out loses it.
class PdfArray final : public PdfCompositeObject {
 public:
  static constexpr PdfKind kKind = PdfKind::kArray;
  static PdfArray& Create(PdfFile& file);
  explicit PdfArray(PdfFile& file);

  int Count() const { return static_cast<int>(items_.size()); }
  /// The items as stored: references are not followed.
  const PointerList<PdfObject>& items() const { return items_; }
  PdfObject* GetItemPointer(int index) const;

  /// These follow a reference, and fail only when its target cannot be read. With a pointer to a
  /// particular class, an item of another kind gives null.
  Status GetItem(int index, PdfObject*& out) const;
  template <typename T>
  Status GetItem(int index, T*& out) const {
    PdfObject* item = nullptr;
    const Status status = GetItem(index, item);
    out = As<T>(item);
    return status;
  }
  /// As GetItem, where a target that cannot be read may count as missing.
  template <typename T = PdfObject>
  T* Find(int index) const {
    T* item = nullptr;
    return GetItem(index, item).ok() ? item : nullptr;
  }

  void Append(PdfObject& item);
  /// Appends all these, in one step.
  void AppendAll(std::span<PdfObject* const> items);
  /// Before `index`; any index out of range appends.
  void Insert(PdfObject& item, int index);
  /// kFailed for an index out of range.
  Status SetItem(int index, PdfObject& item);
  void Remove(PdfObject& item);
  void RemoveAt(int index);
  void RemoveAll();
  /// Takes the items of `other`, which the two arrays then share.
  void Assign(const PdfArray& other);

  PdfString& AppendString(std::string_view bytes, StringForm form = StringForm::kLiteral);
  PdfName& AppendName(std::string_view name);
  PdfNumber& AppendInteger(int64_t value);
  /// A compact number has no line break after it.
  Status AppendNumber(double value, bool compact = false);

  /// Written between the items. Without one, a blank is written where two tokens would merge.
  void SetSeparator(char separator) { separator_ = separator; }

  /// The dumps of the items, in brackets.
  ByteString Dump() override;

 private:
  Status WriteText(PdfOutput& out) override;

  PointerList<PdfObject> items_;
  char separator_ = 0;
};

}  // namespace vellumark
