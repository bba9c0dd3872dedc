#include "core/date_time_text.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "core/number_util.h"
#include "core/string_util.h"

namespace vellumark::DateTimeText {
namespace {

constexpr std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

struct Zone {
  std::string_view name;
  int minutes;
};

constexpr Zone kZoneAbbreviations[] = {
    {"ACDT", 630},  {"ACST", 570}, {"ADT", -180}, {"AEDT", 660},  {"AEST", 600},  {"AHDT", -540},
    {"AHST", -600}, {"AST", -240}, {"AT", -120},  {"AWDT", 540},  {"AWST", 480},  {"BAT", 180},
    {"BDST", 120},  {"BET", -660}, {"BST", -180}, {"BT", 180},    {"BZT2", -180}, {"CADT", 630},
    {"CAST", 570},  {"CAT", -600}, {"CCT", 480},  {"CDT", -300},  {"CED", 120},   {"CET", 60},
    {"CEST", 120},  {"CST", -360}, {"EAST", 600}, {"EDT", -240},  {"EED", 180},   {"EET", 120},
    {"EEST", 180},  {"EST", -300}, {"FST", 120},  {"FWT", 60},    {"GMT", 0},     {"GST", 600},
    {"HDT", -540},  {"HST", -600}, {"IDLE", 720}, {"IDLW", -720}, {"IST", 330},   {"IT", 210},
    {"JST", 540},   {"JT", 420},   {"MDT", -360}, {"MED", 120},   {"MET", 60},    {"MEST", 120},
    {"MEWT", 60},   {"MST", -420}, {"MT", 480},   {"NDT", -150},  {"NFT", -210},  {"NT", -660},
    {"NST", 390},   {"NZ", 660},   {"NZST", 720}, {"NZDT", 780},  {"NZT", 720},   {"PDT", -420},
    {"PST", -480},  {"ROK", 540},  {"SAD", 600},  {"SAST", 540},  {"SAT", 540},   {"SDT", 600},
    {"SST", 120},   {"SWT", 60},   {"USZ3", 240}, {"USZ4", 300},  {"USZ5", 360},  {"USZ6", 420},
    {"UT", 0},      {"UTC", 0},    {"UZ10", 660}, {"WAT", -60},   {"WET", 0},     {"WST", 480},
    {"YDT", -480},  {"YST", -540}, {"ZP4", 240},  {"ZP5", 300},   {"ZP6", 360},   {"Z", 0},
};

/// The runs that stand for a number: one letter without padding, two letters for two digits.
struct NumberToken {
  char letter;
  int CalendarFields::*field;
  int min;
  int max;
};

constexpr NumberToken kNumberTokens[] = {
    {'M', &CalendarFields::month, 1, 12},  {'d', &CalendarFields::day, 1, 31},
    {'h', &CalendarFields::hour, 0, 12},   {'H', &CalendarFields::hour, 0, 23},
    {'m', &CalendarFields::minute, 0, 59}, {'s', &CalendarFields::second, 0, 59},
};

const NumberToken* FindNumberToken(std::string_view token) {
  for (const NumberToken& row : kNumberTokens) {
    if (token.size() <= 2 && token.front() == row.letter) return &row;
  }
  return nullptr;
}

/// Removes the next run of one byte, or the next quoted literal, from the pattern.
std::string_view TakeToken(std::string_view& pattern) {
  size_t length = 1;
  if (pattern.front() == '\'') {
    while (length < pattern.size() && pattern[length] != '\'') {
      length += pattern[length] == '\\' ? 2 : 1;
    }
    ++length;
  } else {
    length = pattern.find_first_not_of(pattern.front());
  }
  const std::string_view token = pattern.substr(0, length);
  pattern.remove_prefix(token.size());
  return token;
}

std::string_view Unquoted(std::string_view token) {
  return token.size() >= 3 && token.front() == '\'' ? token.substr(1, token.size() - 2) : token;
}

/// Reads a text token by token into calendar fields.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return text_.empty(); }
  const CalendarFields& fields() const { return fields_; }

  bool Read(std::string_view token) {
    if (const NumberToken* number = FindNumberToken(token))
      return ReadNumber(*number, token.size());
    if (token == "y" || token == "yy") return ReadShortYear();
    if (token == "yyy" || token == "yyyy") return ReadDigits(4, fields_.year);
    if (token == "MMM") return ReadName(kMonthNames, 1, fields_.month);
    if (token == "ddd") return ReadName(kDayNames, 0, fields_.weekday);
    if (token == "t" || token == "tt") return ReadHalfOfDay();
    if (token == "zzz") return ReadZone();
    if (token.front() == 'f' && token.size() <= 9) return ReadFraction(token.size());
    return Skip(token) || Skip(Unquoted(token));
  }

 private:
  bool Skip(std::string_view literal) {
    if (!text_.starts_with(literal)) return false;
    text_.remove_prefix(literal.size());
    return true;
  }

  size_t DigitsAhead() const {
    return std::min(text_.find_first_not_of("0123456789"), text_.size());
  }

  bool ReadDigits(size_t count, int& value) {
    if (DigitsAhead() < count) return false;
    value = TextToInt(text_.substr(0, count));
    text_.remove_prefix(count);
    return true;
  }

  bool ReadNumber(const NumberToken& token, size_t width) {
    if (width == 1) {
      width = DigitsAhead();
      if (width > 2 || (width == 2 && text_.front() == '0')) return false;
    }
    int& value = fields_.*token.field;
    return ReadDigits(width, value) && value >= token.min && value <= token.max;
  }

  bool ReadShortYear() {
    if (!ReadDigits(2, fields_.year)) return false;
    fields_.year += fields_.year < 50 ? 2000 : 1900;
    return true;
  }

  bool ReadName(std::span<const std::string_view> names, int first, int& value) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (Skip(names[i])) {
        value = first + static_cast<int>(i);
        return true;
      }
    }
    return false;
  }

  bool ReadHalfOfDay() {
    const bool afternoon = Skip("PM");
    if (!afternoon && !Skip("AM")) return false;
    if (fields_.hour <= 12) fields_.hour = fields_.hour % 12 + (afternoon ? 12 : 0);
    return true;
  }

  bool ReadFraction(size_t letters) {
    size_t digits = letters <= 4 ? letters : letters <= 6 ? 6 : 9;
    if (!ReadDigits(digits, fields_.millisecond)) return false;
    for (; digits < 3; ++digits) fields_.millisecond *= 10;
    for (; digits > 3; --digits) fields_.millisecond /= 10;
    return true;
  }

  bool ReadZone() {
    const bool west = Skip("-");
    if (!west && !Skip("+")) return ReadZoneName();
    int hours = 0;
    int minutes = 0;
    if (!ReadDigits(2, hours) || hours > 23) return false;
    Skip(":");
    if (!ReadDigits(2, minutes) || minutes > 59) return false;
    fields_.zone_minutes = (hours * 60 + minutes) * (west ? -1 : 1);
    return true;
  }

  // The longest name wins, or UTC would be read as UT.
  bool ReadZoneName() {
    Zone best{};
    for (const Zone& zone : kZoneAbbreviations) {
      if (text_.starts_with(zone.name) && zone.name.size() > best.name.size()) best = zone;
    }
    fields_.zone_minutes = best.minutes;
    return !best.name.empty() && Skip(best.name);
  }

  std::string_view text_;
  CalendarFields fields_;
};

void AppendToken(ByteString& out, std::string_view token, const CalendarFields& fields) {
  if (const NumberToken* number = FindNumberToken(token)) {
    const int value = fields.*number->field;
    out.AppendFormat("%0*d", static_cast<int>(token.size()),
                     number->letter == 'h' && value > 12 ? value - 12 : value);
  } else if (token == "y" || token == "yy") {
    out.AppendFormat("%02d", fields.year % 100);
  } else if (token == "yyy" || token == "yyyy") {
    out.AppendFormat("%04d", fields.year);
  } else if (token == "MMM" && fields.month >= 1 && fields.month <= std::ssize(kMonthNames)) {
    out.Append(kMonthNames[fields.month - 1]);
  } else if (token == "ddd" && fields.weekday >= 0 && fields.weekday < std::ssize(kDayNames)) {
    out.Append(kDayNames[fields.weekday]);
  } else if (token == "t" || token == "tt" || token == "a") {
    out.Append(fields.hour < 12 ? "AM" : "PM");
  } else if (token == "zzz") {
    const int minutes = std::abs(fields.zone_minutes);
    out.AppendFormat("%c%02d:%02d", fields.zone_minutes < 0 ? '-' : '+', minutes / 60,
                     minutes % 60);
  } else if (token.front() == 'f' && (token.size() <= 4 || token.size() == 6)) {
    out.AppendFormat("%03d", fields.millisecond);
    out.AppendRepeated(std::max<size_t>(token.size(), 3) - 3, '0');
  } else {
    out.Append(Unquoted(token));
  }
}

}  // namespace

std::optional<CalendarFields> Parse(std::string_view text, std::string_view pattern) {
  FieldReader reader(text);
  while (!pattern.empty()) {
    if (!reader.Read(TakeToken(pattern))) return std::nullopt;
  }
  return reader.AtEnd() ? std::optional(reader.fields()) : std::nullopt;
}

std::optional<DateTime> ParseLocal(std::string_view text, std::string_view pattern) {
  const auto fields = Parse(text, pattern);
  return fields ? std::optional(DateTime::FromLocalFields(*fields)) : std::nullopt;
}

ByteString ComposeWithZone(std::string_view pattern, const CalendarFields& fields) {
  ByteString out;
  while (!pattern.empty()) AppendToken(out, TakeToken(pattern), fields);
  return out;
}

ByteString Compose(std::string_view pattern, CalendarFields fields) {
  fields.zone_minutes = DateTime::Now().GetLocalOffset();
  return ComposeWithZone(pattern, fields);
}

int64_t ToLocalTime(int64_t utc_millis) {
  const CalendarFields local = DateTime{utc_millis}.LocalFields();
  return utc_millis + int64_t{local.zone_minutes} * DateTime::kMinute;
}

int64_t ToUniversalTime(int64_t local_millis) {
  // The wall clock's fields, read back in the local zone: the offset is the one in force then.
  const std::time_t seconds = local_millis / DateTime::kSecond;
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  fields.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&fields)) * DateTime::kSecond;
}

}  // namespace vellumark::DateTimeText
