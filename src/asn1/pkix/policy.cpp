#include "asn1/pkix/policy.h"

namespace vellumark {

using namespace der_tag;

void CAsnPolicyQualifierInfo::Define(AsnFields& f) {
  f.Oid(policy_qualifier_id);
  f.Any(qualifier);
}

void CAsnPolicyInformation::Define(AsnFields& f) {
  f.Oid(policy_identifier);
  if (f.Has(kAnyTag, !policy_qualifiers.empty())) f.Object(policy_qualifiers);
}

void CAsnDisplayText::Define(AsnFields& f) {
  for (const uint8_t tag : {kUtf8String, kIa5String, kVisibleString, kBmpString}) {
    if (f.Has(tag, choice != 0)) return f.Text(text, choice);
  }
  f.NoAlternative("Unsupported DisplayText choice ", "DisplayText choice must be specified.");
}

void CAsnNoticeReference::Define(AsnFields& f) {
  f.Object(organization);
  f.Element(kSequence, [&] { f.Strings(notice_numbers, kInteger); });
}

void CAsnUserNotice::Define(AsnFields& f) {
  f.Optional(notice_ref);
  f.Optional(explicit_text, kAnyTag);
}

void CAsnOtherHashAlgAndValue::Define(AsnFields& f) {
  f.Object(hash_algorithm);
  f.Octets(hash_value);
}

void CAsnSigPolicyQualifierInfo::Define(AsnFields& f) {
  f.Oid(sig_policy_qualifier_id);
  f.Any(sig_qualifier);
}

void CAsnSignaturePolicyId::Define(AsnFields& f) {
  f.Oid(sig_policy_id);
  f.Object(sig_policy_hash);
  if (f.Has(kAnyTag, !sig_policy_qualifiers.empty())) f.Object(sig_policy_qualifiers);
}

void CAsnSignaturePolicyIdentifier::Define(AsnFields& f) {
  if (f.Has(kNull, IsEmpty())) return f.Null();
  f.Object(signature_policy_id);
}

}  // namespace vellumark
