#include "x509/distinguished_name.h"

#include <algorithm>

#include "asn1/der/der_buffer.h"
#include "asn1/der/der_fields.h"
#include "core/string_util.h"
#include "core/unicode.h"

namespace vellumark::X509Codec {
namespace {

struct AttributeType {
  std::string_view oid;
  /// Empty when the OID is shown.
  std::string_view short_name;
  bool ia5 = false;
};

constexpr AttributeType kAttributeTypes[] = {
    {"2.5.4.3", "CN"},
    {"2.5.4.4", "SN"},
    {"2.5.4.5", "SERIALNUMBER"},
    {"2.5.4.6", "C"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "S"},
    {"2.5.4.9", "STREET"},
    {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"},
    {"2.5.4.12", "T"},
    {"2.5.4.17", "PostalCode"},
    {"2.5.4.20", "Phone"},
    {"2.5.4.42", "G"},
    {"2.5.4.43", "I"},
    {"0.9.2342.19200300.100.1.1", "UID"},
    {"1.2.840.113549.1.9.1", "E", true},
    {"0.9.2342.19200300.100.1.25", "DC", true},
    {"0.9.2342.19200300.100.1.3", "", true},  // mail
    {"1.2.840.113549.1.9.2", "", true},       // unstructuredName
};

const AttributeType* FindAttributeType(std::string_view oid) {
  for (const AttributeType& type : kAttributeTypes) {
    if (type.oid == oid) return &type;
  }
  return nullptr;
}

bool NeedsQuoting(std::string_view value) {
  return value.find_first_of(",+=#<>\"") != std::string_view::npos || value.starts_with(' ') ||
         value.ends_with(' ');
}

/// Latin-1 stays one byte a character; anything wider makes the whole value UTF-8.
Status BmpToText(std::string_view bmp, ByteString& out) {
  if (bmp.size() % 2 != 0) return error::kDerMalformed;
  for (size_t i = 0; i < bmp.size(); i += 2) {
    if (bmp[i] != 0) {
      out.Clear();
      return Utf16ToUtf8(bmp, std::endian::big, out);
    }
    out.AppendChar(bmp[i + 1]);
  }
  return Status::Ok();
}

Status AppendAttributeText(DerFields& attribute, ByteString& text) {
  ByteString oid;
  VM_TRY(attribute.ReadOid(oid));
  const bool is_bmp = attribute.NextTag() == der_tag::kBmpString;
  std::string_view content;
  VM_TRY(attribute.ReadContent(content));
  ByteString value;
  if (is_bmp) {
    VM_TRY(BmpToText(content, value));
  } else {
    value = content;
  }
  value = EscapeZeroBytes(value);
  value.ReplaceAll("\"", "\\\"");
  const std::string_view quote = NeedsQuoting(value) ? "\"" : "";
  text.Append(Concat(OidToShortName(oid), '=', quote, value, quote));
  return Status::Ok();
}

/// Removes a value, and the comma after it, from the front of `text`.
ByteString TakeValue(std::string_view& text) {
  size_t end = 0;
  for (bool quoted = false; end < text.size() && (quoted || text[end] != ','); ++end) {
    if (text[end] == '"' && !(quoted && text[end - 1] == '\\')) quoted = !quoted;
  }
  const std::string_view value = text.substr(0, end);
  text.remove_prefix(std::min(end + 1, text.size()));

  // Quotes that protect nothing are part of the value.
  if (value.size() < 3 || value.front() != '"' || value.back() != '"') return value;
  ByteString inner = value.substr(1, value.size() - 2);
  if (!NeedsQuoting(inner)) return value;
  inner.ReplaceAll("\\\"", "\"");
  return inner;
}

bool IsPrintable(char c) {
  return IsLetter(c) || IsDigit(c) ||
         std::string_view(" '()+,-./:=?").find(c) != std::string_view::npos;
}

void AppendValue(std::string_view oid, std::string_view value, DerBuffer& out) {
  const AttributeType* type = FindAttributeType(oid);
  if (type && type->ia5 && !Has8Bit(value)) {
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

std::string_view OidToShortName(std::string_view oid) {
  const AttributeType* type = FindAttributeType(oid);
  return type && !type->short_name.empty() ? type->short_name : oid;
}

ByteString ShortNameToOid(std::string_view name) {
  name = StringUtil::Trim(name, " ");
  for (const AttributeType& type : kAttributeTypes) {
    if (!name.empty() && EqualsNoCase(type.short_name, name)) return type.oid;
  }
  return StringUtil::ToUpper(name);
}

ByteString EscapeZeroBytes(std::string_view value) {
  ByteString text = value;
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
    name.ReplaceAll(" ", "");
    const ByteString oid = ShortNameToOid(name);
    out.BeginConstructed(der_tag::kSet);
    out.BeginConstructed(der_tag::kSequence);
    VM_TRY(out.AppendOid(oid));
    AppendValue(oid, TakeValue(text), out);
    out.EndConstructed();
    out.EndConstructed();
  }
  out.EndConstructed();
  return Status::Ok();
}

}  // namespace vellumark::X509Codec
