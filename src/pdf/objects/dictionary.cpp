/*
 * Keeps key and value pairs in a list in the order they are written, and finds keys by a linear
 * search. The Get methods report a target that cannot be read, the Require methods use Require for
 * the look-up, and the Find methods fall back to a default. Most typed setters go through
 * ValueToSet, which changes an existing value of the right kind in place and otherwise puts in a
 * new one. AssignEntries loads a whole list at once and settles duplicate keys.
 */
#include "pdf/objects/dictionary.h"

#include <algorithm>
#include <map>

#include "pdf/file.h"
#include "pdf/numbers.h"
#include "pdf/objects/output.h"

namespace vellumark {
namespace {

// Gives the first entry with the key, or the end. A template, so that const and changeable lists
// share it.
template <typename Entries>
auto FindKey(Entries& entries, std::string_view key) {
  return std::find_if(entries.begin(), entries.end(),
                      [key](const PdfDictionaryEntry& entry) { return entry.key() == key; });
}

}  // namespace

PdfDictionary& PdfDictionary::Create(PdfFile& file) { return file.Adopt<PdfDictionary>(); }

PdfDictionary::PdfDictionary(PdfFile& file) : PdfCompositeObject(file, kKind) {
  set_trailing_text({});
}

// Gives the value as stored, which may be a reference; GetValue goes on to follow it.
PdfObject* PdfDictionary::FindEntry(std::string_view key) const {
  const auto entry = FindKey(entries_, key);
  return entry == entries_.end() ? nullptr : entry->value_;
}

Status PdfDictionary::GetValue(std::string_view key, PdfObject*& out) const {
  out = FindEntry(key);
  return FollowReference(out);
}

Status PdfDictionary::GetName(std::string_view key, StringBase& out,
                              std::string_view fallback) const {
  PdfName* name = nullptr;
  // On failure `out` keeps its old text. The fallback is used only when the look-up succeeds
  // without finding a name.
  VM_TRY(GetValue(key, name));
  out.Assign(name ? name->GetText() : fallback);
  return Status::Ok();
}

Status PdfDictionary::GetString(std::string_view key, StringBase& out) const {
  // Cleared first, so a failed look-up or a missing string leaves no old text behind.
  out.Clear();
  PdfString* string = nullptr;
  VM_TRY(GetValue(key, string));
  if (string) out.Assign(string->GetValue());
  return Status::Ok();
}

Status PdfDictionary::GetInteger(std::string_view key, int& out, int fallback) const {
  PdfNumber* number = nullptr;
  VM_TRY(GetValue(key, number));
  out = number ? number->GetInteger() : fallback;
  return Status::Ok();
}

Status PdfDictionary::GetReal(std::string_view key, double& out, double fallback) const {
  PdfNumber* number = nullptr;
  VM_TRY(GetValue(key, number));
  out = number ? number->GetValue() : fallback;
  return Status::Ok();
}

Status PdfDictionary::GetBoolean(std::string_view key, bool& out, bool fallback) const {
  PdfBoolean* boolean = nullptr;
  VM_TRY(GetValue(key, boolean));
  out = boolean ? boolean->IsTrue() : fallback;
  return Status::Ok();
}

Status PdfDictionary::RequireName(std::string_view key, StringBase& out) const {
  PdfName* name = nullptr;
  // The pointer is used unchecked after this, here and in the two methods below, so Require must
  // never succeed with null.
  VM_TRY(Require(key, name));
  out.Assign(name->GetText());
  return Status::Ok();
}

Status PdfDictionary::RequireString(std::string_view key, StringBase& out) const {
  out.Clear();
  PdfString* string = nullptr;
  VM_TRY(Require(key, string));
  out.Assign(string->GetValue());
  return Status::Ok();
}

Status PdfDictionary::RequireInteger(std::string_view key, int& out) const {
  PdfNumber* number = nullptr;
  VM_TRY(Require(key, number));
  out = number->GetInteger();
  return Status::Ok();
}

// Returns a view rather than a copy, so it must not outlive the text of the name object. A missing
// name and an empty one look the same.
std::string_view PdfDictionary::FindName(std::string_view key) const {
  const auto* name = Find<PdfName>(key);
  return name ? name->GetText() : std::string_view();
}

ByteString PdfDictionary::FindString(std::string_view key) const {
  const auto* string = Find<PdfString>(key);
  return string ? string->GetValue() : ByteString();
}

int PdfDictionary::FindInteger(std::string_view key, int fallback) const {
  const auto* number = Find<PdfNumber>(key);
  return number ? number->GetInteger() : fallback;
}

// A known key keeps its place, so replacing a value does not reorder the written dictionary; a new
// key goes to the end.
void PdfDictionary::SetValue(std::string_view key, PdfObject& value) {
  const auto entry = FindKey(entries_, key);
  if (entry == entries_.end()) return AddEntry(key, value);
  entry->value_ = &value;
  value.set_parent(this);
}

// Does not search for the key, so the caller must know that it is absent. Of two entries with one
// key, look-ups would see the first, yet both would be written.
void PdfDictionary::AddEntry(std::string_view key, PdfObject& value) {
  entries_.emplace_back(CompactString(key), value);
  value.set_parent(this);
}

PdfDictionary& PdfDictionary::AddDictionary(std::string_view key) {
  PdfDictionary& dictionary = Create(file());
  SetValue(key, dictionary);
  return dictionary;
}

PdfArray& PdfDictionary::AddArray(std::string_view key) {
  PdfArray& array = PdfArray::Create(file());
  SetValue(key, array);
  return array;
}

PdfReference& PdfDictionary::SetReference(std::string_view key, ObjectId id) {
  PdfReference& reference = PdfReference::Create(file(), id);
  SetValue(key, reference);
  return reference;
}

// Gives the object that a setter should change. One reached through a reference is reused too, so
// the change shows everywhere that object is referred to. A missing value or one of another kind
// is replaced by a new direct object, and the entry's old reference goes with it.
template <typename T>
T& PdfDictionary::ValueToSet(std::string_view key) {
  if (T* value = Find<T>(key)) {
    // A value that differs from the stored entry was reached through a reference and lives outside
    // this dictionary, so the change has to be marked where it lives.
    if (value != FindEntry(key)) value->MarkEnclosingChanged();
    return *value;
  }
  T& value = file().Adopt<T>();
  SetValue(key, value);
  return value;
}

PdfName& PdfDictionary::SetName(std::string_view key, std::string_view name) {
  auto& object = ValueToSet<PdfName>(key);
  object.SetValue(name);
  return object;
}

PdfString& PdfDictionary::SetString(std::string_view key, std::string_view bytes, StringForm form) {
  auto& string = ValueToSet<PdfString>(key);
  string.set_form(form);
  string.SetValue(bytes);
  return string;
}

PdfNumber& PdfDictionary::SetInteger(std::string_view key, int64_t value) {
  auto& number = ValueToSet<PdfNumber>(key);
  number.SetInteger(value);
  return number;
}

PdfBoolean& PdfDictionary::SetBoolean(std::string_view key, bool value) {
  auto& boolean = ValueToSet<PdfBoolean>(key);
  boolean.SetValue(value);
  return boolean;
}

Status PdfDictionary::SetReal(std::string_view key, double value) {
  ByteString text;
  // Formatted before the entry is touched, so a number that is too large leaves the dictionary
  // unchanged.
  VM_TRY(PdfHelpers::FormatNumber(value, text));
  ValueToSet<PdfNumber>(key).SetRawText(text);
  return Status::Ok();
}

Status PdfDictionary::SetRectangle(std::string_view key, double x1, double y1, double x2,
                                   double y2) {
  constexpr int kCount = 4;
  const double values[kCount] = {x1, y1, x2, y2};
  ByteString texts[kCount];
  // All four are formatted before the array is looked up, so one bad coordinate cannot leave a
  // half-changed rectangle.
  for (int i = 0; i < kCount; ++i) VM_TRY(PdfHelpers::FormatNumber(values[i], texts[i]));

  auto& array = ValueToSet<PdfArray>(key);
  // The array is reused only when it holds exactly four direct numbers. The items are tested as
  // stored, so a reference to a number also has the array refilled with fresh zeros, and the
  // number it refers to is not altered.
  if (array.Count() != kCount ||
      !std::all_of(array.items().begin(), array.items().end(), As<PdfNumber>)) {
    array.RemoveAll();
    for (int i = 0; i < kCount; ++i) array.AppendInteger(0);
  }
  for (int i = 0; i < kCount; ++i) {
    // The cast relies on the check above, which leaves nothing but numbers in the array.
    static_cast<PdfNumber*>(array.GetItemPointer(i))->SetRawText(texts[i]);
  }
  return Status::Ok();
}

void PdfDictionary::RemoveKey(std::string_view key) {
  // A key that is not found gives an index equal to the size, which RemoveAt ignores.
  RemoveAt(static_cast<int>(FindKey(entries_, key) - entries_.begin()));
}

// Compares addresses, not contents, and does not follow references. If the value is held under
// several keys, only the first entry goes.
void PdfDictionary::RemoveValue(const PdfObject* value) {
  const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                  [value](const auto& e) { return e.value_ == value; });
  if (entry != entries_.end()) entries_.erase(entry);
}

void PdfDictionary::RemoveAt(int index) {
  if (IsValidIndex(entries_, index)) entries_.erase(entries_.begin() + index);
}

// Copies the keys and the pointers. Both dictionaries then share the values, whose parents stay as
// they were.
void PdfDictionary::Assign(const PdfDictionary& other) { entries_ = other.entries_; }

// A repeated key keeps its first place and takes its last value: A 1, B 2, A 3 becomes A 3, B 2.
// The entries must not lie in this dictionary's own list, which is cleared before they are read.
void PdfDictionary::AssignEntries(std::span<PdfDictionaryEntry> entries) {
  // Searching the keys one by one is fastest for the usual dictionary, and quadratic for a huge
  // one.
  constexpr size_t kMaxUnindexed = 32;
  entries_.clear();
  entries_.reserve(entries.size());
  // Stays empty for up to 32 entries. For more, it maps each key to its place in entries_, so a
  // key costs a logarithmic search.
  std::map<std::string_view, size_t> index;
  for (PdfDictionaryEntry& entry : entries) {
    // The index holds views of keys in `entries`, which therefore keep their keys.
    const size_t place =
        entries.size() <= kMaxUnindexed
            ? static_cast<size_t>(FindKey(entries_, entry.key()) - entries_.begin())
            : index.try_emplace(entry.key(), entries_.size()).first->second;
    entry.value_->set_parent(this);
    // Both searches give the current size for a new key and a smaller place for a repeated one.
    // try_emplace offers the current size, but returns the earlier place when the key is already
    // there.
    if (place < entries_.size()) {
      entries_[place].value_ = entry.value_;
    } else {
      // Short lists are moved from, so the caller must not use its entries afterwards. Long ones
      // are copied, because a move would empty the keys that the index still views.
      entries_.push_back(entries.size() <= kMaxUnindexed ? std::move(entry) : entry);
    }
  }
}

ByteString PdfDictionary::Dump() {
  ByteString dump;
  for (const PdfDictionaryEntry& entry : entries_) {
    // As in PdfArray::Dump, the qualified call passes over the value's own override.
    dump.Append(
        Concat(dump.empty() ? "" : ", ", entry.key(), ": ", entry.value_->PdfObject::Dump()));
  }
  return dump;
}

Status PdfDictionary::WriteText(PdfOutput& out) {
  out.Append("<<", lead_text());
  for (const PdfDictionaryEntry& entry : entries_) {
    out.Append('/');
    // Keys are held as they were given and escaped on the way out, so look-ups compare the plain
    // bytes.
    PdfHelpers::EscapeName(entry.key(), out.text());
    // Written whatever the value is: without it, a key Count with the value 3 would read as the
    // name Count3.
    out.Append(' ');
    // A failure here leaves the dictionary unclosed in the output, so the caller has to drop that
    // text.
    VM_TRY(entry.value_->Write(out));
  }
  out.Append(">>");
  return Status::Ok();
}

}  // namespace vellumark
