/*
 * Keeps an ordered list of pointers to items and writes it as PDF text. The methods that add a
 * single item also make this array its parent, and RemoveAt undoes that only while the item still
 * names this array. Assign shares items without touching their parents, so an item can sit in
 * several arrays but has one parent. When written, items are parted by the chosen separator or by
 * the fewest blanks that the rules here allow.
 */
#include "pdf/objects/array.h"

#include <algorithm>

#include "pdf/file.h"
#include "pdf/objects/output.h"

namespace vellumark {
namespace {

// A hexadecimal string, an array and a dictionary open and close with delimiters, so neighbours
// cannot run into them. Literal strings are not counted here and still get a blank.
bool IsSelfDelimiting(PdfObject& item) {
  if (const auto* string = As<PdfString>(&item)) return string->raw_text().starts_with('<');
  return item.kind() == PdfKind::kArray || item.kind() == PdfKind::kDictionary;
}

// A name needs no blank before it because its slash starts a new token, but it may need one after
// it. With no trailing texts, 1 and 2 give "1 2", while 1 and /A give "1/A".
bool NeedsBlank(PdfObject& previous, PdfObject& item) {
  return previous.trailing_text().empty() && item.kind() != PdfKind::kName &&
         !IsSelfDelimiting(previous) && !IsSelfDelimiting(item);
}

}  // namespace

PdfArray& PdfArray::Create(PdfFile& file) { return file.Adopt<PdfArray>(); }

PdfArray::PdfArray(PdfFile& file) : PdfCompositeObject(file, kKind) { set_trailing_text({}); }

PdfObject* PdfArray::GetItemPointer(int index) const {
  return IsValidIndex(items_, index) ? items_[static_cast<size_t>(index)] : nullptr;
}

Status PdfArray::GetItem(int index, PdfObject*& out) const {
  out = GetItemPointer(index);
  return FollowReference(out);
}

void PdfArray::Append(PdfObject& item) {
  items_.push_back(&item);
  item.set_parent(this);
}

void PdfArray::AppendAll(std::span<PdfObject* const> items) {
  items_.reserve(items_.size() + items.size());
  for (PdfObject* item : items) Append(*item);
}

void PdfArray::Insert(PdfObject& item, int index) {
  // The index one past the last item is out of range too, and appending is what it asks for
  // anyway.
  items_.insert(IsValidIndex(items_, index) ? items_.begin() + index : items_.end(), &item);
  item.set_parent(this);
}

Status PdfArray::SetItem(int index, PdfObject& item) {
  if (!IsValidIndex(items_, index)) return error::kFailed;
  items_[static_cast<size_t>(index)] = &item;
  item.set_parent(this);
  return Status::Ok();
}

void PdfArray::Remove(PdfObject& item) {
  // An item that is not here gives an index equal to the count, which RemoveAt ignores. Of an item
  // held twice, the first place goes.
  RemoveAt(static_cast<int>(std::find(items_.begin(), items_.end(), &item) - items_.begin()));
}

void PdfArray::RemoveAt(int index) {
  PdfObject* item = GetItemPointer(index);
  if (!item) return;
  // An item that has moved on to another container belongs there.
  if (item->parent() == this) item->set_parent(nullptr);
  // Later items move down by one, so a loop that removes by index should run backwards.
  items_.erase(items_.begin() + index);
}

// Goes from the end so that no items have to shift, and through RemoveAt so that the parents are
// cleared.
void PdfArray::RemoveAll() {
  while (!items_.empty()) RemoveAt(Count() - 1);
}

// Only pointers are copied. The items keep the parent they had, and changing one through either
// array shows in both.
void PdfArray::Assign(const PdfArray& other) { items_ = other.items_; }

PdfString& PdfArray::AppendString(std::string_view bytes, StringForm form) {
  PdfString& string = PdfString::Create(file(), bytes, form);
  Append(string);
  return string;
}

PdfName& PdfArray::AppendName(std::string_view name) {
  PdfName& object = PdfName::Create(file(), name);
  Append(object);
  return object;
}

PdfNumber& PdfArray::AppendInteger(int64_t value) {
  PdfNumber& number = PdfNumber::Create(file(), value);
  Append(number);
  return number;
}

Status PdfArray::AppendNumber(double value, bool compact) {
  PdfNumber& number = PdfNumber::Create(file());
  // A value that cannot be formatted fails before Append, so the array stays as it was.
  VM_TRY(number.SetValue(value));
  if (compact) number.set_trailing_text({});
  Append(number);
  return Status::Ok();
}

ByteString PdfArray::Dump() {
  ByteString dump = "[";
  for (PdfObject* item : items_) {
    if (dump.size() > 1) dump.AppendChar(' ');
    // The qualified call bypasses virtual dispatch, so a nested array or dictionary does not use
    // its own Dump override here.
    dump.Append(item->PdfObject::Dump());
  }
  dump.AppendChar(']');
  return dump;
}

Status PdfArray::WriteText(PdfOutput& out) {
  out.Append('[', lead_text());
  PdfObject* previous = nullptr;
  for (PdfObject* item : items_) {
    // A separator that is set goes between every two items, even where no blank would be needed.
    if (previous && separator_ != 0) {
      out.Append(separator_);
    } else if (previous && NeedsBlank(*previous, *item)) {
      out.Append(' ');
    }
    // On failure the text written so far stays in the output, without the closing bracket.
    VM_TRY(item->Write(out));
    previous = item;
  }
  out.Append(']');
  return Status::Ok();
}

}  // namespace vellumark
