#pragma once

#include "asn1/pkix/name.h"

namespace vellumark {

struct CAsnOtherName : CAsnObject<CAsnOtherName> {
  ByteString type_id;
  /// With its [0] around it.
  ByteString value;

  bool IsEmpty() const { return type_id.empty(); }
  void Define(AsnFields& f);
};

/// An X.400 address, as three whole elements.
struct CAsnORAddress : CAsnObject<CAsnORAddress> {
  ByteString standard_attributes;
  ByteString domain_defined_attributes;
  ByteString extension_attributes;

  bool IsEmpty() const { return standard_attributes.empty(); }
  void Define(AsnFields& f);
};

/// Two whole elements.
struct CAsnEDIPartyName : CAsnObject<CAsnEDIPartyName> {
  ByteString name_assigner;
  ByteString party_name;

  bool IsEmpty() const { return party_name.empty(); }
  void Define(AsnFields& f);
};

/// The CHOICE of RFC 5280 section 4.2.1.6. The first alternative that is set is built.
struct CAsnGeneralName : CAsnObject<CAsnGeneralName> {
  static constexpr uint8_t kTag = kAnyTag;

  Boxed<CAsnOtherName> other_name;
  ShortString rfc822_name;
  ShortString dns_name;
  Boxed<CAsnORAddress> x400_address;
  Boxed<CAsnName> directory_name;
  Boxed<CAsnEDIPartyName> edi_party_name;
  ShortString uniform_resource_identifier;
  /// The bytes of the address.
  ShortString ip_address;
  ShortString registered_id;

  bool IsEmpty() const;
  void Define(AsnFields& f);
};

using CAsnGeneralNames = ObjectArray<CAsnGeneralName>;

}  // namespace vellumark
