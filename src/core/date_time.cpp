#include "core/date_time.h"

#include <ctime>

#include "core/date_time_text.h"

namespace vellumark {
namespace {

constexpr int kTmBaseYear = 1900;

constexpr std::string_view kKnownDateFormats[] = {
    "MM/dd/yyyy HH:mm:ss",  "dd-MMM-yyyy HH:mm:ss", "yyyyMMddHHmmssZ",     "yyyyMMddHHmmsszzz",
    "MMM dd yyyy HH:mm:ss", "MMM d yyyy HH:mm:ss",  "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:sszzz",
};

std::tm ToTm(const CalendarFields& fields) {
  return {.tm_sec = fields.second,
          .tm_min = fields.minute,
          .tm_hour = fields.hour,
          .tm_mday = fields.day,
          .tm_mon = fields.month - 1,
          .tm_year = fields.year - kTmBaseYear,
          .tm_isdst = -1};
}

CalendarFields ToFields(DateTime time, std::tm* (*split)(const std::time_t*, std::tm*)) {
  const int64_t rest = time.millis % DateTime::kSecond;
  const std::time_t seconds = time.millis / DateTime::kSecond - (rest < 0);
  std::tm tm{};
  split(&seconds, &tm);
  return {.year = tm.tm_year + kTmBaseYear,
          .month = tm.tm_mon + 1,
          .day = tm.tm_mday,
          .hour = tm.tm_hour,
          .minute = tm.tm_min,
          .second = tm.tm_sec,
          .millisecond = static_cast<int>(rest < 0 ? rest + DateTime::kSecond : rest),
          .weekday = tm.tm_wday,
          .zone_minutes = static_cast<int>(tm.tm_gmtoff / 60)};
}

}  // namespace

DateTime DateTime::Now() { return {std::time(nullptr) * kSecond}; }

DateTime DateTime::FromFields(const CalendarFields& fields) {
  std::tm tm = ToTm(fields);
  return {timegm(&tm) * kSecond + fields.millisecond - fields.zone_minutes * kMinute};
}

DateTime DateTime::FromLocalFields(const CalendarFields& fields) {
  std::tm tm = ToTm(fields);
  return {std::mktime(&tm) * kSecond + fields.millisecond};
}

std::optional<DateTime> DateTime::Parse(std::string_view text, std::string_view pattern,
                                        LocalZone zone) {
  auto fields = DateTimeText::Parse(text, pattern);
  if (!fields) return std::nullopt;
  if (!pattern.ends_with('Z') && !pattern.ends_with("zzz")) {
    if (zone == LocalZone::kAtDate) return FromLocalFields(*fields);
    fields->zone_minutes = Now().GetLocalOffset();
  }
  return FromFields(*fields);
}

std::optional<DateTime> DateTime::ParseWithFormats(std::string_view text,
                                                   std::span<const std::string_view> patterns,
                                                   LocalZone zone) {
  for (const std::string_view pattern : patterns) {
    if (const auto time = Parse(text, pattern, zone)) return time;
  }
  return std::nullopt;
}

std::optional<DateTime> DateTime::ParseKnownFormats(std::string_view text, LocalZone zone) {
  return ParseWithFormats(text, kKnownDateFormats, zone);
}

Status DateTime::ParseAsn1Time(std::string_view text, bool is_utc_time, DateTime& out) {
  const auto take_digits = [&text] {
    const std::string_view digits = text.substr(0, text.find_first_not_of("0123456789"));
    text.remove_prefix(digits.size());
    return digits;
  };
  ByteString full = take_digits();
  if (is_utc_time) full.Insert(0, full.view() >= "50" ? "19" : "20");
  if (full.size() != 10 && full.size() != 12 && full.size() != 14) return error::kInvalidTime;

  std::string_view fraction;
  if (full.size() == 14 && text.starts_with('.')) {
    text.remove_prefix(1);
    fraction = take_digits().substr(0, 3);
    if (fraction.empty()) return error::kInvalidTime;
  }
  full.Append(fraction);
  full.AppendRepeated(17 - full.size(), '0');

  const bool has_offset = text.starts_with('+') || text.starts_with('-');
  full.Append(text.empty() ? "Z" : text);
  const auto time = Parse(full, has_offset ? "yyyyMMddHHmmssfffzzz" : "yyyyMMddHHmmssfffZ");
  if (!time) return error::kInvalidTime;
  out = *time;
  return Status::Ok();
}

CalendarFields DateTime::UtcFields() const { return ToFields(*this, gmtime_r); }

CalendarFields DateTime::LocalFields() const { return ToFields(*this, localtime_r); }

int DateTime::GetLocalOffset() const { return LocalFields().zone_minutes; }

ByteString DateTime::Format(std::string_view pattern) const {
  const bool utc = pattern.find("zzz") == std::string_view::npos &&
                   (pattern.size() < 2 || pattern.ends_with('Z'));
  CalendarFields fields = utc ? UtcFields() : LocalFields();
  fields.weekday = -1;
  return DateTimeText::ComposeWithZone(pattern, fields);
}

}  // namespace vellumark
