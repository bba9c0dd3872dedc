/*
 * Makes the single-token objects and converts between a value and the bytes of its token. Each
 * Create has the file adopt an empty object, then sets its token, and WriteText later puts that
 * token out unchanged. The token is the only state, except that a name also keeps its decoded
 * form, which SetRawText renews on each change. Numbers are parsed again from their token whenever
 * they are read.
 */
#include "pdf/objects/scalars.h"

#include <algorithm>

#include "core/number_util.h"
#include "core/string_util.h"
#include "pdf/file.h"
#include "pdf/numbers.h"
#include "pdf/objects/characters.h"
#include "pdf/objects/output.h"

namespace vellumark {

Status PdfScalar::WriteText(PdfOutput& out) {
  out.Append(raw_text());
  return Status::Ok();
}

PdfNull& PdfNull::Create(PdfFile& file) {
  auto& null = file.Adopt<PdfNull>();
  null.SetRawText("null");
  return null;
}

PdfOpaque& PdfOpaque::Create(PdfFile& file, std::string_view text) {
  auto& opaque = file.Adopt<PdfOpaque>();
  opaque.SetRawText(text);
  return opaque;
}

PdfBoolean& PdfBoolean::Create(PdfFile& file, bool value) {
  auto& boolean = file.Adopt<PdfBoolean>();
  boolean.SetValue(value);
  return boolean;
}

PdfComment& PdfComment::Create(PdfFile& file, std::string_view text) {
  auto& comment = file.Adopt<PdfComment>();
  comment.set_trailing_text({});
  comment.SetText(text);
  return comment;
}

std::string_view PdfComment::GetText() const {
  return raw_text().starts_with('%') ? raw_text().substr(1) : std::string_view();
}

void PdfComment::SetText(std::string_view text) {
  // The line break belongs to the token, because a comment runs to the end of its line and would
  // swallow whatever is written next.
  SetRawText(Concat('%', text, file().line_break()));
}

PdfName& PdfName::Create(PdfFile& file, std::string_view name) {
  auto& object = file.Adopt<PdfName>();
  object.SetValue(name);
  return object;
}

void PdfName::SetValue(std::string_view name) {
  ByteString token = "/";
  PdfHelpers::EscapeName(name, token);
  SetRawText(token);
}

void PdfName::SetRawText(std::string_view text) {
  PdfScalar::SetRawText(text);
  // SetValue comes through here too, so the decoded name cannot fall out of step with the token.
  decoded_ = DecodeText(raw_text());
}

CompactString PdfName::DecodeText(std::string_view token) {
  if (!token.starts_with('/')) return {};
  token.remove_prefix(1);
  // The name stops at the first byte that is not regular, whatever follows it in the token.
  token = {token.begin(), std::find_if_not(token.begin(), token.end(),
                                           [](char c) { return PdfHelpers::IsRegular(c); })};
  if (token.find('#') == std::string_view::npos) return CompactString(token);

  ByteString name;
  for (size_t i = 0; i < token.size(); ++i) {
    // Before PDF 1.2 the number sign was an ordinary character, and some writers still think so.
    const int escaped =
        token[i] == '#' && i + 2 < token.size() ? HexPairValue(token[i + 1], token[i + 2]) : -1;
    // Without two hex digits after it, "#" stays as it is: "A#42" gives "AB", but "A#4" stays
    // "A#4".
    name.AppendChar(escaped < 0 ? token[i] : static_cast<char>(escaped));
    if (escaped >= 0) i += 2;
  }
  return CompactString(StringUtil::UpToNul(name));
}

void PdfHelpers::EscapeName(std::string_view name, StringBase& out) {
  // ISO 32000-1 7.3.5: a byte outside '!' to '~' is written as #xx, as are delimiters and '#'.
  for (const char c : StringUtil::UpToNul(name)) {
    const auto byte = static_cast<uint8_t>(c);
    // "#" is escaped too, or DecodeText would take it for an escape: "A#42" is written "A#2342"
    // and reads back as "A#42".
    if (byte >= 0x21 && byte <= 0x7E && IsRegular(c) && c != '#') {
      out.AppendChar(c);
    } else {
      out.AppendChar('#');
      out.AppendHex({&c, 1});
    }
  }
}

PdfNumber& PdfNumber::Create(PdfFile& file, int64_t value) {
  auto& number = file.Adopt<PdfNumber>();
  number.SetInteger(value);
  return number;
}

double PdfNumber::GetValue() const { return PdfHelpers::ParseNumber(raw_text()).value_or(0); }

int64_t PdfNumber::GetInteger64() const {
  const bool has_point = raw_text().find('.') != std::string_view::npos;
  // Whole numbers bypass double, which is exact only up to 2^53.
  return has_point ? PdfHelpers::RoundToInt(GetValue()) : TextToLong(raw_text());
}

bool PdfNumber::IsIntegerToken(std::string_view token) {
  constexpr size_t kIntDigits = 10;
  token = StringUtil::Trim(token);
  std::string_view digits = token;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || digits.size() > kIntDigits) return false;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return IsDigit(c); })) return false;
  // Nine digits always fit an int; ten may not, as 2147483648 shows, so both conversions must
  // agree.
  return digits.size() < kIntDigits || TextToLong(token) == TextToInt(token);
}

Status PdfNumber::SetValue(double value) {
  ByteString text;
  // A failure returns before the token is touched, so the old value stays.
  VM_TRY(PdfHelpers::FormatNumber(value, text));
  SetRawText(text);
  return Status::Ok();
}

void PdfNumber::SetInteger(int64_t value) { SetRawText(Concat(value)); }

}  // namespace vellumark
