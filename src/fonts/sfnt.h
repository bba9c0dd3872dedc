#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/file_stream.h"
#include "core/string_list.h"

/// The container of TrueType and OpenType fonts (ISO/IEC 14496-22 section 4).
namespace vellumark::sfnt {

/// Big-endian fields of a table. A field beyond its end reads as 0.
uint16_t UInt16At(std::string_view table, size_t offset);
int16_t Int16At(std::string_view table, size_t offset);
uint32_t UInt32At(std::string_view table, size_t offset);

/// Reads single tables of a font file or collection, so that finding a font by its name does not
/// read every font in a folder whole.
class Reader {
 public:
  explicit Reader(FileStream& input) : input_(input), size_(input.GetSize()) {}

  /// 1 for a plain font file; 0 when the input is no font file.
  size_t CountFonts();
  /// Makes ReadTable refer to that font; false when its directory is damaged.
  bool SelectFont(size_t index);
  /// Empty when the table is absent or does not lie inside the file.
  ByteString ReadTable(std::string_view tag);
  /// Whether ReadTable has met a table of the second kind.
  bool is_truncated() const { return is_truncated_; }

 private:
  ByteString ReadAt(int64_t offset, int64_t length);

  FileStream& input_;
  int64_t size_;
  ByteString directory_;
  bool is_truncated_ = false;
};

/// The records of the "name" table that fonts and their PDF dictionaries use.
enum class NameId { kFamily = 1, kSubfamily = 2, kFull = 4, kPostScript = 6 };

/// A text of the "name" table as UTF-8, in English where there is a choice.
ByteString FindName(std::string_view name_table, NameId id);

/// One table of a font file that is being assembled, under its four-letter tag.
struct Table {
  std::string_view tag;
  ByteString data;
};

/// A TrueType file of the tables that are not empty, with its checksums.
ByteString Assemble(std::vector<Table> tables);

}  // namespace vellumark::sfnt
