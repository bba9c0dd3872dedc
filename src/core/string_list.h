#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/inline_string.h"

namespace vellumark {

/// A list of byte strings whose accessors tolerate any index.
class StringArray {
 public:
  StringArray() = default;
  StringArray(std::initializer_list<std::string_view> items) : items_(items.begin(), items.end()) {}

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  void Append(std::string_view item) { items_.emplace_back(item); }
  /// The item, which a NUL follows, or "" for an index out of range.
  std::string_view GetItem(int64_t index) const;
  /// The item and its length in one call; "" and 0 for an index out of range.
  std::string_view GetItemAndLength(int64_t index, size_t& length) const;
  /// These two give kOutOfRange for a bad index.
  Status SetItem(int64_t index, std::string_view item);
  Status RemoveAt(int64_t index);
  /// kEmptyList when there is nothing to remove.
  Status RemoveLast();
  /// Does nothing when either index is out of range.
  void Swap(int64_t a, int64_t b);
  /// The first index at or after `from` that holds `item`, or -1.
  int Find(std::string_view item, size_t from = 0) const;
  /// New items are empty.
  void Resize(size_t count) { items_.resize(count); }
  void Clear() { items_.clear(); }

  friend bool operator==(const StringArray&, const StringArray&) = default;

 protected:
  std::vector<ShortString> items_;
};

struct SplitOptions {
  bool skip_empty = false;
  /// Removes the bytes 0 to 32 from both ends of each item.
  bool trim_blanks = false;
  /// A separator between double quotes does not split. The quotes stay in the item.
  bool honour_quotes = false;
};

/// A StringArray that is cut from a text or holds numbers as text.
class StringList : public StringArray {
 public:
  using StringArray::StringArray;

  /// An empty text gives one empty item; an empty separator gives the text as one item.
  static StringList Split(std::string_view text, std::string_view separator,
                          SplitOptions options = {});

  /// The Int forms write the decimal text of the low 32 bits, the Long forms of all 64.
  void AppendInt(int64_t value) { Append(Concat(static_cast<int32_t>(value))); }
  void AppendLong(int64_t value) { Append(Concat(value)); }
  /// Extends the last item, or starts the first.
  void AppendToLast(std::string_view text);
  /// 0 for an index out of range.
  size_t GetItemLength(int64_t index) const { return GetItem(index).size(); }
  /// The leading decimal number of the item (TextToLong), 0 when it has none or for a bad index.
  int64_t GetItemInt(int64_t index) const;
  Status SetItemInt(int64_t index, int64_t value) {
    return SetItem(index, Concat(static_cast<int32_t>(value)));
  }
  Status SetItemLong(int64_t index, int64_t value) { return SetItem(index, Concat(value)); }
};

}  // namespace vellumark
