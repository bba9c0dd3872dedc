#include "pdf/date.h"

#include <algorithm>

#include "core/owned_object.h"
#include "core/string_util.h"

namespace vellumark::PdfHelpers {
namespace {

constexpr std::string_view kUtcPattern = "yyyyMMddHHmmssZ";

bool IsDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), IsDigit); }

/// Writes out a PDF date that stops early, such as "2024" or "202401020304+01", in full. The
/// apostrophes are gone already. Any other text stays as it is.
ByteString CompletePdfDate(std::string_view text) {
  constexpr std::string_view kEarliest = "00000101000000";
  const std::string_view digits = text.substr(0, text.find_first_of("Z+-"));
  const std::string_view zone = text.substr(digits.size());
  if (!IsDigits(digits) || digits.size() < 4 || digits.size() > kEarliest.size() ||
      digits.size() % 2 != 0) {
    return text;
  }
  const ByteString full = Concat(digits, kEarliest.substr(digits.size()));
  if (zone.empty() || zone == "Z" || zone == "Z00" || zone == "Z0000") return Concat(full, 'Z');
  // "2024-01" is more likely a month than a year in a zone.
  if (digits.size() == 4) return text;
  return Concat(full, zone, zone.size() == 3 ? "00" : "");
}

}  // namespace

ByteString FormatPdfDate(DateTime date, bool with_offset) {
  if (date.millis == 0) return {};
  if (!with_offset) return Concat("D:", date.Format(kUtcPattern));
  ByteString local = date.Format("yyyyMMddHHmmsszzz");
  local.ReplaceAll(":", "'");
  return Concat("D:", local, '\'');
}

Status ParsePdfDate(std::string_view text, DateTime& out, ConfigurableObject* owner) {
  text = StringUtil::UpToNul(text);
  if (text.empty()) {
    out = {};
    return Status::Ok();
  }
  ByteString bare = text.starts_with("D:") ? text.substr(2) : text;
  bare.ReplaceAll("'", "");
  bare.Trim();
  const auto date =
      DateTime::ParseKnownFormats(NormalizeDateText(CompletePdfDate(bare)), LocalZone::kNow);
  if (!date) {
    return ReportError(owner, error::kUnsupportedDate, Concat("Unsupported Date string: ", text));
  }
  out = *date;
  return Status::Ok();
}

Status NormalizePdfDate(std::string_view text, bool with_offset, ByteString& out,
                        ConfigurableObject* owner) {
  DateTime date;
  VM_TRY(ParsePdfDate(text, date, owner));
  out = FormatPdfDate(date, with_offset);
  return Status::Ok();
}

ByteString ToUtcDateText(std::string_view text) {
  DateTime date;
  if (text.empty() || !ParsePdfDate(text, date, nullptr).ok()) return text;
  return date.Format(kUtcPattern);
}

ByteString NormalizeDateText(std::string_view text) {
  ByteString out;
  for (const char c : text) {
    if (c != ' ' || !out.EndsWith(" ")) out.AppendChar(c);
  }
  const size_t size = out.size();
  if (IsDigits(out)) {
    out.AppendChar('Z');
  } else if (size >= 7 && (out[size - 5] == '+' || out[size - 5] == '-') && out[size - 2] != ':') {
    out.Insert(size - 2, ":");
  }
  return out;
}

int CompareDates(std::string_view a, std::string_view b) {
  const DateTime first = DateTime::ParseKnownFormats(a).value_or(DateTime());
  const DateTime second = DateTime::ParseKnownFormats(b).value_or(DateTime());
  return (first > second) - (first < second);
}

}  // namespace vellumark::PdfHelpers
