#include "validation/ocsp/ocsp_response.h"

#include "asn1/der/der_fields.h"
#include "asn1/der/oids.h"
#include "certs/chain_helper.h"
#include "core/date_time_text.h"
#include "validation/errors.h"
#include "x509/distinguished_name.h"
#include "x509/signing.h"
#include "x509/time_text.h"

namespace vellumark {
namespace {

Status Fail(ByteString& error_text, std::string_view text) {
  error_text = text;
  return error::kOcspFailed;
}

Status ReadTime(std::string_view text, DateTime& out) {
  const bool read = DateTime::ParseAsn1Time(text, IsUtcTimeText(text), out).ok();
  return read ? Status::Ok() : error::kDerMalformed;
}

Status TakeSingleResponse(CAsnSingleResponse& single, OcspSingleResponse& out) {
  out.cert_id = std::move(single.cert_id);
  out.extensions = std::move(single.single_extensions);
  out.status = single.cert_status;
  if (out.status == OcspCertStatus::kRevoked) {
    VM_TRY(ReadTime(single.revoked_info.revocation_time, out.revocation_time));
    out.revocation_reason = std::max(single.revoked_info.revocation_reason, 0);
  }
  if (!single.next_update.empty()) VM_TRY(ReadTime(single.next_update, out.next_update.emplace()));
  return ReadTime(single.this_update, out.this_update);
}

/// Names the CHOICE at which reading stopped, going by what had been read; empty for other faults.
std::string_view UnknownChoiceIn(const CAsnResponseData& data) {
  if (data.responder_name.IsEmpty() && data.responder_key_hash.empty())
    return "Unknown ResponderID";
  if (data.responses.empty()) return {};
  const CAsnSingleResponse& last = data.responses.back();
  return !last.cert_id.serial_number.empty() && last.revoked_info.IsEmpty() &&
                 last.this_update.empty()
             ? "Unknown CertStatus"
             : "";
}

Status ReadResponseData(OcspResponse& out, ByteString& error_text) {
  CAsnResponseData data;
  if (const Status status = data.FromDer(out.tbs_encoded); !status.ok()) {
    const std::string_view text = status == error::kDerMalformed ? UnknownChoiceIn(data) : "";
    return text.empty() ? status : Fail(error_text, text);
  }
  out.responder_key_hash = data.responder_key_hash;
  if (ByteString name; !data.responder_name.IsEmpty()) {
    VM_TRY(data.responder_name.ToDer(name));
    VM_TRY(X509Codec::NameDerToText(name, out.responder_name.emplace()));
  }
  for (CAsnSingleResponse& single : data.responses)
    VM_TRY(TakeSingleResponse(single, out.responses.emplace_back()));
  out.extensions = std::move(data.response_extensions);
  return ReadTime(data.produced_at, out.produced_at);
}

// Not as a CAsnBasicOCSPResponse, which refuses certificates that X509Codec accepts, such as one
// that writes TRUE as 1.
Status ParseBasicResponse(std::string_view der, OcspResponse& out, ByteString& error_text) {
  DerFields fields, wrapper, list;
  VM_TRY(fields.Open(der));
  VM_TRY(fields.ReadEncoded(out.tbs_encoded));
  VM_TRY(X509Codec::ReadAlgorithmIdentifier(fields, out.signature_algorithm));
  VM_TRY(fields.ReadBitString(out.signature));
  VM_TRY(ReadResponseData(out, error_text));
  if (fields.empty()) return Status::Ok();
  VM_TRY(fields.Enter(wrapper));
  VM_TRY(wrapper.Enter(list));
  for (const std::string_view certificate : list) {
    VM_TRY(X509Codec::ParseCertificate(certificate, out.certificates.emplace_back()));
  }
  return Status::Ok();
}

// RFC 6960 section 4.2.2.2. Anybody can write the name of the CA into a certificate, so only the
// key says that the responder is the CA.
bool MaySignFor(const X509Certificate& responder, const X509Certificate& issuer) {
  if (responder.tbs.public_key_encoded == issuer.tbs.public_key_encoded) return true;
  return StringList::Split(responder.GetExtendedKeyUsage(), ", ").Find(oid::kOcspSigning) >= 0 &&
         CertKeyUtil::IsIssuerOf(issuer, responder);
}

}  // namespace

ByteString OcspSingleResponse::GetRevocationTimeText() const {
  return DateTimeText::Compose(kTimeTextPattern, revocation_time.UtcFields());
}

Status OcspResponse::Parse(std::string_view der, ByteString& error_text) {
  DerNode node;
  VM_TRY(node.ParseHeader(der));
  encoded = node.encoded;
  DerFields fields, wrapper, bytes;
  VM_TRY(fields.Open(der));
  VM_TRY(fields.ReadInt(response_status));
  if (response_status != kSuccessful) {
    CAsnOCSPResponse refusal;
    refusal.response_status = response_status;
    return Fail(error_text, refusal.GetStatusText());
  }
  if (fields.empty()) return Fail(error_text, "ResponseTypes field is missed");

  ByteString type;
  std::string_view content;
  VM_TRY(fields.Enter(wrapper));
  VM_TRY(wrapper.Enter(bytes));
  VM_TRY(bytes.ReadOid(type));
  VM_TRY(bytes.ReadContent(content));
  if (type != oid::kOcspBasic) return Fail(error_text, Concat("Unknown ResponseType: ", type));
  return ParseBasicResponse(content, *this, error_text);
}

const OcspSingleResponse* OcspResponse::FindSingleResponse(const X509Certificate& subject,
                                                           const X509Certificate& issuer) const {
  for (const OcspSingleResponse& answer : responses) {
    if (OcspCertId::Identifies(answer.cert_id, subject, issuer)) return &answer;
  }
  return nullptr;
}

bool OcspResponse::MatchesResponderId(const X509Certificate& candidate) const {
  if (responder_name) return CertKeyUtil::NamesEqual(*responder_name, candidate.tbs.subject_text);
  ByteString hash;
  return OcspCertId::HashPublicKey("SHA1", candidate, hash).ok() && hash == responder_key_hash;
}

Status OcspResponse::Verify(const X509Certificate& issuer, std::span<const X509Certificate> known,
                            ByteString& error_text) const {
  const auto matches = [this](const X509Certificate& c) { return MatchesResponderId(c); };
  PointerList<const X509Certificate> signers;
  if (const auto carried = std::ranges::find_if(certificates, matches);
      carried != certificates.end()) {
    signers.push_back(&*carried);
  } else {
    signers.push_back(&issuer);
    for (const X509Certificate& candidate : known) {
      if (matches(candidate)) signers.push_back(&candidate);
    }
  }

  std::string_view failure;
  for (const X509Certificate* signer : signers) {
    if (!MaySignFor(*signer, issuer)) {
      failure = "Untrusted certificate is used to sign the response";
    } else if (CertKeyUtil::VerifySignature(signer->public_key(), signature, tbs_encoded,
                                            signature_algorithm)
                   .ok()) {
      return Status::Ok();
    } else {
      failure = "Invalid signature value";
    }
  }
  return Fail(error_text, failure);
}

}  // namespace vellumark
