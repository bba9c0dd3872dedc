/*
 * Converts distinguished names between DER, text and comparison keys. Reading keeps each value
 * both as received and as quoted text; building prefers the received bytes and otherwise picks a
 * string type for the text. ToText and FromText share the short-name table and the quoting rules,
 * so that a comma inside a value does not split it. Equals compares keys that ignore order.
 */
#include "asn1/pkix/name.h"

#include <algorithm>

#include "asn1/der/der_node.h"
#include "core/string_util.h"

namespace vellumark {

using namespace der_tag;

namespace {

constexpr std::string_view kEmailAddress = "1.2.840.113549.1.9.1";
constexpr std::string_view kUnstructuredName = "1.2.840.113549.1.9.2";
constexpr std::string_view kMail = "0.9.2342.19200300.100.1.3";
constexpr std::string_view kDomainComponent = "0.9.2342.19200300.100.1.25";

// Used both ways, from OID to name and back; types not listed here appear as dotted OIDs.
constexpr struct {
  std::string_view oid;
  std::string_view name;
} kShortNames[] = {
    {kEmailAddress, "E"},
    {"2.5.4.3", "CN"},
    {"2.5.4.6", "C"},
    {"2.5.4.7", "L"},
    {"2.5.4.8", "S"},
    {"2.5.4.9", "STREET"},
    {"2.5.4.10", "O"},
    {"2.5.4.11", "OU"},
    {"2.5.4.12", "T"},
    {"2.5.4.17", "PostalCode"},
    {"2.5.4.20", "Phone"},
    {"2.5.4.4", "SN"},
    {"2.5.4.42", "G"},
    {"2.5.4.43", "I"},
    {kDomainComponent, "DC"},
    {"0.9.2342.19200300.100.1.1", "UID"},
    {"2.5.4.5", "SERIALNUMBER"},
};

constexpr uint8_t kWritableTags[] = {kOctetString,   kUtf8String, kPrintableString,
                                     kTeletexString, kIa5String,  kBmpString};

// Works on copies, because the same calls fill their arguments when reading, while this attribute
// is const. A changed value has no effect while raw is still set, because raw goes out first.
void WriteAttribute(const CAsnAttributeTypeAndValue& attribute, AsnFields& f) {
  ByteString oid = attribute.TypeToOid(attribute.type);
  f.Oid(oid);
  if (ByteString raw = attribute.raw; !raw.empty()) return f.Any(raw);

  uint8_t tag = attribute.tag ? attribute.tag : attribute.ChooseStringTag(oid, attribute.value);
  if (std::count(std::begin(kWritableTags), std::end(kWritableTags), tag) == 0) {
    return f.Fail(error::kDerEncode,
                  Concat("CAsnAttributeTypeAndValue: unsupported tag value '", tag, "'"));
  }
  ByteString text = attribute.UnquoteValue(attribute.value);
  f.Text(text, tag);
}

/// Bytes that are equal for two lists exactly when their items match one to one, in any order.
template <typename T, typename KeyOf>
ByteString UnorderedKey(const ObjectArray<T>& items, KeyOf key_of) {
  std::vector<ByteString> keys;
  keys.reserve(items.size());
  for (const T& item : items) keys.push_back(key_of(item));
  std::sort(keys.begin(), keys.end());
  DerBuffer joined;
  // The length in each element keeps the items apart: without it, {ab, c} and {a, bc} would both
  // join to abc.
  for (const ByteString& key : keys) joined.AppendPrimitive(key, kOctetString);
  return joined;
}

// The string tag is part of the key, so the same text as PrintableString and as UTF8String
// differs. Wrapping the type in an element with a length keeps it from running into the value.
ByteString AttributeKey(const CAsnAttributeTypeAndValue& attribute) {
  // The text of a BMPString may be Latin-1 or UTF-8, so two different ones can share it.
  const bool ambiguous = attribute.tag == kBmpString && !attribute.raw.empty();
  return Concat(DerElement(attribute.tag, attribute.type),
                ambiguous ? DerContent(attribute.raw) : attribute.value.view());
}

ByteString NameKey(const CAsnName& name) {
  return UnorderedKey(name.rdns, [](const CAsnRelativeDistinguishedName& rdn) {
    return UnorderedKey(rdn.attributes, AttributeKey);
  });
}

void AppendAttributeText(const CAsnAttributeTypeAndValue& attribute, bool hex_for_unnamed,
                         ByteString& text) {
  const std::string_view name = ShortNameForOid(attribute.type);
  text.Append(Concat(name.empty() ? attribute.type.view() : name, '='));
  if (name.empty() && hex_for_unnamed) {
    // The whole value element follows in hex, so an OCTET STRING holding the letter A shows as
    // #040141.
    text.AppendChar('#');
    text.AppendHex(attribute.raw);
  } else {
    text.Append(attribute.value);
  }
}

/// The length of the value at the start of `text`: up to the first comma outside double quotes.
size_t ValueLength(std::string_view text) {
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ',' && !quoted) return i;
    // A quote opens when outside and closes unless a backslash precedes it. In "a,b",O=x the comma
    // at index 2 is inside, so the length is 5. The look back at i - 1 happens only while quoted,
    // thus never at index 0.
    if (text[i] == '"') quoted = !quoted || text[i - 1] == '\\';
  }
  return text.size();
}

}  // namespace

std::string_view ShortNameForOid(std::string_view oid) {
  for (const auto& row : kShortNames) {
    if (row.oid == oid) return row.name;
  }
  return {};
}

void CAsnAttributeTypeAndValue::Define(AsnFields& f) {
  if (!f.reading()) return WriteAttribute(*this, f);
  f.Oid(type);
  f.Capture(raw, [&] { f.Text(value, tag); });
  value = QuoteValue(value);
}

ByteString CAsnAttributeTypeAndValue::QuoteValue(std::string_view text) {
  if (text.find_first_of(",+=#<>\"") == std::string_view::npos && !text.starts_with(' ') &&
      !text.ends_with(' ')) {
    return text;
  }
  ByteString escaped = text;
  // Inner quotes are escaped before the outer ones go on: a"b becomes "a\"b".
  escaped.ReplaceAll("\"", "\\\"");
  return Concat('"', escaped, '"');
}

ByteString CAsnAttributeTypeAndValue::UnquoteValue(std::string_view text) {
  if (!text.starts_with('"') || !text.ends_with('"')) return text;
  ByteString inner = text.substr(1, text.size() - 2);
  inner.ReplaceAll("\\\"", "\"");
  return inner;
}

uint8_t CAsnAttributeTypeAndValue::ChooseStringTag(std::string_view type_oid,
                                                   std::string_view value) {
  // These types use IA5String whatever their text holds.
  for (const auto ia5_type : {kEmailAddress, kDomainComponent, kMail, kUnstructuredName}) {
    if (type_oid == ia5_type) return kIa5String;
  }
  return CAsnBuilder::AllPrintable(value) ? kPrintableString : kUtf8String;
}

std::string_view CAsnAttributeTypeAndValue::TypeToOid(std::string_view type) {
  for (const auto& row : kShortNames) {
    if (EqualsNoCase(row.name, type)) return row.oid;
  }
  // An unknown name passes through unchanged, which lets dotted OIDs serve as types.
  return type;
}

bool CAsnName::Equals(const CAsnName& other) const {
  return rdns.size() == other.rdns.size() && NameKey(*this) == NameKey(other);
}

ByteString CAsnName::ToText(NameTextOptions options) const {
  ByteString text;
  for (size_t i = 0; i < rdns.size(); ++i) {
    if (i > 0) text.Append(", ");
    const auto& attributes = rdns[options.reverse ? rdns.size() - 1 - i : i].attributes;
    for (const auto& attribute : attributes) {
      if (&attribute != &attributes.front()) text.AppendChar(' ');
      AppendAttributeText(attribute, options.hex_for_unnamed, text);
    }
  }
  // A host would see the text end at a zero byte, and so another name.
  text.ReplaceAll({"\0", 1}, "\\00");
  return text;
}

// Appends to the RDNs already present, giving each attribute one of its own. From CN=a, O=b the
// first pass takes CN and a, drops the comma and leaves O=b with a leading space, which is then
// stripped from the type. Values keep their quotes until WriteAttribute removes them.
void CAsnName::FromText(std::string_view text) {
  for (std::string_view type = CutAtChar(text, '='); !text.empty(); type = CutAtChar(text, '=')) {
    CAsnAttributeTypeAndValue& attribute = rdns.emplace_back().attributes.emplace_back();
    attribute.type = type;
    attribute.type.ReplaceAll(" ", "");
    attribute.value = text.substr(0, ValueLength(text));
    // The last value has no comma after it, hence the limit to the size of the text.
    text.remove_prefix(std::min(text.size(), attribute.value.size() + 1));
  }
}

}  // namespace vellumark
