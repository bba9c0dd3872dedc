#include "pdf/objects/xref_table.h"

#include <algorithm>
#include <iterator>

#include "core/bytes.h"
#include "pdf/parser/data_stream.h"

namespace vellumark {
namespace {

template <typename Number>
Number ReadDigits(std::string_view text) {
  Number value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

namespace {

constexpr int kGenerationShift = XRefLines::kGenerationShift;
constexpr uint64_t kOffsetMask = (uint64_t{1} << kGenerationShift) - 1;
constexpr uint64_t kGenerationMask = (uint64_t{1} << 17) - 1;

}  // namespace

XRefEntry XRefLines::Unpack(uint64_t packed, int number) {
  return {{number, static_cast<int>(packed >> kGenerationShift & kGenerationMask)},
          static_cast<int64_t>(packed & kOffsetMask)};
}

std::optional<XRefEntry> XRefLines::ParseRow(std::string_view row, const std::array<int, 3>& widths,
                                             int number) {
  // A field of no bytes takes its default: type 1, and 0 for the others.
  uint64_t fields[3] = {1, 0, 0};
  for (size_t i = 0; i < 3; ++i) {
    const auto width = static_cast<size_t>(widths[i]);
    if (width == 0) continue;
    fields[i] = 0;
    for (const uint8_t byte : AsBytes(row.substr(0, width))) fields[i] = fields[i] << 8 | byte;
    row.remove_prefix(width);
  }
  const auto [type, second, third] = fields;
  if (type == 0) return XRefEntry{{number, 0}};
  if (type == 1) {
    return XRefEntry{{number, static_cast<int>(third)}, static_cast<int64_t>(second)};
  }
  if (type == 2) {
    return XRefEntry{{number, 0}, 0, static_cast<int>(second), static_cast<int>(third)};
  }
  return std::nullopt;
}

std::optional<XRefEntry> XRefLines::ReadEntry(const Run& run, int number) const {
  const int64_t index = int64_t{number} - run.first;
  if (widths) {
    const size_t size = static_cast<size_t>((*widths)[0]) + static_cast<size_t>((*widths)[1]) +
                        static_cast<size_t>((*widths)[2]);
    const auto at = static_cast<size_t>(run.start) + static_cast<size_t>(index) * size;
    return ParseRow(stream_rows.view().substr(at, size), *widths, number);
  }
  if (run.kept_from >= 0) return Unpack(kept[static_cast<size_t>(run.kept_from + index)], number);
  const int64_t at = run.start + index * int64_t{kEntryLineSize};
  const std::string_view line = input->data().substr(static_cast<size_t>(at), kEntryLineSize);
  // The pass that described the lines checked their form.
  const auto offset = ReadDigits<int64_t>(line.substr(0, kEntryOffsetDigits));
  const int generation =
      ReadDigits<int>(line.substr(kEntryOffsetDigits + 1, kEntryGenerationDigits));
  const bool in_use = line[kEntryOffsetDigits + kEntryGenerationDigits + 2] == 'n';
  return XRefEntry{{number, generation}, in_use ? offset : 0};
}

std::optional<XRefEntry> XRefLines::Find(int number) const {
  for (const Run& run : runs) {
    if (number >= run.first && number - run.first < run.count) return ReadEntry(run, number);
  }
  return std::nullopt;
}

bool XRefTable::empty() const {
  return above_.empty() && hybrid_.empty() && below_.empty() && (!base_ || base_->rows == 0);
}

const NumberTable<XRefEntry>* XRefTable::FindLayer(int number) const {
  if (above_.Find(number)) return &above_;
  const std::optional<XRefEntry> base = base_ ? base_->Find(number) : std::nullopt;
  if (base && !base->IsFree()) return nullptr;
  if (hybrid_.Find(number)) return &hybrid_;
  if (base) return nullptr;
  return below_.Find(number) ? &below_ : nullptr;
}

std::optional<XRefEntry> XRefTable::FindNumber(int number) const {
  if (number == last_number_) return last_entry_;
  last_entry_ = FindNumberInLayers(number);
  last_number_ = number;
  return last_entry_;
}

std::optional<XRefEntry> XRefTable::FindNumberInLayers(int number) const {
  if (const XRefEntry* entry = above_.empty() ? nullptr : above_.Find(number)) return *entry;
  if (!base_) return std::nullopt;
  const std::optional<XRefEntry> base = base_->Find(number);
  if (base && !base->IsFree()) return base;
  if (const XRefEntry* entry = hybrid_.empty() ? nullptr : hybrid_.Find(number)) return *entry;
  if (base) return base;
  if (const XRefEntry* entry = below_.Find(number)) return *entry;
  return std::nullopt;
}

std::optional<XRefEntry> XRefTable::Find(ObjectId id) const {
  std::optional<XRefEntry> entry = FindNumber(id.number);
  if (entry && entry->id != id) entry.reset();
  return entry;
}

bool XRefTable::BaseHasInUse(int number) const {
  if (!base_ || above_.Find(number)) return false;
  const std::optional<XRefEntry> entry = base_->Find(number);
  return entry && !entry->IsFree();
}

int64_t XRefTable::CountInUse() const {
  int64_t count = 0;
  if (base_) {
    count = base_->in_use;
    above_.ForEach([&](int number, const XRefEntry&) {
      const std::optional<XRefEntry> hidden = base_->Find(number);
      count -= hidden && !hidden->IsFree();
    });
  }
  ForEachOutsideBase([&](const XRefEntry& entry) { count += !entry.IsFree(); });
  return count;
}

int XRefTable::GetMaxObjectNumber() const {
  int max_number = 0;
  for (const auto* layer : {&above_, &hybrid_, &below_}) {
    if (!layer->empty()) max_number = std::max(max_number, layer->GetMaxNumber());
  }
  if (base_) max_number = std::max(max_number, base_->max_number);
  return max_number;
}

void XRefTable::Add(const XRefEntry& entry) {
  if (FindNumber(entry.id.number)) return;
  Forget();
  Layer().Add(entry.id.number, entry);
}

void XRefTable::Replace(const XRefEntry& entry) {
  Forget();
  // Above everything else, which is all that Find asks.
  above_.Replace(entry.id.number, entry);
}

void XRefTable::RemoveAll() {
  Forget();
  above_.RemoveAll();
  base_.reset();
  hybrid_.RemoveAll();
  below_.RemoveAll();
}

void XRefTable::Flatten() {
  if (!base_) return;
  Forget();
  const XRefLines lines = *std::exchange(base_, std::nullopt);
  const auto add = [&](const XRefEntry& entry) { above_.Add(entry.id.number, entry); };
  lines.ForEach([&](const XRefEntry& entry) {
    if (!entry.IsFree()) add(entry);
  });
  hybrid_.ForEach([&](int, const XRefEntry& entry) { add(entry); });
  lines.ForEach([&](const XRefEntry& entry) {
    if (entry.IsFree()) add(entry);
  });
  below_.ForEach([&](int, const XRefEntry& entry) { add(entry); });
  hybrid_.RemoveAll();
  below_.RemoveAll();
}

void XRefTable::SetBase(XRefLines lines, const std::vector<XRefEntry>& hybrid) {
  Forget();
  Flatten();
  base_ = std::move(lines);
  for (const XRefEntry& entry : hybrid) {
    if (!BaseHasInUse(entry.id.number) && !above_.Find(entry.id.number))
      hybrid_.Add(entry.id.number, entry);
  }
}

std::vector<XRefEntry> XRefTable::SortedEntries() const {
  NumberTable<XRefEntry> merged;
  const NumberTable<XRefEntry>* entries = &above_;
  if (base_ || !hybrid_.empty() || !below_.empty()) {
    XRefTable flat = *this;
    flat.Flatten();
    merged = std::move(flat.above_);
    entries = &merged;
  }
  // The table gives its entries in the order of their numbers. Those of generation 0, nearly all
  // of a file's, are then in order already; only the others need sorting, before the two merge.
  std::vector<XRefEntry> first;
  std::vector<XRefEntry> others;
  first.reserve(entries->Count());
  entries->ForEach([&](int, const XRefEntry& entry) {
    (entry.id.generation == 0 ? first : others).push_back(entry);
  });
  if (others.empty()) return first;
  const auto by_id = [](const XRefEntry& a, const XRefEntry& b) { return a.id < b.id; };
  std::stable_sort(others.begin(), others.end(), by_id);
  std::vector<XRefEntry> sorted;
  sorted.reserve(entries->Count());
  std::merge(first.begin(), first.end(), others.begin(), others.end(), std::back_inserter(sorted),
             by_id);
  return sorted;
}

}  // namespace vellumark
