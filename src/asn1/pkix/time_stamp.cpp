#include "asn1/pkix/time_stamp.h"

namespace vellumark {

using namespace der_tag;

void CAsnMessageImprint::Define(AsnFields& f) {
  f.Object(hash_algorithm);
  f.Octets(hashed_message);
}

void CAsnTimeStampReq::Define(AsnFields& f) {
  f.Integer(version);
  f.Object(message_imprint);
  const auto optional_fields = [&] {
    if (f.Has(kOid, !req_policy.empty())) f.Oid(req_policy);
    if (f.Has(kInteger, nonce != 0)) f.Integer(nonce);
    if (f.Has(kBoolean, cert_req)) f.Bool(cert_req);
    if (f.NextTag() == Context(0)) extensions.clear();
    f.Optional(extensions, Context(0));
  };
  f.AnyOrder(optional_fields, [&] { f.Skip(); });
}

void CAsnPKIStatusInfo::Define(AsnFields& f) {
  f.Integer(status);
  if (f.Has(kSequence, !status_string.empty())) {
    f.Element(kSequence, [&] { f.Strings(status_string, kUtf8String); });
  }
  if (f.Has(kAnyTag, !fail_info.empty())) f.Bits(fail_info);
}

void CAsnAccuracy::Define(AsnFields& f) {
  if (f.Has(kInteger, seconds > 0)) f.Integer(seconds);
  if (f.Has(ContextPrimitive(0), millis > 0)) f.Integer(millis, ContextPrimitive(0));
  if (f.Has(ContextPrimitive(1), micros > 0)) f.Integer(micros, ContextPrimitive(1));
}

void CAsnTSTInfo::Define(AsnFields& f) {
  f.Integer(version);
  f.Oid(policy);
  f.Object(message_imprint);
  f.LongInteger(serial_number);
  f.GeneralizedTime(gen_time);
  f.Optional(accuracy);
  if (f.Has(kBoolean, ordering)) f.Bool(ordering);
  f.OptionalOctets(nonce, kInteger);
  f.OptionalExplicit(0, tsa);
  f.Optional(extensions, Context(1));
}

}  // namespace vellumark
