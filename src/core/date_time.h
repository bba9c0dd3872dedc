#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// A date and a time of day as a calendar shows them. Values out of range carry over when they are
/// turned into an instant: 31 February is a day in March.
struct CalendarFields {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  /// 0 is Sunday, -1 unknown.
  int weekday = -1;
  /// Minutes east of UTC.
  int zone_minutes = 0;
};

/// Which offset applies to a text that names no zone.
enum class LocalZone { kNow, kAtDate };

/// An instant, in milliseconds since 1970-01-01 00:00:00 UTC. The patterns are those of
/// core/date_time_text.h.
struct DateTime {
  static constexpr int64_t kSecond = 1000;
  static constexpr int64_t kMinute = 60 * kSecond;
  static constexpr int64_t kHour = 60 * kMinute;
  static constexpr int64_t kDay = 24 * kHour;

  /// The present, in whole seconds.
  static DateTime Now();
  /// The fields are read in their own zone.
  static DateTime FromFields(const CalendarFields& fields);
  /// The fields are read as local time, whatever their zone.
  static DateTime FromLocalFields(const CalendarFields& fields);

  /// A pattern that ends in "Z" reads UTC, one that ends in "zzz" the zone of the text, and any
  /// other local time.
  static std::optional<DateTime> Parse(std::string_view text, std::string_view pattern,
                                       LocalZone zone = LocalZone::kAtDate);
  /// The first of `patterns` that fits.
  static std::optional<DateTime> ParseWithFormats(std::string_view text,
                                                  std::span<const std::string_view> patterns,
                                                  LocalZone zone = LocalZone::kAtDate);
  /// The forms in which a host may write a date.
  static std::optional<DateTime> ParseKnownFormats(std::string_view text,
                                                   LocalZone zone = LocalZone::kAtDate);
  /// The text of a UTCTime (years 1950 to 2049) or a GeneralizedTime, down to hours, minutes,
  /// seconds or a fraction, which is cut to milliseconds. No zone means UTC. Else kInvalidTime.
  static Status ParseAsn1Time(std::string_view text, bool is_utc_time, DateTime& out);

  CalendarFields UtcFields() const;
  CalendarFields LocalFields() const;
  /// Minutes east of UTC of the local zone at this instant.
  int GetLocalOffset() const;

  /// Writes UTC when the pattern has no "zzz" and ends in "Z" or is a single letter, else local
  /// time.
  ByteString Format(std::string_view pattern) const;

  // clang-tidy 14 takes the 0 that a defaulted comparison is measured against for a null pointer.
  friend auto operator<=>(DateTime, DateTime) = default;  // NOLINT(modernize-use-nullptr)

  int64_t millis = 0;
};

}  // namespace vellumark
