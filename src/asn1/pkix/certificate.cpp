/*
 * Maps certificates and some of their extensions to and from DER, and answers questions about a
 * parsed one. CAsnCertificate hands its body to CAsnTBSCertificate, which in turn uses the name,
 * validity, key and extension structures. Extension values stay encoded until something asks for
 * them, as GetExtendedKeyUsage does with a parser of its own.
 */
#include "asn1/pkix/certificate.h"

#include "asn1/der/oids.h"

namespace vellumark {

using namespace der_tag;

void CAsnExtension::Define(AsnFields& f) {
  f.Oid(extn_id);
  // FALSE is the default and is left out when building.
  if (f.Has(kBoolean, critical)) f.Bool(critical);
  f.Octets(extn_value);
}

const CAsnExtension* FindExtension(const CAsnExtensions& extensions, std::string_view oid) {
  for (const CAsnExtension& extension : extensions) {
    if (extension.extn_id == oid) return &extension;
  }
  return nullptr;
}

void CAsnBasicConstraints::Define(AsnFields& f) {
  if (f.Has(kAnyTag, ca)) f.Bool(ca);
  // A limit of 0 is written, since only -1 stands for no limit.
  if (f.Has(kAnyTag, path_len_constraint != -1)) f.Integer(path_len_constraint);
}

void CAsnValidity::Define(AsnFields& f) {
  f.Time(not_before);
  f.Time(not_after);
}

void CAsnSubjectPublicKeyInfo::Define(AsnFields& f) {
  f.Object(algorithm);
  f.Bits(subject_public_key);
}

bool CAsnSubjectPublicKeyInfo::Equals(const CAsnSubjectPublicKeyInfo& other) const {
  return algorithm.algorithm == other.algorithm.algorithm &&
         subject_public_key == other.subject_public_key;
}

void CAsnTBSCertificate::Define(AsnFields& f) {
  // Version 1 is the default, so 0 is omitted; 2 is written inside an explicit [0].
  if (f.Has(Context(0), version != 0)) f.Element(Context(0), [&] { f.Integer(version); });
  f.LongInteger(serial_number);
  f.Object(signature);
  f.Object(issuer);
  f.Object(validity);
  f.Object(subject);
  f.Object(subject_public_key_info);
  const auto optional_fields = [&] {
    f.OptionalBits(issuer_unique_id, ContextPrimitive(1));
    f.OptionalBits(subject_unique_id, ContextPrimitive(2));
    // Drops the extensions held so far, so that the list reflects just this [3] element.
    if (f.NextTag() == Context(3)) extensions.clear();
    f.OptionalExplicit(3, extensions);
  };
  f.AnyOrder(optional_fields, [&] { f.UnsupportedTag("Unsupported TBSCertificate tag "); });
}

Status CAsnTBSCertificate::GetExtendedKeyUsage(StringArray& oids, ConfigurableObject* owner) const {
  // Collected apart from oids, so that a parse error leaves the caller's list as it was.
  StringArray purposes;
  if (const CAsnExtension* extension = FindExtension(extensions, oid::kExtendedKeyUsage)) {
    CAsnParser parser(owner, extension->extn_value);
    VM_TRY(parser.BeginElement(kSequence));
    for (ByteString purpose; parser.HasMoreChild(); purposes.Append(purpose)) {
      VM_TRY(parser.ReadOid(purpose));
    }
    VM_TRY(parser.EndElement());
  }
  oids = std::move(purposes);
  return Status::Ok();
}

// The plain comparisons run first; the names come last, because Equals has to build sorted keys
// for both sides.
bool CAsnTBSCertificate::IsSameCertificate(const CAsnTBSCertificate& other) const {
  return serial_number == other.serial_number && validity.not_before == other.validity.not_before &&
         validity.not_after == other.validity.not_after &&
         subject_public_key_info.Equals(other.subject_public_key_info) &&
         issuer.Equals(other.issuer) && subject.Equals(other.subject);
}

void CAsnCertificate::Define(AsnFields& f) {
  f.Object(tbs_certificate);
  f.Object(signature_algorithm);
  f.Bits(signature_value);
}

}  // namespace vellumark
