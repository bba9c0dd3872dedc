/*
 * Implements a list of byte strings that checks an index before using it, and cuts a text into
 * such a list. A bad index gives an empty item, an error or no change, depending on the method.
 * Split asks FindSeparator for each cut and appends the pieces one by one.
 */
#include "core/string_list.h"

#include <utility>

#include "core/containers.h"
#include "core/number_util.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

size_t FindSeparator(std::string_view text, std::string_view separator, bool honour_quotes) {
  // An empty separator would match at offset 0 for ever, and Split would never advance.
  if (separator.empty()) return std::string_view::npos;
  if (!honour_quotes) return text.find(separator);
  // Each call starts unquoted. That suits Split's later calls, because with honour_quotes a cut is
  // made only outside quotes.
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (!quoted && text.substr(i).starts_with(separator)) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view StringArray::GetItem(int64_t index) const {
  return IsValidIndex(items_, index) ? items_[index].view() : "";
}

std::string_view StringArray::GetItemAndLength(int64_t index, size_t& length) const {
  const std::string_view item = GetItem(index);
  length = item.size();
  return item;
}

Status StringArray::SetItem(int64_t index, std::string_view item) {
  if (!IsValidIndex(items_, index)) return error::kOutOfRange;
  items_[index].Assign(item);
  return Status::Ok();
}

Status StringArray::RemoveAt(int64_t index) {
  if (!IsValidIndex(items_, index)) return error::kOutOfRange;
  items_.erase(items_.begin() + index);
  return Status::Ok();
}

Status StringArray::RemoveLast() {
  if (items_.empty()) return error::kEmptyList;
  items_.pop_back();
  return Status::Ok();
}

void StringArray::Swap(int64_t a, int64_t b) {
  if (IsValidIndex(items_, a) && IsValidIndex(items_, b)) std::swap(items_[a], items_[b]);
}

int StringArray::Find(std::string_view item, size_t from) const {
  for (size_t i = from; i < items_.size(); ++i) {
    if (items_[i] == item) return static_cast<int>(i);
  }
  return -1;
}

StringList StringList::Split(std::string_view text, std::string_view separator,
                             SplitOptions options) {
  StringList list;
  while (true) {
    const size_t end = FindSeparator(text, separator, options.honour_quotes);
    std::string_view item = text.substr(0, end);
    if (options.trim_blanks) item = StringUtil::Trim(item);
    // Tested after trimming, so skip_empty also drops an item that held only blanks.
    if (!item.empty() || !options.skip_empty) list.Append(item);
    // The last piece is handled before this return, so "a,b," cut at "," gives "a", "b" and an
    // empty item.
    if (end == std::string_view::npos) return list;
    text.remove_prefix(end + separator.size());
  }
}

void StringList::AppendToLast(std::string_view text) {
  if (items_.empty()) return Append(text);
  items_.back().Append(text);
}

int64_t StringList::GetItemInt(int64_t index) const { return TextToLong(GetItem(index)); }

}  // namespace vellumark
