#include "core/string_util.h"
#include "pdf/file.h"
#include "pdf/objects/characters.h"
#include "pdf/objects/scalars.h"

namespace vellumark {
namespace {

// The bytes that have an escape of their own, and the letters that stand for them.
constexpr std::string_view kEscapedBytes = "\b\t\n\f\r()\\";
constexpr std::string_view kEscapeLetters = "btnfr()\\";

char TakeFirst(std::string_view& text) {
  const char c = text.front();
  text.remove_prefix(1);
  return c;
}

/// Whether `c` starts a line break; the LF of a CR LF is then removed from `rest`.
bool TakeLineBreak(char c, std::string_view& rest) {
  if (c == '\r' && rest.starts_with('\n')) rest.remove_prefix(1);
  return PdfHelpers::IsLineBreak(c);
}

/// Decodes what follows a backslash.
void TakeEscape(std::string_view& rest, ByteString& out) {
  const char c = TakeFirst(rest);
  if (TakeLineBreak(c, rest)) return;
  if (PdfHelpers::IsOctalDigit(c)) {
    int value = c - '0';
    for (int i = 0; i < 2 && !rest.empty() && PdfHelpers::IsOctalDigit(rest.front()); ++i) {
      value = value * 8 + (TakeFirst(rest) - '0');
    }
    return out.AppendChar(static_cast<char>(value));
  }
  const size_t index = kEscapeLetters.find(c);
  out.AppendChar(index == std::string_view::npos ? c : kEscapedBytes[index]);
}

ByteString DecodeLiteral(std::string_view rest) {
  ByteString out;
  for (int depth = 0; !rest.empty();) {
    const char c = TakeFirst(rest);
    if (c == ')' && (depth-- == 0 || rest.empty())) return out;
    if (c == '(') ++depth;
    if (c != '\\') {
      out.AppendChar(TakeLineBreak(c, rest) ? '\n' : c);
    } else if (!rest.empty()) {
      TakeEscape(rest, out);
    }
  }
  return {};
}

ByteString DecodeHex(std::string_view rest) {
  size_t digits = 0;
  while (digits < rest.size() && IsHexDigit(rest[digits])) ++digits;
  if (!rest.substr(digits).starts_with('>')) return {};

  ByteString out;
  out.AppendHexDecoded(rest.substr(0, digits - digits % 2));
  if (digits % 2 != 0) out.AppendChar(static_cast<char>(HexPairValue(rest[digits - 1], '0')));
  return out;
}

}  // namespace

PdfString& PdfString::Create(PdfFile& file, std::string_view bytes, StringForm form) {
  auto& string = file.Adopt<PdfString>();
  string.set_form(form);
  string.SetValue(bytes);
  return string;
}

void PdfString::SetValue(std::string_view bytes) { SetRawText(Encode(bytes, form_)); }

void PdfString::SetRawText(std::string_view text) { AdoptRawText(CompactString(text)); }

void PdfString::AdoptRawText(CompactString text) {
  if (text.view().starts_with('<')) form_ = StringForm::kHex;
  raw_text_ = std::move(text);
}

ByteString PdfString::Encode(std::string_view bytes, StringForm form) {
  if (form == StringForm::kHex)
    return Concat('<', StringUtil::HexEncode(bytes, /*lower_case=*/false), '>');

  ByteString out = "(";
  for (const char c : bytes) {
    const unsigned byte = static_cast<uint8_t>(c);
    if (const size_t index = kEscapedBytes.find(c); index != std::string_view::npos) {
      out.AppendChar('\\');
      out.AppendChar(kEscapeLetters[index]);
    } else if (form == StringForm::kOctal && (byte < ' ' || byte > '~')) {
      out.AppendFormat("\\%03o", byte);
    } else {
      out.AppendChar(c);
    }
  }
  out.AppendChar(')');
  return out;
}

ByteString PdfString::Decode(std::string_view token) {
  if (token.starts_with('(')) return DecodeLiteral(token.substr(1));
  if (token.starts_with('<')) return DecodeHex(token.substr(1));
  return {};
}

}  // namespace vellumark
