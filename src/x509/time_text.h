#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/date_time.h"
#include "core/inline_string.h"

namespace vellumark {

class DerBuffer;
class DerFields;

/// The pattern of the time texts, always UTC, in which records keep validity and signing times.
inline constexpr std::string_view kTimeTextPattern = "yyyyMMddHHmmss";

namespace X509Codec {

/// The content of a UTCTime or GeneralizedTime with a four-digit year; kDerMalformed for another
/// tag.
Status AsnTimeToFullYear(std::string_view content, ByteString& out, uint8_t tag);

/// Writes a time text, yyyyMMddHH[mm[ss]][.fff][Z|+hhmm|-hhmm], in `pattern`: as UTC, or, with
/// `to_local` and a text that names its zone, as local time. False when the text cannot be read.
bool FormatTimeText(std::string_view pattern, std::string_view text, ByteString& out,
                    bool to_local = false);

/// Both steps, in UTC; kDerMalformed when the time cannot be read.
Status AsnTimeToText(std::string_view content, ByteString& out, uint8_t tag,
                     std::string_view pattern = kTimeTextPattern);

/// These two read the next field, as an instant (by DateTime::ParseAsn1Time) and as a time text.
Status ReadTime(DerFields& fields, DateTime& out);
Status ReadTimeText(DerFields& fields, ByteString& out);
/// Appends a time text as UTCTime up to 2049 and GeneralizedTime after; kOutOfRange when empty.
Status TimeTextToDer(std::string_view time, DerBuffer& out);

}  // namespace X509Codec

namespace DateTimeText {

/// The present, moved by whole days, in UTC.
ByteString FormatDaysFromNow(int64_t days, std::string_view pattern);

}  // namespace DateTimeText
}  // namespace vellumark
