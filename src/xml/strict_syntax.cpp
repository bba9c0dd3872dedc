/*
 * Consumes markup from the front: each Take helper shortens the caller's view by what it accepted,
 * so the next step starts where the last one stopped. A start tag is read as names and quoted
 * values, and those values share Decode with element text. The character check and the line-end
 * conversion work on their own and keep no state.
 */
#include "xml/strict_syntax.h"

#include <algorithm>

#include "xml/errors.h"
#include "xml/syntax.h"

namespace vellumark {
namespace {

constexpr size_t kNowhere = std::string_view::npos;

// The 0 that XmlReferenceValue gives for an unknown entity name fails here, so TakeReference needs
// no separate test for it.
bool IsXmlChar(char32_t c) {
  if (c < ' ') return !IsForbiddenInXml(static_cast<char>(c));
  return IsScalarValue(c) && c != 0xFFFE && c != 0xFFFF;
}

std::string_view TakeWhile(std::string_view& text, bool (*belongs)(char)) {
  const auto length = std::find_if_not(text.begin(), text.end(), belongs) - text.begin();
  const std::string_view run = text.substr(0, static_cast<size_t>(length));
  text.remove_prefix(run.size());
  return run;
}

bool Take(std::string_view& text, char c) {
  if (!text.starts_with(c)) return false;
  text.remove_prefix(1);
  return true;
}

Status TakeName(std::string_view& text, std::string_view& name) {
  name = TakeWhile(text, IsXmlNameChar);
  // Without a colon both searches give npos and match. "a:b:c" passes IsXmlQualifiedName, and only
  // the differing positions 1 and 3 refuse it.
  const bool valid = IsXmlQualifiedName(name) && name.find(':') == name.rfind(':');
  return valid ? Status::Ok() : error::kXmlInvalidMarkup;
}

/// `text` stands after the "&".
Status TakeReference(std::string_view& text, ByteString& out) {
  // Set before the "#" is taken, because XmlReferenceValue needs it: for "&#x41;" it gets "#x41"
  // and returns "A".
  const char* start = text.data();
  if (Take(text, '#')) {
    const bool hex = Take(text, 'x');
    TakeWhile(text, hex ? IsHexDigit : IsDigit);
  } else {
    TakeWhile(text, IsLetter);
  }
  const char32_t value = XmlReferenceValue({start, text.data()});
  if (!Take(text, ';') || !IsXmlChar(value)) return error::kXmlInvalidMarkup;
  AppendUtf8(out, value);
  return Status::Ok();
}

Status Decode(std::string_view text, bool in_attribute, ByteString& out) {
  for (;;) {
    out.Append(
        TakeWhile(text, [](char c) { return c != '&' && c != '<' && (c == ' ' || !IsBlank(c)); }));
    if (text.empty()) return Status::Ok();
    const char c = text.front();
    text.remove_prefix(1);
    if (c == '<') return error::kXmlInvalidMarkup;
    if (c == '&') {
      VM_TRY(TakeReference(text, out));
      continue;
    }
    // CR LF counts as one line end, so "a\r\nb" becomes "a b" in an attribute and "a\nb" in text.
    // Characters from references never come this way and stay as they are.
    if (c == '\r') Take(text, '\n');
    out.AppendChar(in_attribute ? ' ' : c == '\r' ? '\n' : c);
  }
}

Status TakeAttribute(std::string_view& text, XmlAttribute& attribute) {
  VM_TRY(TakeName(text, attribute.name));
  TakeWhile(text, IsBlank);
  if (!Take(text, '=')) return error::kXmlInvalidMarkup;
  TakeWhile(text, IsBlank);
  const bool quoted = text.starts_with('"') || text.starts_with('\'');
  const size_t close = quoted ? text.find(text[0], 1) : kNowhere;
  if (close == kNowhere) return error::kXmlInvalidMarkup;
  VM_TRY(Decode(text.substr(1, close - 1), /*in_attribute=*/true, attribute.value));
  text.remove_prefix(close + 1);
  return Status::Ok();
}

}  // namespace

Status CheckXmlCharacters(std::string_view source) {
  for (;;) {
    TakeWhile(source,
              [](char c) { return static_cast<uint8_t>(c) < 0x80 && !IsForbiddenInXml(c); });
    if (source.empty()) return Status::Ok();
    // A broken sequence becomes 0, which IsXmlChar refuses like any forbidden control byte.
    if (!IsXmlChar(TakeUtf8(source).value_or(0))) return error::kInvalidEncoding;
  }
}

Status ReadXmlStartTag(std::string_view markup, XmlStartTag& tag) {
  tag.attributes.clear();
  if (!Take(markup, '<')) return error::kXmlInvalidMarkup;
  VM_TRY(TakeName(markup, tag.name));
  for (;;) {
    const bool separated = !TakeWhile(markup, IsBlank).empty();
    // Compared with the whole remainder, so anything after the closing ">" is an error.
    if (markup == ">" || markup == "/>") return Status::Ok();
    if (!separated) return error::kXmlInvalidMarkup;
    VM_TRY(TakeAttribute(markup, tag.attributes.emplace_back()));
  }
}

Status DecodeXmlText(std::string_view text, ByteString& out) {
  if (text.find("]]>") != kNowhere) return error::kXmlInvalidMarkup;
  return Decode(text, /*in_attribute=*/false, out);
}

ByteString NormalizeXmlLineEnds(std::string_view text) {
  ByteString out = text;
  // CR LF goes first, or the second replacement would turn it into two line ends.
  out.ReplaceAll("\r\n", "\n");
  out.ReplaceAll("\r", "\n");
  return out;
}

}  // namespace vellumark
