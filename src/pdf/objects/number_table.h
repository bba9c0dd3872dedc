#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <vector>

namespace vellumark {

/// Values by object number. The numbers of a file run from 1 to about its count of objects, so
/// they index a flat table. A number far beyond the others, which a damaged or hostile file may
/// give, and a negative one go to a map instead.
template <typename Value>
class NumberTable {
 public:
  size_t Count() const { return count_; }
  bool empty() const { return count_ == 0; }
  /// The highest number that has a value; the table must not be empty.
  int GetMaxNumber() const {
    if (dense_.empty()) return overflow_.rbegin()->first;
    const int dense = static_cast<int>(dense_.size()) - 1;
    return overflow_.empty() ? dense : std::max(dense, overflow_.rbegin()->first);
  }

  const Value* Find(int number) const {
    if (IsDense(number)) {
      const std::optional<Value>& slot = dense_[static_cast<size_t>(number)];
      return slot ? &*slot : nullptr;
    }
    if (overflow_.empty()) return nullptr;
    const auto found = overflow_.find(number);
    return found == overflow_.end() ? nullptr : &found->second;
  }
  Value* Find(int number) {
    return const_cast<Value*>(static_cast<const NumberTable&>(*this).Find(number));
  }

  /// Makes room for the flat table to reach `number` without moving its values on the way, as far
  /// as the rule for the numbers that it holds lets it reach with `more` values added.
  void Reserve(int number, size_t more) {
    if (number < 0) return;
    const size_t size = std::min(static_cast<size_t>(number) + 1, 2 * (count_ + more) + kSlack);
    if (size > dense_.capacity()) dense_.reserve(size);
  }

  /// Keeps a value that the number has already, and says whether it put this one in.
  bool Add(int number, const Value& value) {
    if (Find(number)) return false;
    if (!IsDense(number) && number >= 0 && static_cast<size_t>(number) <= 2 * count_ + kSlack) {
      GrowTo(static_cast<size_t>(number) + 1);
    }
    if (IsDense(number)) {
      dense_[static_cast<size_t>(number)] = value;
    } else {
      overflow_.emplace(number, value);
    }
    ++count_;
    return true;
  }
  void Replace(int number, const Value& value) {
    if (Value* old = Find(number)) {
      *old = value;
    } else {
      Add(number, value);
    }
  }
  void Remove(int number) {
    if (!Find(number)) return;
    --count_;
    if (!IsDense(number)) {
      overflow_.erase(number);
      return;
    }
    dense_[static_cast<size_t>(number)].reset();
    // The last slot holds a value, so that the size of the flat table gives its highest number.
    while (!dense_.empty() && !dense_.back()) dense_.pop_back();
  }
  void RemoveAll() {
    dense_.clear();
    overflow_.clear();
    count_ = 0;
  }

  /// Calls `visit(number, value)` in ascending order of the numbers.
  template <typename Visit>
  void ForEach(Visit visit) const {
    const auto positive = overflow_.lower_bound(0);
    for (auto item = overflow_.begin(); item != positive; ++item) visit(item->first, item->second);
    for (size_t number = 0; number < dense_.size(); ++number) {
      if (dense_[number]) visit(static_cast<int>(number), *dense_[number]);
    }
    for (auto item = positive; item != overflow_.end(); ++item) visit(item->first, item->second);
  }

 private:
  /// How far the flat table may reach beyond twice the count of values.
  static constexpr size_t kSlack = 4096;

  bool IsDense(int number) const {
    return number >= 0 && static_cast<size_t>(number) < dense_.size();
  }

  /// Numbers in the map that the flat table now covers move over to it.
  void GrowTo(size_t size) {
    dense_.resize(size);
    const auto first = overflow_.lower_bound(0);
    const auto last = overflow_.lower_bound(static_cast<int>(size));
    for (auto item = first; item != last; ++item) {
      dense_[static_cast<size_t>(item->first)] = item->second;
    }
    overflow_.erase(first, last);
  }

  std::vector<std::optional<Value>> dense_;
  std::map<int, Value> overflow_;
  size_t count_ = 0;
};

}  // namespace vellumark
