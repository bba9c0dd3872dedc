/*
 * Lays out extended and attribute certificates, with each Define listing its fields in wire order
 * for both reading and building. Outer structures hand over to inner ones through Object and
 * Optional, and a tag passed along replaces the inner structure's own. Choices are tried in order
 * and stop at the first that applies.
 */
#include "asn1/pkix/attribute_certificate.h"

namespace vellumark {

using namespace der_tag;

void CAsnExtendedCertificateInfo::Define(AsnFields& f) {
  f.Integer(version);
  f.Object(certificate);
  f.Object(attributes);
}

void CAsnExtendedCertificate::Define(AsnFields& f) {
  f.Object(extended_certificate_info);
  f.Object(signature_algorithm);
  f.Bits(signature);
}

void CAsnIssuerSerial::Define(AsnFields& f) {
  f.Object(issuer);
  f.LongInteger(serial);
  // Whatever follows the serial is taken as the unique ID, as it is the last field.
  if (f.Has(kAnyTag, !issuer_uid.empty())) f.Bits(issuer_uid);
}

void CAsnAttCertValidityPeriod::Define(AsnFields& f) {
  f.GeneralizedTime(not_before_time);
  f.GeneralizedTime(not_after_time);
}

void CAsnAttributeCertificateInfoV1::Define(AsnFields& f) {
  if (f.Has(kInteger, true)) f.Integer(version);
  // The second form is tried only if the first is absent, so with both set base_certificate_id is
  // built.
  if (!f.OptionalExplicit(0, base_certificate_id) && !f.OptionalExplicit(1, subject_name)) {
    f.NoAlternative("Unsupported subject CHOICE tag ",
                    "baseCertificateID or subjectName must be specified.");
  }
  f.Object(issuer);
  f.Object(signature);
  f.LongInteger(serial_number);
  f.Object(att_cert_validity_period);
  // A SEQUENCE here, in place of the SET tag that CAsnAttributes has by default.
  f.Object(attributes, kSequence);
  const auto optional_fields = [&] {
    f.OptionalBits(issuer_unique_id);
    // When reading, extensions are taken once; a second block is left to the unsupported-tag
    // handler.
    if (!f.reading() || !extensions) f.Optional(extensions);
  };
  f.AnyOrder(optional_fields,
             [&] { f.UnsupportedTag("Unsupported AttributeCertificateInfoV1 tag "); });
}

void CAsnAttributeCertificateV1::Define(AsnFields& f) {
  f.Object(ac_info);
  f.Object(signature_algorithm);
  f.Bits(signature);
}

void CAsnObjectDigestInfo::Define(AsnFields& f) {
  // Encoded as ENUMERATED instead of INTEGER.
  f.Integer(digested_object_type, kEnumerated);
  if (f.Has(kOid, !other_object_type_id.empty())) f.Oid(other_object_type_id);
  f.Object(digest_algorithm);
  f.Bits(object_digest);
}

void CAsnHolder::Define(AsnFields& f) {
  f.Optional(base_certificate_id, Context(0));
  f.Optional(entity_name, Context(1));
  f.Optional(object_digest_info, Context(2));
}

void CAsnV2Form::Define(AsnFields& f) {
  f.Optional(issuer_name);
  f.Optional(base_certificate_id, Context(0));
  f.Optional(object_digest_info, Context(1));
}

void CAsnAttCertIssuer::Define(AsnFields& f) {
  // At most one form is taken, and v1_form goes ahead of v2_form when both are set for building.
  if (f.Optional(v1_form) || f.Optional(v2_form, Context(0)) || f.Otherwise(v1_form)) return;
  f.Fail(error::kDerEncode, "AttCertIssuer must be specified.");
}

void CAsnAttributeCertificateInfo::Define(AsnFields& f) {
  f.Integer(version);
  f.Object(holder);
  f.Object(issuer);
  f.Object(signature);
  f.LongInteger(serial_number);
  f.Object(attr_cert_validity_period);
  f.Object(attributes, kSequence);
  f.OptionalBits(issuer_unique_id);
  f.Optional(extensions);
}

void CAsnAttributeCertificate::Define(AsnFields& f) {
  f.Object(acinfo);
  f.Object(signature_algorithm);
  f.Bits(signature_value);
}

void CAsnOtherCertificateFormat::Define(AsnFields& f) {
  f.Oid(other_cert_format);
  f.Any(other_cert);
}

}  // namespace vellumark
