#pragma once

#include <optional>
#include <string_view>

#include "core/date_time.h"

/// Calendar fields to and from text. A pattern is made of runs of one letter: yy, yyyy; M, MM, MMM;
/// d, dd, ddd; H, HH; h, hh with tt; m, mm; s, ss; f to fffffffff; zzz. Anything else, and text in
/// single quotes, stands for itself.
namespace vellumark::DateTimeText {

/// Text and pattern must end together. Fields that the pattern lacks keep their defaults. Two-digit
/// years lie between 1950 and 2049.
std::optional<CalendarFields> Parse(std::string_view text, std::string_view pattern);

/// Reads the text as local time, ignoring any zone in it.
std::optional<DateTime> ParseLocal(std::string_view text, std::string_view pattern);

/// "zzz" is the zone of the fields.
ByteString ComposeWithZone(std::string_view pattern, const CalendarFields& fields);

/// "zzz" is the local offset now in force.
ByteString Compose(std::string_view pattern, CalendarFields fields);

/// Milliseconds since 1970 in UTC as the local wall clock shows them: the same count of
/// milliseconds since 1970, read as local time, names that instant.
int64_t ToLocalTime(int64_t utc_millis);
/// Undoes ToLocalTime, to the whole second.
int64_t ToUniversalTime(int64_t local_millis);

}  // namespace vellumark::DateTimeText
