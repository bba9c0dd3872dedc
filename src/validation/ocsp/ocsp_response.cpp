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

ByteString ResponseStatusText(int status) {
  constexpr struct {
    int status;
    std::string_view text;
  } kTexts[] = {{1, "Illegal confirmation request"},
                {2, "Internal error in issuer"},
                {3, "Try again later"},
                {5, "Must sign the request"},
                {6, "Request unauthorized"}};
  for (const auto& row : kTexts) {
    if (row.status == status) return row.text;
  }
  return Concat("Unknown response status: ", status);
}

Status ReadExtensions(DerFields& fields, ObjectArray<X509Extension>& out) {
  if (fields.NextTag() != der_tag::Context(1)) return Status::Ok();
  DerFields wrapper, list;
  VM_TRY(fields.Enter(wrapper));
  VM_TRY(wrapper.Enter(list));
  for (const std::string_view der : list) {
    VM_TRY(X509Codec::ParseExtension(der, out.emplace_back()));
  }
  return Status::Ok();
}

Status ReadCertStatus(DerFields& fields, OcspSingleResponse& out, ByteString& error_text) {
  const uint8_t tag = fields.NextTag();
  if (tag == der_tag::ContextPrimitive(0) || tag == der_tag::ContextPrimitive(2)) {
    out.status =
        tag == der_tag::ContextPrimitive(0) ? OcspCertStatus::kGood : OcspCertStatus::kUnknown;
    return fields.Skip();
  }
  if (tag != der_tag::Context(1)) return Fail(error_text, "Unknown CertStatus");
  out.status = OcspCertStatus::kRevoked;
  DerFields info, reason;
  VM_TRY(fields.Enter(info));
  VM_TRY(X509Codec::ReadTime(info, out.revocation_time));
  if (info.empty()) return Status::Ok();
  VM_TRY(info.Enter(reason));
  return reason.ReadInt(out.revocation_reason);
}

Status ReadSingleResponse(DerFields& list, OcspSingleResponse& out, ByteString& error_text) {
  DerFields fields;
  VM_TRY(list.Enter(fields));
  if (fields.size() < 3) return error::kDerMalformed;
  VM_TRY(out.cert_id.Read(fields));
  VM_TRY(ReadCertStatus(fields, out, error_text));
  VM_TRY(X509Codec::ReadTime(fields, out.this_update));
  if (fields.NextTag() == der_tag::Context(0)) {
    DerFields wrapper;
    VM_TRY(fields.Enter(wrapper));
    VM_TRY(X509Codec::ReadTime(wrapper, out.next_update.emplace()));
  }
  return ReadExtensions(fields, out.extensions);
}

Status ReadResponderId(DerFields& fields, OcspResponse& out, ByteString& error_text) {
  const uint8_t tag = fields.NextTag();
  if (tag != der_tag::Context(1) && tag != der_tag::Context(2))
    return Fail(error_text, "Unknown ResponderID");
  DerFields id;
  VM_TRY(fields.Enter(id));
  if (tag == der_tag::Context(2)) return id.ReadContent(out.responder_key_hash);
  return X509Codec::NameDerToText(id.Peek(), out.responder_name.emplace());
}

Status ReadResponseData(OcspResponse& out, ByteString& error_text) {
  DerFields fields, list;
  VM_TRY(fields.Open(out.tbs_encoded));
  if (fields.NextTag() == der_tag::Context(0)) VM_TRY(fields.Skip());
  VM_TRY(ReadResponderId(fields, out, error_text));
  VM_TRY(X509Codec::ReadTime(fields, out.produced_at));
  VM_TRY(fields.Enter(list));
  while (!list.empty()) VM_TRY(ReadSingleResponse(list, out.responses.emplace_back(), error_text));
  return ReadExtensions(fields, out.extensions);
}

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
    return Fail(error_text, ResponseStatusText(response_status));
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
    if (answer.cert_id.Identifies(subject, issuer)) return &answer;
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
