#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/string_util.h"
#include "pdf/file.h"
#include "pdf/objects/output.h"

// A classic table that would start where an offset needs more than its 10 digits gives
// kUnsupportedFieldSize; a stream widens its offset field instead.
namespace vellumark {

inline constexpr int kLastGeneration = 65535;

enum class TableForm {
  /// A subsection for each run of numbers.
  kUpdate,
  /// One subsection from 0 to the highest number.
  kFull,
};

/// A classic section with the file's trailer, whose Size it brings up to date.
Status WriteXRefTable(PdfFile& file, std::vector<XRefEntry> entries, TableForm form,
                      PdfOutput& out);

/// A cross-reference stream with the keys of the file's trailer. It takes the next free `number`.
Status WriteXRefStream(PdfFile& file, std::vector<XRefEntry> entries, PdfOutput& out, int& number);

/// The end of a revision whose newest section lies at `offset`.
void WriteStartXRef(int64_t offset, std::string_view line_break, PdfOutput& out);

}  // namespace vellumark
