#pragma once

#include <compare>

#include "pdf/objects/object.h"

namespace vellumark {

/// The name of an indirect object. The order is that of the cross-reference table: by generation,
/// then by number.
struct ObjectId {
  int number = 0;
  int generation = 0;

  friend bool operator==(ObjectId, ObjectId) = default;
  friend std::strong_ordering operator<=>(ObjectId a, ObjectId b) {
    return a.generation != b.generation ? a.generation <=> b.generation : a.number <=> b.number;
  }
};

/// "12 0 obj", a value and "endobj".
class PdfIndirectObject final : public PdfCompositeObject {
 public:
  static constexpr PdfKind kKind = PdfKind::kIndirect;
  /// The object is marked changed; PdfFile::AddIndirectObject makes it part of the document.
  static PdfIndirectObject& Create(PdfFile& file, ObjectId id, PdfObject& value);
  PdfIndirectObject(PdfFile& file, ObjectId id, PdfObject& value);

  ObjectId id() const { return id_; }
  int number() const { return id_.number; }
  int generation() const { return id_.generation; }

  PdfObject& value() const { return *value_; }
  /// Also marks the object changed.
  void SetValue(PdfObject& value);

  /// The number of the object stream that the object was read from, or 0.
  int object_stream_number() const { return object_stream_number_; }
  bool in_object_stream() const { return object_stream_number_ != 0; }
  void set_object_stream_number(int number) { object_stream_number_ = number; }

  /// The next incremental update writes the object.
  void MarkChanged();
  /// Despite its name this deletes: an update lists the object as free, a rewrite leaves it out.
  void MarkUnchanged();
  /// Only undoes MarkChanged: the next update leaves the object as the input has it.
  void KeepOutOfUpdate();
  /// The next update writes the object: MarkChanged was the last of the three to touch it.
  bool IsChanged() const;

 private:
  Status WriteText(PdfOutput& out) override;

  ObjectId id_;
  PdfObject* value_;
  int object_stream_number_ = 0;
};

/// The indirect object whose very value this is, or null.
inline PdfIndirectObject* HolderOf(const PdfObject* value) {
  return value ? As<PdfIndirectObject>(value->parent()) : nullptr;
}

/// "12 0 R". The target is parsed when a reference to it is first resolved, and shared from then
/// on.
class PdfReference final : public PdfObject {
 public:
  static constexpr PdfKind kKind = PdfKind::kReference;
  static PdfReference& Create(PdfFile& file, ObjectId id);
  static PdfReference& Create(PdfIndirectObject& target);
  PdfReference(PdfFile& file, ObjectId id) : PdfObject(file, kKind), id_(id) {}

  ObjectId id() const { return id_; }
  int number() const { return id_.number; }
  int generation() const { return id_.generation; }
  /// Points the reference at another object, which the next resolution looks up.
  void SetNumber(ObjectId id);

  /// Null until the reference is resolved.
  PdfIndirectObject* target() const { return target_; }
  void SetTarget(PdfIndirectObject& target);

  /// `out` is null, without a failure, when the file has no such object.
  Status Resolve(PdfIndirectObject*& out);
  bool IsResolvable();

  /// The value of the target, or null. The last two also call its MarkChanged or MarkUnchanged.
  Status GetValue(PdfObject*& out);
  Status GetValueForUpdate(PdfObject*& out);
  Status GetValueAndMarkUnchanged(PdfObject*& out);

 private:
  Status WriteText(PdfOutput& out) override;

  ObjectId id_;
  PdfIndirectObject* target_ = nullptr;
};

}  // namespace vellumark
