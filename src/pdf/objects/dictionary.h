#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "pdf/objects/array.h"
#include "pdf/objects/reference.h"

namespace vellumark {

class PdfDictionaryEntry {
 public:
  PdfDictionaryEntry(CompactString key, PdfObject& value) : key_(std::move(key)), value_(&value) {}

  /// Without the slash, escapes decoded.
  std::string_view key() const { return key_.view(); }
  /// As stored: a reference is not followed.
  PdfObject& value() const { return *value_; }

 private:
  friend class PdfDictionary;

  CompactString key_;
  PdfObject* value_;
};

/// A dictionary, which keeps its entries in the order in which they were added.
class PdfDictionary final : public PdfCompositeObject {
 public:
  static constexpr PdfKind kKind = PdfKind::kDictionary;
  static PdfDictionary& Create(PdfFile& file);
  explicit PdfDictionary(PdfFile& file);

  int Count() const { return static_cast<int>(entries_.size()); }
  const std::vector<PdfDictionaryEntry>& entries() const { return entries_; }
  bool HasKey(std::string_view key) const { return FindEntry(key) != nullptr; }
  /// The value as stored, without following a reference; null when the key is absent.
  PdfObject* FindEntry(std::string_view key) const;

  // The look-ups below follow a reference, and fail when its target cannot be read. A value of
  // another kind counts as missing, which is no failure.

  /// Null when missing. A reference to an object that does not exist is given as it is.
  Status GetValue(std::string_view key, PdfObject*& out) const;
  template <typename T>
  Status GetValue(std::string_view key, T*& out) const {
    PdfObject* value = nullptr;
    const Status status = GetValue(key, value);
    out = As<T>(value);
    return status;
  }
  Status GetDictionary(std::string_view key, PdfDictionary*& out) const {
    return GetValue(key, out);
  }
  Status GetArray(std::string_view key, PdfArray*& out) const { return GetValue(key, out); }
  Status GetName(std::string_view key, StringBase& out, std::string_view fallback = {}) const;
  /// The bytes; empty when missing.
  Status GetString(std::string_view key, StringBase& out) const;
  Status GetInteger(std::string_view key, int& out, int fallback = 0) const;
  Status GetReal(std::string_view key, double& out, double fallback = 0) const;
  Status GetBoolean(std::string_view key, bool& out, bool fallback = false) const;

  /// As GetValue, but a missing value is kMissingEntry with an empty error text.
  template <typename T>
  Status Require(std::string_view key, T*& out) const {
    VM_TRY(GetValue(key, out));
    return out ? Status::Ok() : SetError(error::kMissingEntry, "");
  }
  Status RequireName(std::string_view key, StringBase& out) const;
  Status RequireString(std::string_view key, StringBase& out) const;
  Status RequireInteger(std::string_view key, int& out) const;

  // Shorter look-ups, in which a target that cannot be read counts as missing. Not for decisions
  // that a damaged or hostile file must not sway.

  template <typename T = PdfObject>
  T* Find(std::string_view key) const {
    T* value = nullptr;
    return GetValue(key, value).ok() ? value : nullptr;
  }
  /// Empty when missing.
  std::string_view FindName(std::string_view key) const;
  ByteString FindString(std::string_view key) const;
  int FindInteger(std::string_view key, int fallback = 0) const;

  /// Replaces the value of `key`, or adds the entry.
  void SetValue(std::string_view key, PdfObject& value);
  /// Appends an entry without looking for the key.
  void AddEntry(std::string_view key, PdfObject& value);
  /// These set `key` to a new object and return it.
  PdfDictionary& AddDictionary(std::string_view key);
  PdfArray& AddArray(std::string_view key);
  PdfReference& SetReference(std::string_view key, ObjectId id);

  // These rewrite a value of the same kind in place, also behind a reference, whose target they
  // then mark changed. Otherwise they act as SetValue with a new object.

  PdfName& SetName(std::string_view key, std::string_view name);
  PdfString& SetString(std::string_view key, std::string_view bytes,
                       StringForm form = StringForm::kLiteral);
  PdfNumber& SetInteger(std::string_view key, int64_t value);
  PdfBoolean& SetBoolean(std::string_view key, bool value);
  /// These two give kNumberTooLarge, and change nothing, for a number that cannot be written.
  Status SetReal(std::string_view key, double value);
  Status SetRectangle(std::string_view key, double x1, double y1, double x2, double y2);

  /// These remove the first entry that matches, if any.
  void RemoveKey(std::string_view key);
  /// Matches the value by identity, not by content.
  void RemoveValue(const PdfObject* value);
  void RemoveAt(int index);
  void RemoveAll() { entries_.clear(); }
  /// Takes the entries of `other`; the two dictionaries then share the values.
  void Assign(const PdfDictionary& other);
  /// The same with loose entries, whose keys it takes. Of equal keys, the last value stands in the
  /// place of the first.
  void AssignEntries(std::span<PdfDictionaryEntry> entries);

  /// "key: dump" for each entry.
  ByteString Dump() override;

 private:
  Status WriteText(PdfOutput& out) override;
  template <typename T>
  T& ValueToSet(std::string_view key);

  std::vector<PdfDictionaryEntry> entries_;
};

}  // namespace vellumark
