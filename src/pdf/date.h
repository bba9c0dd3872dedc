#pragma once

#include <string_view>

#include "core/date_time.h"
#include "pdf/errors.h"

namespace vellumark {

class ConfigurableObject;

/// PDF dates (ISO 32000-1, 7.9.4). The instant 0 and the empty text both mean "no date".
namespace PdfHelpers {

/// "D:20240102030405Z", or local time as in "D:20240102040405+01'00'".
ByteString FormatPdfDate(DateTime date, bool with_offset);

/// Reads every PDF form, as UTC when it names no zone, and those of DateTime::ParseKnownFormats.
/// Any other text gives kUnsupportedDate and leaves `out` alone.
Status ParsePdfDate(std::string_view text, DateTime& out, ConfigurableObject* owner);

/// ParsePdfDate followed by FormatPdfDate.
Status NormalizePdfDate(std::string_view text, bool with_offset, ByteString& out,
                        ConfigurableObject* owner);

/// "20240102030405Z"; a text that is no date stays as it is.
ByteString ToUtcDateText(std::string_view text);

/// Joins runs of blanks, puts "Z" after bare digits and a colon into a closing "+0100".
ByteString NormalizeDateText(std::string_view text);

/// -1, 0 or 1 for two texts in the known formats. One that cannot be read counts as instant 0.
int CompareDates(std::string_view a, std::string_view b);

}  // namespace PdfHelpers
}  // namespace vellumark
