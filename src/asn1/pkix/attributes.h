#pragma once

#include "asn1/object.h"

namespace vellumark {

/// RFC 5652 section 5.3.
struct CAsnAttribute : CAsnObject<CAsnAttribute> {
  ByteString type;
  /// Whole elements.
  StringArray values;

  bool IsEmpty() const { return type.empty(); }
  void Define(AsnFields& f);

  friend bool operator==(const CAsnAttribute& a, const CAsnAttribute& b) {
    return a.type == b.type && a.values == b.values;
  }
};

/// Attributes in the order read or added. ToDer gives the SET OF that a signer digests.
struct CAsnAttributes : CAsnObject<CAsnAttributes> {
  static constexpr uint8_t kTag = der_tag::kSet;

  ObjectArray<CAsnAttribute> attributes;

  bool IsEmpty() const { return attributes.empty(); }
  void Define(AsnFields& f);

  /// The first attribute of that type, or null.
  const CAsnAttribute* Find(std::string_view oid) const;
  bool Contains(std::string_view oid) const { return Find(oid) != nullptr; }

  /// Appends an attribute whose value is already encoded, or is built from a structure.
  void Add(std::string_view oid, std::string_view value_der);
  template <typename T>
  Status Add(std::string_view oid, const CAsnObject<T>& value, ConfigurableObject* owner) {
    ByteString der;
    VM_TRY(value.ToDer(der, owner));
    Add(oid, der);
    return Status::Ok();
  }

  /// Into the order of DER (X.690 section 11.6), which verifiers that encode again rely on. For new
  /// signed attributes only: the order of received ones is signed.
  Status SortByEncoding(ConfigurableObject* owner = nullptr);
};

}  // namespace vellumark
