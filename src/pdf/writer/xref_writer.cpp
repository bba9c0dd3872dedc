#include "pdf/writer/xref_writer.h"

#include <algorithm>
#include <span>

#include "core/number_util.h"

namespace vellumark {
namespace {

/// ISO 32000-1, annex C. A full table has a line for every number up to the highest.
constexpr int kMaxFullTableNumber = 8'388'607;
constexpr XRefEntry kFreeListHead{{0, kLastGeneration}};
/// ISO 32000-1, 7.5.4: an entry's offset has 10 digits.
constexpr int64_t kMaxTableOffset = 9'999'999'999;

Status TooLarge(const PdfFile& file) {
  return file.SetError(error::kUnsupportedFieldSize, "Unsupported field size.");
}

int HighestNumber(const std::vector<XRefEntry>& entries) {
  int highest = 0;
  for (const XRefEntry& entry : entries) highest = std::max(highest, entry.id.number);
  return highest;
}

/// The first number that neither the file nor `entries` uses.
int64_t NextNumber(const PdfFile& file, const std::vector<XRefEntry>& entries) {
  const int highest = std::max(HighestNumber(entries), file.GetMaxObjectNumber());
  return std::max<int64_t>(int64_t{highest} + 1, file.trailer()->FindInteger("Size"));
}

/// Of two generations of one number, the higher stays.
void SortByNumber(std::vector<XRefEntry>& entries) {
  // In place, which a stable sort is not: the entries of a merge's pieces run to millions. Of
  // the entries of one object, the one written first stands, as the offsets are in the order of
  // writing.
  std::sort(entries.begin(), entries.end(), [](const XRefEntry& a, const XRefEntry& b) {
    if (a.id.number != b.id.number) return a.id.number < b.id.number;
    return a.id != b.id ? a.id > b.id : a.offset < b.offset;
  });
  const auto same_number = [](const auto& a, const auto& b) { return a.id.number == b.id.number; };
  entries.erase(std::unique(entries.begin(), entries.end(), same_number), entries.end());
}

Status WriteXRefEntry(const XRefEntry& entry, PdfOutput& out) {
  constexpr int kMaxFiveDigits = 99999;
  WritePaddedNumber(out.text(), static_cast<uint64_t>(entry.offset), kEntryOffsetDigits);
  out.Append(' ');
  WritePaddedNumber(out.text(),
                    static_cast<uint64_t>(std::clamp(entry.id.generation, 0, kMaxFiveDigits)),
                    kEntryGenerationDigits);
  out.Append(entry.IsFree() ? " f" : " n", kCrLf);
  return out.FlushIfFull();
}

Status WriteFullXRefSubsection(const std::vector<XRefEntry>& entries, PdfOutput& out) {
  out.Append("0 ", HighestNumber(entries) + 1, kCrLf);
  VM_TRY(WriteXRefEntry(kFreeListHead, out));
  int next = 1;
  for (const XRefEntry& entry : entries) {
    while (next++ < entry.id.number) VM_TRY(WriteXRefEntry(kFreeListHead, out));
    VM_TRY(WriteXRefEntry(entry, out));
  }
  return Status::Ok();
}

Status WriteXRefSubsection(std::span<const XRefEntry> run, PdfOutput& out) {
  // Some readers take a subsection that starts at 1 for a misnumbered one that starts at 0.
  const bool from_zero = run.front().id.number == 1;
  out.Append(from_zero ? 0 : run.front().id.number, ' ', static_cast<int>(run.size()) + from_zero,
             kCrLf);
  if (from_zero) VM_TRY(WriteXRefEntry(kFreeListHead, out));
  for (const XRefEntry& entry : run) VM_TRY(WriteXRefEntry(entry, out));
  return Status::Ok();
}

Status WriteUpdateSubsections(std::vector<XRefEntry>& entries, PdfOutput& out) {
  if (entries.empty()) out.Append("0 0", kCrLf);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.id < b.id; });
  for (size_t first = 0, last = 1; first < entries.size(); first = last++) {
    while (last < entries.size() && entries[last].id.number == entries[last - 1].id.number + 1)
      ++last;
    VM_TRY(WriteXRefSubsection(std::span(entries).subspan(first, last - first), out));
  }
  return Status::Ok();
}

/// A generation, or an index in an object stream.
uint32_t ThirdField(const XRefEntry& entry) {
  return static_cast<uint32_t>(entry.IsInObjectStream() ? entry.stream_index : entry.id.generation);
}

/// An offset, or the number of an object stream.
uint64_t SecondField(const XRefEntry& entry) {
  return static_cast<uint64_t>(entry.IsInObjectStream() ? entry.stream_number : entry.offset);
}

/// The fewest bytes that hold every value, and at least `least`.
template <typename Field>
size_t FieldWidth(const std::vector<XRefEntry>& entries, size_t least, Field field) {
  size_t width = least;
  for (const XRefEntry& entry : entries) {
    while (width < sizeof(uint64_t) && uint64_t{field(entry)} >> (8 * width) != 0) ++width;
  }
  return width;
}

void AppendRow(const XRefEntry& entry, size_t second_width, size_t third_width, ByteString& rows) {
  char field[sizeof(uint64_t)];
  rows.AppendChar(entry.IsInObjectStream() ? 2 : entry.IsFree() ? 0 : 1);
  StoreBe(field, SecondField(entry));
  rows.Append({std::end(field) - second_width, second_width});
  StoreBe(field, uint64_t{ThirdField(entry)});
  rows.Append({std::end(field) - third_width, third_width});
}

void AppendCompact(PdfArray& array, std::initializer_list<int> numbers) {
  for (const int number : numbers) array.AppendInteger(number).set_trailing_text({});
}

void CopyTrailerKeys(const PdfDictionary& trailer, PdfDictionary& dictionary) {
  constexpr std::string_view kOwnKeys[] = {"Size",        "Index",  "W",   "Length",
                                           "DecodeParms", "Filter", "Type"};
  for (const PdfDictionaryEntry& entry : trailer.entries()) {
    if (std::find(std::begin(kOwnKeys), std::end(kOwnKeys), entry.key()) == std::end(kOwnKeys)) {
      PdfObject* parent = entry.value().parent();
      dictionary.AddEntry(entry.key(), entry.value());
      entry.value().set_parent(parent);
    }
  }
}

}  // namespace

Status WriteXRefTable(PdfFile& file, std::vector<XRefEntry> entries, TableForm form,
                      PdfOutput& out) {
  const bool full = form == TableForm::kFull;
  const int64_t size = full ? int64_t{HighestNumber(entries)} + 1 : NextNumber(file, entries);
  if (out.position() > kMaxTableOffset || size > (full ? kMaxFullTableNumber + 1 : INT32_MAX)) {
    return TooLarge(file);
  }
  out.Append("xref", kCrLf);
  SortByNumber(entries);
  VM_TRY(full ? WriteFullXRefSubsection(entries, out) : WriteUpdateSubsections(entries, out));

  PdfDictionary& trailer = *file.trailer();
  if (!As<PdfNumber>(trailer.FindEntry("Size"))) trailer.RemoveKey("Size");
  trailer.SetInteger("Size", size);
  out.Append("trailer", kCrLf);
  VM_TRY(trailer.AppendText(out.text()));
  out.Append(kCrLf);
  return Status::Ok();
}

Status WriteXRefStream(PdfFile& file, std::vector<XRefEntry> entries, PdfOutput& out, int& number) {
  const int64_t next = NextNumber(file, entries);
  if (next >= INT32_MAX) return TooLarge(file);
  number = static_cast<int>(next);
  SortByNumber(entries);
  entries.push_back({{number, 0}, out.position()});
  // ISO 32000-1, 7.5.8.2: W gives each field the bytes its largest value needs. Four bytes for
  // the offset, as a file under 4 GiB needs, and more past that.
  const size_t second_width = FieldWidth(entries, 4, SecondField);
  const size_t third_width = FieldWidth(entries, 1, ThirdField);

  PdfArray& index = PdfArray::Create(file);
  ByteString rows;
  for (const XRefEntry& entry : entries) {
    AppendCompact(index, {entry.id.number, 1});
    AppendRow(entry, second_width, third_width, rows);
  }

  PdfStream& stream = PdfStream::Create(file);
  PdfDictionary& dictionary = stream.dictionary();
  CopyTrailerKeys(*file.trailer(), dictionary);
  stream.set_data_end_text(file.line_break());
  VM_TRY(stream.SetData(std::move(rows)));
  dictionary.AddEntry("Index", index);
  PdfArray& widths = dictionary.AddArray("W");
  widths.ClearLeadingSpace();
  AppendCompact(widths, {1, static_cast<int>(second_width), static_cast<int>(third_width)});
  dictionary.SetName("Type", "XRef");
  dictionary.SetInteger("Size", next + 1);
  return file.Adopt<PdfIndirectObject>(ObjectId{number, 0}, stream).Write(out);
}

void WriteStartXRef(int64_t offset, std::string_view line_break, PdfOutput& out) {
  out.Append("startxref", line_break, offset, line_break, "%%EOF", kCrLf);
}

}  // namespace vellumark
