/*
 * Converts between the content of ASN.1 times, time texts and DateTime. Decoding to text takes two
 * steps: AsnTimeToFullYear widens a two-digit year, then FormatTimeText parses the result by
 * position and composes it in the wanted pattern. ReadTime leaves the parsing to
 * DateTime::ParseAsn1Time instead, and TimeTextToDer goes the opposite way, choosing the tag by
 * the year.
 */
#include "x509/time_text.h"

#include <algorithm>
#include <optional>

#include "asn1/der/der_buffer.h"
#include "asn1/der/der_fields.h"
#include "core/date_time_text.h"
#include "core/number_util.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

// RFC 5280 section 4.1.2.5.
constexpr int kFirstUtcTimeYear = 1950;
constexpr int kLastUtcTimeYear = 2049;

// The text must hold at least `digits` characters, since remove_prefix is undefined beyond the
// end. Callers see to that: ParseTimeText, for one, asks for 10 before it takes 4 + 2 + 2 + 2.
int TakeNumber(std::string_view& text, size_t digits) {
  const int number = TextToInt(text.substr(0, digits));
  text.remove_prefix(digits);
  return number;
}

int TakeOptionalPair(std::string_view& text) {
  return text.size() >= 2 && IsDigit(text[0]) && IsDigit(text[1]) ? TakeNumber(text, 2) : 0;
}

/// Reads yyyyMMddHH[mm[ss]][.fff][Z|+hhmm|-hhmm] by position, as UTC when it names no zone. This
/// is how certificate texts are shown; ASN.1 values as such are read by DateTime::ParseAsn1Time.
std::optional<DateTime> ParseTimeText(std::string_view text) {
  if (text.size() < std::string_view("yyyyMMddHH").size()) return std::nullopt;
  CalendarFields fields;
  fields.year = TakeNumber(text, 4);
  fields.month = TakeNumber(text, 2);
  fields.day = TakeNumber(text, 2);
  fields.hour = TakeNumber(text, 2);
  fields.minute = TakeOptionalPair(text);
  fields.second = TakeOptionalPair(text);
  if (text.starts_with('.')) {
    text.remove_prefix(1);
    // The scale runs 100, 10, 1, 0, so digits after the third are consumed but count nothing:
    // ".1234" gives 100 + 20 + 3 = 123.
    for (int scale = 100; !text.empty() && IsDigit(text[0]); scale /= 10) {
      fields.millisecond += scale * TakeNumber(text, 1);
    }
  }
  if (text.starts_with('+') || text.starts_with('-')) {
    if (text.size() != std::string_view("+hhmm").size()) return std::nullopt;
    // "-0530" gives 5 * 60 + 30 = 330, negated below to -330.
    const int minutes = TextToInt(text.substr(1, 2)) * 60 + TextToInt(text.substr(3));
    fields.zone_minutes = text[0] == '-' ? -minutes : minutes;
  }
  return DateTime::FromFields(fields);
}

}  // namespace

Status X509Codec::AsnTimeToFullYear(std::string_view content, ByteString& out, uint8_t tag) {
  if (tag == der_tag::kGeneralizedTime) {
    out = content;
    return Status::Ok();
  }
  if (tag != der_tag::kUtcTime) return error::kDerMalformed;
  const int year = 1900 + TakeNumber(content, std::min<size_t>(2, content.size()));
  // TakeNumber has already cut the two digits off `content`. "490101000000Z" gives 1949, which is
  // before 1950, and so becomes "20490101000000Z"; a leading "50" stays 1950.
  out = Concat(year < kFirstUtcTimeYear ? year + 100 : year, content);
  return Status::Ok();
}

bool X509Codec::FormatTimeText(std::string_view pattern, std::string_view text, ByteString& out,
                               bool to_local) {
  const std::optional<DateTime> time = ParseTimeText(text);
  if (!time) return false;
  // A text without a zone keeps its fields as written, even with `to_local`, because nothing says
  // what to convert from.
  const bool has_zone = text.ends_with('Z') || text.find_first_of("+-") != std::string_view::npos;
  out = DateTimeText::Compose(pattern,
                              to_local && has_zone ? time->LocalFields() : time->UtcFields());
  return true;
}

Status X509Codec::AsnTimeToText(std::string_view content, ByteString& out, uint8_t tag,
                                std::string_view pattern) {
  ByteString time;
  VM_TRY(AsnTimeToFullYear(content, time, tag));
  return FormatTimeText(pattern, time, out) ? Status::Ok() : error::kDerMalformed;
}

Status X509Codec::ReadTime(DerFields& fields, DateTime& out) {
  // The tag has to be noted before ReadContent moves past the field.
  const uint8_t tag = fields.NextTag();
  std::string_view content;
  VM_TRY(fields.ReadContent(content));
  if (tag != der_tag::kUtcTime && tag != der_tag::kGeneralizedTime) return error::kDerMalformed;
  const bool read = DateTime::ParseAsn1Time(content, tag == der_tag::kUtcTime, out).ok();
  return read ? Status::Ok() : error::kDerMalformed;
}

Status X509Codec::ReadTimeText(DerFields& fields, ByteString& out) {
  const uint8_t tag = fields.NextTag();
  std::string_view content;
  VM_TRY(fields.ReadContent(content));
  return AsnTimeToText(content, out, tag);
}

Status X509Codec::TimeTextToDer(std::string_view time, DerBuffer& out) {
  if (time.empty()) return error::kOutOfRange;
  // The text must be in UTC and without a zone, since a Z is added regardless. "20491231235959"
  // becomes the UTCTime "491231235959Z"; years before 1950 take GeneralizedTime, like those from
  // 2050.
  const int year = TextToInt(time.substr(0, 4));
  if (year >= kFirstUtcTimeYear && year <= kLastUtcTimeYear) {
    out.AppendPrimitive(Concat(time.substr(2), 'Z'), der_tag::kUtcTime);
  } else {
    out.AppendPrimitive(Concat(time, 'Z'), der_tag::kGeneralizedTime);
  }
  return Status::Ok();
}

ByteString DateTimeText::FormatDaysFromNow(int64_t days, std::string_view pattern) {
  // A negative `days` gives a time in the past.
  return Compose(pattern, DateTime{DateTime::Now().millis + days * DateTime::kDay}.UtcFields());
}

}  // namespace vellumark
