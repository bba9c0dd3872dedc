/*
 * Reads fonts table by table and puts a new TrueType file together from tables. On the reading
 * side, SelectFont loads one font's table directory and ReadTable looks tags up in it, so a font
 * must be selected first. ReadAt does the file access for both and answers with an empty string on
 * failure, which the field readers turn into zeros. FindName works on a "name" table already in
 * memory. Assemble is independent of Reader and computes the directory, offsets and checksums
 * itself.
 */
#include "fonts/sfnt.h"

#include <algorithm>
#include <bit>

#include "core/byte_cursor.h"
#include "core/unicode.h"

namespace vellumark::sfnt {
namespace {

// Byte offsets and sizes of the font header, the collection header and the table records.
constexpr size_t kHeaderSize = 12;
constexpr size_t kNumTables = 4;
constexpr size_t kNumFonts = 8;
constexpr size_t kTableDirectoryOffsets = 12;
constexpr size_t kTableRecordSize = 16;
constexpr size_t kRecordOffset = 8;
constexpr size_t kRecordLength = 12;
constexpr uint32_t kTrueTypeVersion = 0x00010000;
// Limits how many fonts a damaged count can make a caller go through.
constexpr size_t kMaxFontsInCollection = 256;

bool IsFontHeader(std::string_view header) {
  return UInt32At(header, 0) == kTrueTypeVersion || header.starts_with("true") ||
         header.starts_with("OTTO");
}

// The sum wraps at 32 bits, as the format wants. The length must be a multiple of four, because
// UInt32At gives 0 for a shorter tail and its bytes would not count.
uint32_t Checksum(std::string_view padded) {
  uint32_t sum = 0;
  for (size_t i = 0; i < padded.size(); i += 4) sum += UInt32At(padded, i);
  return sum;
}

}  // namespace

uint16_t UInt16At(std::string_view table, size_t offset) {
  // Comparing the offset first keeps the subtraction from wrapping below zero, and no sum of
  // offset and length can overflow.
  return offset < table.size() && table.size() - offset >= 2 ? LoadBe<uint16_t>(&table[offset]) : 0;
}

int16_t Int16At(std::string_view table, size_t offset) {
  return static_cast<int16_t>(UInt16At(table, offset));
}

uint32_t UInt32At(std::string_view table, size_t offset) {
  return offset < table.size() && table.size() - offset >= 4 ? LoadBe<uint32_t>(&table[offset]) : 0;
}

ByteString Reader::ReadAt(int64_t offset, int64_t length) {
  // The length is checked before the buffer is allocated, so a huge length in a damaged record
  // costs no memory.
  if (offset + length > size_ || input_.Seek(offset, SeekOrigin::kBegin) != offset) return {};
  ByteString bytes(length, '\0');
  return input_.Read(bytes).ok() ? bytes : ByteString();
}

size_t Reader::CountFonts() {
  const ByteString header = ReadAt(0, kHeaderSize);
  if (!header.StartsWith("ttcf")) return IsFontHeader(header) ? 1 : 0;
  return std::min<size_t>(UInt32At(header, kNumFonts), kMaxFontsInCollection);
}

bool Reader::SelectFont(size_t index) {
  // Cleared first, so that after a failure ReadTable finds nothing instead of tables of the font
  // selected before.
  directory_.Clear();
  if (index >= CountFonts()) return false;
  // A collection lists the start of each font after its 12-byte header, so font 2 has its offset
  // at byte 20. A plain font starts at 0. An offset that cannot be read also gives 0, where the
  // "ttcf" tag then fails the header check.
  const int64_t start =
      ReadAt(0, 4) == "ttcf" ? UInt32At(ReadAt(kTableDirectoryOffsets + 4 * index, 4), 0) : 0;
  const ByteString header = ReadAt(start, kHeaderSize);
  if (!IsFontHeader(header)) return false;
  // Ten tables make 160 bytes of records. The directory is read whole or not at all, so its size
  // is a multiple of the record size.
  directory_ = ReadAt(start + kHeaderSize, UInt16At(header, kNumTables) * kTableRecordSize);
  return !directory_.empty();
}

ByteString Reader::ReadTable(std::string_view tag) {
  for (size_t at = 0; at < directory_.size(); at += kTableRecordSize) {
    const std::string_view record = directory_.view().substr(at);
    if (!record.starts_with(tag)) continue;
    // Table offsets count from the start of the file, in a collection too.
    ByteString table = ReadAt(UInt32At(record, kRecordOffset), UInt32At(record, kRecordLength));
    // ReadAt gives all the bytes or none, so a difference means that the record points outside the
    // file or the read failed. A record of length 0 does not count as truncated.
    if (table.size() != UInt32At(record, kRecordLength)) is_truncated_ = true;
    return table;
  }
  return {};
}

ByteString FindName(std::string_view name_table, NameId id) {
  constexpr size_t kCount = 2;
  constexpr size_t kStorageOffset = 4;
  constexpr size_t kFirstRecord = 6;
  constexpr size_t kRecordSize = 12;
  constexpr size_t kLanguageId = 4;
  constexpr size_t kNameId = 6;
  constexpr size_t kLength = 8;
  constexpr size_t kStringOffset = 10;
  constexpr uint16_t kMacintosh = 1;
  constexpr uint16_t kEnglishUs = 0x0409;

  ByteString found;
  for (size_t i = 0; i < UInt16At(name_table, kCount); ++i) {
    const size_t record = kFirstRecord + i * kRecordSize;
    if (UInt16At(name_table, record + kNameId) != static_cast<uint16_t>(id)) continue;
    const size_t start =
        UInt16At(name_table, kStorageOffset) + UInt16At(name_table, record + kStringOffset);
    // A start beyond the table would make substr throw; a length that runs past the end is merely
    // cut.
    if (start > name_table.size()) continue;

    const std::string_view stored =
        name_table.substr(start, UInt16At(name_table, record + kLength));
    ByteString name;
    if (UInt16At(name_table, record) == kMacintosh) {
      // Macintosh names are taken byte for byte, while those of other platforms are read as
      // big-endian UTF-16.
      name = stored;
    } else if (!Utf16ToUtf8(stored, std::endian::big, name).ok()) {
      continue;
    }
    if (UInt16At(name_table, record + kLanguageId) == kEnglishUs) return name;
    // Remembers the first usable name in another language, in case no US English one follows.
    if (found.empty()) found = std::move(name);
  }
  return found;
}

ByteString Assemble(std::vector<Table> tables) {
  constexpr size_t kChecksumAdjustment = 8;
  constexpr uint32_t kWholeFileChecksum = 0xB1B0AFBA;
  std::erase_if(tables, [](const Table& table) { return table.data.empty(); });
  // Readers may search the directory by halving, which needs the tags in ascending order.
  std::sort(tables.begin(), tables.end(),
            [](const Table& a, const Table& b) { return a.tag < b.tag; });

  ByteCursor file;
  // The largest power of two within the table count, for the header's search fields. Nine tables
  // give 8, so the fields are 128, 3 and 16.
  const size_t power = std::bit_floor(tables.size());
  file.WriteUInt32(kTrueTypeVersion);
  file.WriteUInt16(tables.size());
  file.WriteUInt16(power * kTableRecordSize);
  file.WriteUInt16(std::countr_zero(power));
  file.WriteUInt16((tables.size() - power) * kTableRecordSize);

  size_t offset = kHeaderSize + tables.size() * kTableRecordSize;
  size_t adjustment_offset = 0;
  for (Table& table : tables) {
    // The record keeps the unpadded length, while offsets advance by the padded one: 54 bytes of
    // data take up 56.
    const size_t length = table.data.size();
    table.data.Resize((length + 3) / 4 * 4);
    if (table.tag == "head") {
      // The adjustment field must be zero while both the table's checksum and the file's are
      // taken.
      StoreBe<uint32_t>(&table.data[kChecksumAdjustment], 0);
      adjustment_offset = offset + kChecksumAdjustment;
    }
    file.WriteBytes(table.tag);
    file.WriteUInt32(Checksum(table.data));
    file.WriteUInt32(offset);
    file.WriteUInt32(length);
    offset += table.data.size();
  }
  for (const Table& table : tables) file.WriteBytes(table.data);
  // Comes last, since the sum covers the whole file, directory included.
  file.WriteUInt32At(adjustment_offset, kWholeFileChecksum - Checksum(file.data()));
  return file.data();
}

}  // namespace vellumark::sfnt
