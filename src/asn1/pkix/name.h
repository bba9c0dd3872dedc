#pragma once

#include "asn1/object.h"

namespace vellumark {

/// One attribute of a distinguished name (RFC 5280 section 4.1.2.4).
struct CAsnAttributeTypeAndValue : CAsnObject<CAsnAttributeTypeAndValue> {
  /// The string type of the value; with 0, ChooseStringTag decides.
  uint8_t tag = 0;
  /// A dotted OID, or a short name when it came from text.
  ByteString type;
  /// In text, with the quotes of QuoteValue.
  ByteString value;
  /// The value element as received, which is built in place of `value`.
  ByteString raw;

  bool IsEmpty() const { return type.empty(); }
  void Define(AsnFields& f);

  /// Puts double quotes around a text that holds one of , + = # < > " or has a blank at an end.
  static ByteString QuoteValue(std::string_view text);
  static ByteString UnquoteValue(std::string_view text);
  /// IA5String for the attributes that require it, else PrintableString if possible, else UTF-8.
  static uint8_t ChooseStringTag(std::string_view type_oid, std::string_view value);
  /// The OID of a short name in any case; any other text comes back as it is.
  static std::string_view TypeToOid(std::string_view type);
};

/// "CN" for "2.5.4.3"; empty for an attribute without a short name.
std::string_view ShortNameForOid(std::string_view oid);

struct CAsnRelativeDistinguishedName : CAsnObject<CAsnRelativeDistinguishedName> {
  static constexpr uint8_t kTag = der_tag::kSet;

  ObjectArray<CAsnAttributeTypeAndValue> attributes;

  bool IsEmpty() const { return attributes.empty(); }
  void Define(AsnFields& f) { f.Items(attributes); }
};

struct NameTextOptions {
  /// Writes the value of an attribute without a short name as "#" and its element in hex.
  bool hex_for_unnamed = false;
  /// The last RDN first.
  bool reverse = false;
};

/// An X.501 Name.
struct CAsnName : CAsnObject<CAsnName> {
  ObjectArray<CAsnRelativeDistinguishedName> rdns;

  bool IsEmpty() const { return rdns.empty(); }
  void Define(AsnFields& f) { f.Items(rdns); }

  /// The same RDNs, in any order. Letter case and string type count.
  bool Equals(const CAsnName& other) const;
  /// `C=DE, O="Example, Inc.", CN=a UID=b`. A zero byte is written \00.
  ByteString ToText(NameTextOptions options = {}) const;
  /// Appends an RDN for each `type=value` between commas.
  void FromText(std::string_view text);
};

}  // namespace vellumark
