#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/inline_string.h"
#include "pdf/objects/number_table.h"
#include "pdf/objects/reference.h"

namespace vellumark {

class PdfDataStream;

/// The two numbers of an entry line in a classic table, "nnnnnnnnnn ggggg n" (ISO 32000-1, 7.5.4).
inline constexpr size_t kEntryOffsetDigits = 10;
inline constexpr size_t kEntryGenerationDigits = 5;
/// An entry line with its line break.
inline constexpr size_t kEntryLineSize = kEntryOffsetDigits + kEntryGenerationDigits + 5;

/// Where an object lies: at an offset, in an object stream, or, with neither, nowhere.
struct XRefEntry {
  bool IsInObjectStream() const { return stream_number != 0; }
  bool IsFree() const { return offset == 0 && !IsInObjectStream(); }

  ObjectId id;
  int64_t offset = 0;
  int stream_number = 0;
  int stream_index = 0;
};

/// A section described rather than read, so that an entry costs nothing until it is asked for:
/// a classic section whose entry lines all have the regular form of 20 bytes, where entry n of a
/// run lies at its start + 20 × (n − first), or a cross-reference stream, whose decoded rows it
/// keeps, where the rows of a range follow each other likewise. What the one pass over the lines
/// or rows found out about them comes along, for the loader's checks.
///
/// Lines are read again from an input in memory. Any other input reads through a window that a
/// parser may be looking at, and a lookup must not move it: there the entries are kept, in 8 bytes
/// each.
struct XRefLines {
  struct Run {
    int first = 0;
    int count = 0;
    /// Of the first line in the input, or of the first row in `stream_rows`.
    int64_t start = 0;
    /// Of the run's first entry in `kept`, or -1 when the input is in memory.
    int64_t kept_from = -1;
  };

  /// The entry of a line in 8 bytes: its 10 digits of offset and 5 of generation. Ten digits
  /// need 34 bits, five need 17. A free line's offset is kept as 0, as the entry has it.
  static constexpr int kGenerationShift = 34;
  static uint64_t Pack(const XRefEntry& entry) {
    return static_cast<uint64_t>(entry.offset) | static_cast<uint64_t>(entry.id.generation)
                                                     << kGenerationShift;
  }
  static XRefEntry Unpack(uint64_t packed, int number);

  /// The entry of a row of a cross-reference stream, whose fields have these widths; none for a
  /// row of a type that ISO 32000-1, 7.5.8.3 does not define.
  static std::optional<XRefEntry> ParseRow(std::string_view row, const std::array<int, 3>& widths,
                                           int number);
  /// Takes the entry of a line or a row into what is known about them all.
  void Note(const XRefEntry& entry, int64_t file_size) {
    ++rows;
    max_number = std::max(max_number, entry.id.number);
    if (entry.IsFree()) return;
    ++in_use;
    if (entry.offset <= 0 || entry.offset >= file_size) return;
    offsets_rise &= entry.offset > max_offset;
    min_offset = std::min(min_offset, entry.offset);
    max_offset = std::max(max_offset, entry.offset);
  }

  /// Reads the entry of `number`, which must lie in `run`.
  std::optional<XRefEntry> ReadEntry(const Run& run, int number) const;
  /// The entry of `number`, of the run that has it; the runs' numbers do not overlap.
  std::optional<XRefEntry> Find(int number) const;
  /// Calls `visit(entry)` for every entry, in file order.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const Run& run : runs) {
      for (int i = 0; i < run.count; ++i) {
        if (const std::optional<XRefEntry> entry = ReadEntry(run, run.first + i)) visit(*entry);
      }
    }
  }

  PdfDataStream* input = nullptr;
  /// In file order.
  std::vector<Run> runs;
  std::vector<uint64_t> kept;
  /// The rows of a cross-reference stream, and the widths of their fields.
  ByteString stream_rows;
  std::optional<std::array<int, 3>> widths;
  /// The entries described, and the highest number among them.
  int64_t rows = 0;
  int max_number = -1;
  /// The entries that place an object, at an offset or in an object stream.
  int64_t in_use = 0;
  /// Whether the offsets of the entries that place an object inside the file all differ. They are
  /// checked as rising, which nearly every writer's do; a table whose offsets do not rise is left
  /// to the full check.
  bool offsets_rise = true;
  /// Of the in-use offsets inside the file.
  int64_t min_offset = INT64_MAX;
  int64_t max_offset = 0;
};

/// What the cross-reference sections say, taken together. An object number has one entry, whatever
/// its generation, so that freeing an object hides its earlier definitions.
///
/// The entries live in layers, searched in this order: those added before a base was set, or
/// replaced since; the base's entries that place an object; the entries of the base's hybrid
/// stream; the base's other entries; those added after it. That is the order in which the loader
/// used to add a section's entries to a table that keeps the first entry of a number, so the
/// answers are the same, while the base, mostly a file's one large table, is read a line at a time.
class XRefTable {
 public:
  bool empty() const;
  /// Null unless number and generation both match.
  std::optional<XRefEntry> Find(ObjectId id) const;
  /// The entry of that number, whatever its generation.
  std::optional<XRefEntry> FindNumber(int number) const;
  /// 0 for an empty table.
  int GetMaxObjectNumber() const;
  /// By generation, then by number.
  std::vector<XRefEntry> SortedEntries() const;

  /// Leaves an entry that the number already has.
  void Add(const XRefEntry& entry);
  /// Makes room for `count` more entries with numbers up to `max_number`.
  void Reserve(int max_number, size_t count) { Layer().Reserve(max_number, count); }
  void Replace(const XRefEntry& entry);
  void RemoveAll();

  /// The lines become the base, below everything added so far, with the entries of their hybrid
  /// stream; a base there was already joins the entries above.
  void SetBase(XRefLines lines, const std::vector<XRefEntry>& hybrid);
  const XRefLines* base() const { return base_ ? &*base_ : nullptr; }

  /// Calls `visit(entry)` for each entry outside the base that Find answers with.
  template <typename Visit>
  void ForEachOutsideBase(Visit visit) const {
    const auto visit_own = [&](const NumberTable<XRefEntry>& layer) {
      layer.ForEach([&](int number, const XRefEntry& entry) {
        if (const std::optional<XRefEntry> found = FindNumber(number);
            found && &layer == FindLayer(number)) {
          visit(entry);
        }
      });
    };
    visit_own(above_);
    visit_own(hybrid_);
    visit_own(below_);
  }
  /// How many entries place an object, in the file or in an object stream.
  int64_t CountInUse() const;
  /// Whether the base's entry of that number places an object and is what Find answers.
  bool BaseHasInUse(int number) const;

 private:
  NumberTable<XRefEntry>& Layer() { return base_ ? below_ : above_; }
  /// The eager layer that answers for the number, or null when none or the base does.
  const NumberTable<XRefEntry>* FindLayer(int number) const;
  std::optional<XRefEntry> FindNumberInLayers(int number) const;
  /// Moves the base and the layers below it into the entries above.
  void Flatten();

  /// Drops the answer that FindNumber keeps, for a change to the entries.
  void Forget() const { last_number_ = kNoNumber; }

  /// A reader mostly asks for the entry of the object that it was just told is there: the last
  /// answer is kept, so that the line is not read twice.
  static constexpr int64_t kNoNumber = INT64_MIN;
  mutable int64_t last_number_ = kNoNumber;
  mutable std::optional<XRefEntry> last_entry_;

  NumberTable<XRefEntry> above_;
  std::optional<XRefLines> base_;
  NumberTable<XRefEntry> hybrid_;
  NumberTable<XRefEntry> below_;
};

}  // namespace vellumark
