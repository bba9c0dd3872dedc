#pragma once

#include "asn1/fields.h"

namespace vellumark {

/// The base of the ASN.1 structures, which are plain values with public fields. They check syntax
/// only: versions, digests and signatures are for their users to judge.
///
/// A structure T states its fields once, in `void Define(AsnFields&)`. It holds an OBJECT
/// IDENTIFIER as dotted text, a long INTEGER as its content octets, a time as its text, a BIT
/// STRING without the count of unused bits, and what it does not interpret as the whole element. An
/// OPTIONAL field is absent while it is empty.
///
/// A structure that is signed names a field in `kReceived`. Parsing stores the exact bytes there,
/// and while they are there they are what is built, whatever becomes of the other fields.
template <typename T>
struct CAsnObject {
  /// The element around the fields; kAnyTag when there is none.
  static constexpr uint8_t kTag = der_tag::kSequence;

  /// Expects a new or reset object, as lists are appended to. Failures are worded for the owner of
  /// the parser, and leave what was read until then.
  Status Parse(CAsnParser& parser, uint8_t tag = T::kTag) {
    AsnFields fields(parser);
    fields.Object(static_cast<T&>(*this), tag);
    return fields.status();
  }

  Status Build(CAsnBuilder& builder, uint8_t tag = T::kTag) const {
    AsnFields fields(builder);
    // A definition serves both directions, so it cannot be const; writing changes nothing.
    fields.Object(const_cast<T&>(static_cast<const T&>(*this)), tag);
    return fields.status();
  }

  void Reset() { static_cast<T&>(*this) = T(); }

  /// Replaces the object by the first element of `der`, which may be BER and may point into the
  /// object. What follows the element is ignored.
  Status FromDer(std::string_view der, ConfigurableObject* owner = nullptr) {
    CAsnParser parser(owner, der);
    T parsed;
    const Status status = parsed.Parse(parser);
    static_cast<T&>(*this) = std::move(parsed);
    return status;
  }

  Status ToDer(StringBase& der, ConfigurableObject* owner = nullptr) const {
    CAsnBuilder builder(owner);
    VM_TRY(Build(builder));
    der.Assign(builder.GetOutput());
    return Status::Ok();
  }
};

}  // namespace vellumark
