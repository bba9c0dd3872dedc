/*
 * Turns a DER Name into one line of text and back. NameDerToText walks the RDNs and their
 * attributes through nested DerFields and appends to a single string. DnTextToDer eats its text
 * from the front, first a name up to the "=", then a value through TakeValue, and gives each pair
 * an RDN of its own. The blank between attributes of one RDN is therefore not read back as a
 * separator: "CN=a O=b" becomes one CN with the value "a O=b".
 */
#include "x509/distinguished_name.h"

#include <algorithm>

#include "asn1/der/der_buffer.h"
#include "asn1/der/der_fields.h"
#include "asn1/der/der_values.h"
#include "asn1/pkix/name.h"
#include "core/string_util.h"
#include "core/unicode.h"

namespace vellumark::X509Codec {
namespace {

using Attribute = CAsnAttributeTypeAndValue;

Status AppendAttributeText(DerFields& attribute, ByteString& text) {
  ByteString oid;
  VM_TRY(attribute.ReadOid(oid));
  // The tag has to be looked at before ReadContent moves past the value.
  const bool is_bmp = attribute.NextTag() == der_tag::kBmpString;
  std::string_view content;
  VM_TRY(attribute.ReadContent(content));
  ByteString value;
  if (is_bmp) {
    VM_TRY(BmpStringToText(content, value));
  } else {
    value = content;
  }
  text.Append(Concat(OidToShortName(oid), '=', Attribute::QuoteValue(EscapeZeroBytes(value))));
  return Status::Ok();
}

/// Removes a value, and the comma after it, from the front of `text`.
ByteString TakeValue(std::string_view& text) {
  size_t end = 0;
  for (bool quoted = false; end < text.size() && (quoted || text[end] != ','); ++end) {
    // Inside quotes, \" does not close them. The look back at end - 1 happens only when a quote is
    // open, so end is at least 1 there.
    if (text[end] == '"' && !(quoted && text[end - 1] == '\\')) quoted = !quoted;
  }
  const std::string_view value = text.substr(0, end);
  // The last value has no comma after it, and end + 1 would then pass the end of the text.
  text.remove_prefix(std::min(end + 1, text.size()));

  // Quotes that protect nothing are part of the value.
  if (value.size() < 3 || value.front() != '"' || value.back() != '"') return value;
  ByteString inner = value.substr(1, value.size() - 2);
  if (Attribute::QuoteValue(inner) == inner) return value;
  inner.ReplaceAll("\\\"", "\"");
  return inner;
}

bool IsPrintable(char c) {
  return IsLetter(c) || IsDigit(c) ||
         std::string_view(" '()+,-./:=?").find(c) != std::string_view::npos;
}

void AppendValue(std::string_view oid, std::string_view value, DerBuffer& out) {
  // The first type that fits wins. A lone byte E9 is not valid UTF-8, so it is taken as Latin-1
  // and written as the BMPString 00 E9.
  if (Attribute::ChooseStringTag(oid, value) == der_tag::kIa5String && !Has8Bit(value)) {
    out.AppendPrimitive(value, der_tag::kIa5String);
  } else if (std::all_of(value.begin(), value.end(), IsPrintable)) {
    out.AppendPrimitive(value, der_tag::kPrintableString);
  } else if (IsValidUtf8(value)) {
    out.AppendPrimitive(value, der_tag::kUtf8String);
  } else {
    out.AppendPrimitive(Latin1ToBmp(value), der_tag::kBmpString);
  }
}

}  // namespace

// For an OID without a short name the result views the argument and lives no longer than it.
std::string_view OidToShortName(std::string_view oid) {
  const std::string_view name = ShortNameForOid(oid);
  return name.empty() ? oid : name;
}

ByteString ShortNameToOid(std::string_view name) {
  return StringUtil::ToUpper(Attribute::TypeToOid(StringUtil::Trim(name, " ")));
}

ByteString EscapeZeroBytes(std::string_view value) {
  ByteString text = value;
  // The length is given because "\0" taken as a C string would be empty.
  text.ReplaceAll(std::string_view("\0", 1), "\\00");
  return text;
}

ByteString Latin1ToBmp(std::string_view text) {
  ByteString bmp;
  for (const uint8_t c : AsBytes(text)) AppendUtf16(bmp, c, std::endian::big);
  return bmp;
}

Status NameDerToText(std::string_view name_der, ByteString& text) {
  text.Clear();
  DerFields name;
  VM_TRY(name.Open(name_der));
  while (!name.empty()) {
    DerFields rdn;
    VM_TRY(name.Enter(rdn));
    while (!rdn.empty()) {
      DerFields attribute;
      VM_TRY(rdn.Enter(attribute));
      VM_TRY(AppendAttributeText(attribute, text));
      if (!rdn.empty()) text.AppendChar(' ');
    }
    if (!name.empty()) text.Append(", ");
  }
  return Status::Ok();
}

Status DnTextToDer(std::string_view text, DerBuffer& out) {
  out.BeginConstructed(der_tag::kSequence);
  while (true) {
    ByteString name = CutAtChar(text, '=');
    if (text.empty()) break;
    // This also drops the blank that TakeValue leaves in front of the next name after a comma.
    name.ReplaceAll(" ", "");
    const ByteString oid = ShortNameToOid(name);
    out.BeginConstructed(der_tag::kSet);
    out.BeginConstructed(der_tag::kSequence);
    // A failure returns with three elements still open in `out`, so the caller has to discard the
    // buffer.
    VM_TRY(out.AppendOid(oid));
    AppendValue(oid, TakeValue(text), out);
    out.EndConstructed();
    out.EndConstructed();
  }
  out.EndConstructed();
  return Status::Ok();
}

}  // namespace vellumark::X509Codec
