/*
 * Checks the date code against the system's date(1) command, with the time zone switched around
 * each comparison. One test formats instants and parses the text back, two more move between UTC
 * and the local wall clock, and the last runs a table of patterns with the UTC result or the
 * refusal expected. A ScopedTimeZone has to be in place before a command runs or a local text is
 * read, or the two sides would be compared under different offsets.
 */
#include "core/date_time.h"

#include <string>

#include "core/date_time_text.h"

#include "core/file_system.h"
#include "support/expect.h"

namespace vellumark {
namespace {

TEST(DateTime, AgreesWithDateAroundADaylightSavingChange) {
  constexpr int64_t kChange = 1'710'054'000;  // 2024-03-10 07:00 UTC, when New York moves forward.
  const test::TempDir shell;
  for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
    const test::ScopedTimeZone scope(zone);
    // The last value, -86401, is 1969-12-30 23:59:59 UTC: dividing it by 86400 with rounding
    // toward zero would give the wrong day.
    for (const int64_t seconds : {kChange - 1, kChange, kChange - 4 * 3600, int64_t{-86'401}}) {
      const DateTime time{seconds * DateTime::kSecond};
      const std::string text =
          shell.Run("printf %s $(date -Iseconds -d @" + std::to_string(seconds) + ")");
      SCOPED_TRACE(text);
      EXPECT_EQ(time.Format("yyyy-MM-ddTHH:mm:sszzz"), text);
      EXPECT_EQ(DateTime::ParseKnownFormats(text), time);
      // The first 19 characters end before the offset, so 2024-03-10T01:59:59-05:00 is read as
      // bare local time and the zone in force has to supply the -05:00.
      EXPECT_EQ(DateTime::Parse(text.substr(0, 19), "yyyy-MM-ddTHH:mm:ss"), time);
    }
    // DOS times count in steps of two seconds, so an even number of seconds is needed for an exact
    // return.
    EXPECT_EQ(MillisFromDosDateTime(DosDateTimeFromMillis({kChange * 1000})).millis,
              kChange * 1000);
  }
}

// The local wall clock as a count since 1970, as date(1) reads the local fields back as UTC.
TEST(DateTime, TurnsUniversalTimeIntoTheLocalClockAndBack) {
  constexpr int64_t kChange = 1'710'054'000;  // 2024-03-10 07:00 UTC, when New York moves forward.
  const test::TempDir shell;
  for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
    const test::ScopedTimeZone scope(zone);
    for (const int64_t seconds : {kChange - 1, kChange, kChange + 3600, int64_t{1'721'044'800}}) {
      const std::string clock = shell.Run("printf %s \"$(date -d @" + std::to_string(seconds) +
                                          " '+%Y-%m-%d %H:%M:%S')\"");
      const int64_t local = std::stoll(shell.Run("date -u -d '" + clock + "' +%s"));
      SCOPED_TRACE(std::string(zone) + " " + clock);
      EXPECT_EQ(DateTimeText::ToLocalTime(seconds * DateTime::kSecond + 250),
                local * DateTime::kSecond + 250);
      // The way back drops the 250 milliseconds that the way out keeps, so whole seconds are
      // expected.
      EXPECT_EQ(DateTimeText::ToUniversalTime(local * DateTime::kSecond + 250),
                seconds * DateTime::kSecond);
    }
  }
}

// date(1) reads a wall-clock text as local time, which ParseLocal must agree with on both sides of
// a change of offset; a zone written in the text is not used.
TEST(DateTimeText, ReadsTextAsTheLocalClock) {
  const test::TempDir shell;
  const test::ScopedTimeZone scope("America/New_York");
  for (const char* clock : {"2024-01-06 12:30:05", "2024-07-15 23:59:59", "2024-03-10 03:30:00"}) {
    SCOPED_TRACE(clock);
    const int64_t seconds = std::stoll(shell.Run(std::string("date -d '") + clock + "' +%s"));
    for (const std::string zone : {"", " +0500", " UTC"}) {
      const auto time = DateTimeText::ParseLocal(
          clock + (".25" + zone),
          zone.empty() ? "yyyy-MM-dd HH:mm:ss.ff" : "yyyy-MM-dd HH:mm:ss.ff zzz");
      ASSERT_TRUE(time.has_value()) << zone;
      EXPECT_EQ(time->millis, seconds * DateTime::kSecond + 250) << zone;
    }
  }
  EXPECT_FALSE(DateTimeText::ParseLocal("2024-13-01", "yyyy-MM-dd").has_value());
  EXPECT_FALSE(DateTimeText::ParseLocal("2024-01-01 extra", "yyyy-MM-dd").has_value());
}

TEST(DateTime, ReadsPatterns) {
  const test::ScopedTimeZone scope("UTC");
  // A null utc marks text that has to be refused. The other rows fix the choices a parser could
  // make differently: yy turns from 2049 to 1950 between 49 and 50, a day past the month's end
  // rolls over (31 February 2024 is 2 March), and digits after the third of a fraction are cut,
  // not rounded.
  const struct {
    const char* pattern;
    const char* text;
    const char* utc;
  } kCases[] = {
      {"yyMMddZ", "491231Z", "2049-12-31 00:00:00.000Z"},
      {"yyMMddZ", "500101Z", "1950-01-01 00:00:00.000Z"},
      {"dd-MMM-yyyy", "31-Feb-2024", "2024-03-02 00:00:00.000Z"},
      {"ddd M/d/yy 'at' h:m tt", "Sat 1/6/24 at 12:0 AM", "2024-01-06 00:00:00.000Z"},
      {"yyMMdd hh tt", "240106 12 PM", "2024-01-06 12:00:00.000Z"},
      {"yyMMdd s.f", "240106 0.5", "2024-01-06 00:00:00.500Z"},
      {"yyMMdd ffffff", "240106 123456", "2024-01-06 00:00:00.123Z"},
      {"yyMMdd zzz", "240106 -0130", "2024-01-06 01:30:00.000Z"},
      {"yyMMdd zzz", "240106 UTC", "2024-01-06 00:00:00.000Z"},
      {"yyMMdd zzz", "240106 NZDT", "2024-01-05 11:00:00.000Z"},
      {"yyMMdd zzz", "240106 +1:00", nullptr},
      {"yyMMdd", "241306", nullptr},
      {"yyMMdd", "2401066", nullptr},
      {"MMM", "JAN", nullptr},
      {"H", "07", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto time = DateTime::Parse(c.text, c.pattern);
    ASSERT_EQ(time.has_value(), c.utc != nullptr);
    if (time) {
      EXPECT_EQ(time->Format("yyyy-MM-dd HH:mm:ss.fffZ"), c.utc);
    }
  }
}

}  // namespace
}  // namespace vellumark
