#include "asn1/pkix/ocsp.h"

#include "asn1/der/oids.h"

namespace vellumark {

using namespace der_tag;

namespace {

constexpr struct {
  int status;
  std::string_view text;
} kStatusTexts[] = {
    {0, "OK"},
    {1, "Illegal confirmation request"},
    {2, "Internal error in issuer"},
    {3, "Try again later"},
    {5, "Must sign the request"},
    {6, "Request unauthorized"},
};

void DefineCertStatus(AsnFields& f, CAsnSingleResponse& response) {
  using CertStatus = CAsnSingleResponse::CertStatus;
  const auto is = [&](CertStatus status, uint8_t tag) {
    if (!f.Has(tag, response.cert_status == status)) return false;
    if (f.reading()) response.cert_status = status;
    return true;
  };
  if (is(CertStatus::kGood, ContextPrimitive(0))) return f.Element(ContextPrimitive(0), [] {});
  if (is(CertStatus::kUnknown, ContextPrimitive(2))) return f.Element(ContextPrimitive(2), [] {});
  if (is(CertStatus::kRevoked, Context(1)) && f.Optional(response.revoked_info, Context(1))) return;
  f.NoAlternative("Unsupported CertStatus type ", "RevokedInfo must be specified.");
}

}  // namespace

void CAsnCertID::Define(AsnFields& f) {
  f.Object(hash_algorithm);
  f.Octets(issuer_name_hash);
  f.Octets(issuer_key_hash);
  f.LongInteger(serial_number);
}

void CAsnRevokedInfo::Define(AsnFields& f) {
  f.GeneralizedTime(revocation_time);
  if (f.Has(kAnyTag, revocation_reason >= 0)) {
    f.Element(Context(0), [&] { f.Integer(revocation_reason, kEnumerated); });
  }
}

void CAsnSingleResponse::Define(AsnFields& f) {
  f.Object(cert_id);
  DefineCertStatus(f, *this);
  f.GeneralizedTime(this_update);
  if (f.Has(Context(0), !next_update.empty())) {
    f.Element(Context(0), [&] { f.GeneralizedTime(next_update); });
  }
  f.OptionalExplicit(1, single_extensions);
}

void CAsnResponseData::Define(AsnFields& f) {
  if (f.Has(Context(0), version != 0)) f.Element(Context(0), [&] { f.Integer(version); });
  if (f.Has(Context(2), responder_name.IsEmpty() && !responder_key_hash.empty())) {
    f.Element(Context(2), [&] { f.Octets(responder_key_hash); });
  } else if (!f.OptionalExplicit(1, responder_name) && f.reading()) {
    f.UnsupportedTag("Unsupported ResponderID type: ");
  }
  f.GeneralizedTime(produced_at);
  f.Object(responses);
  f.OptionalExplicit(1, response_extensions);
}

void CAsnBasicOCSPResponse::Define(AsnFields& f) {
  f.Capture(raw_tbs_response_data, [&] { f.Object(tbs_response_data); });
  f.Object(signature_algorithm);
  f.Bits(signature);
  if (!f.Has(kAnyTag, !certs.empty())) return;
  f.Element(Context(0), [&] { f.Element(kSequence, [&] { f.Strings(certs, kAnyTag); }); });
}

void CAsnResponseBytes::Define(AsnFields& f) {
  f.Oid(response_type);
  if (f.reading() && response_type != oid::kOcspBasic) {
    f.Fail(error::kDerMalformed, Concat("Unsupported OCSP response type: ", response_type));
  }
  f.Element(kOctetString, [&] { f.Object(response); });
}

void CAsnOCSPResponse::Define(AsnFields& f) {
  f.Capture(raw_encoding, [&] {
    f.Element(kSequence, [&] {
      f.Integer(response_status, kEnumerated);
      f.OptionalExplicit(0, response_bytes);
    });
  });
}

ByteString CAsnOCSPResponse::GetStatusText() const {
  for (const auto& row : kStatusTexts) {
    if (row.status == response_status) return row.text;
  }
  return Concat("Unknown response status: ", response_status);
}

}  // namespace vellumark
