/*
 * Reads the DER of an OCSP response into a record and decides whether its signer may speak for the
 * issuer. Parse bounds the size and the number of answers on the raw bytes, then decodes them and
 * moves the parts into the record. Verify works on what Parse stored: the signed bytes, the
 * signature, the responder's name or key hash and the carried certificates. Parse checks no
 * signature, and Verify judges neither the status nor the age of a single answer, which is left to
 * the callers.
 */
#include "validation/ocsp/ocsp_response.h"

#include "asn1/der/der_fields.h"
#include "asn1/der/oids.h"
#include "certs/chain_helper.h"
#include "certs/path_checks.h"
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
    // A negative reason is stored as 0, the record's value for none given.
    out.revocation_reason = std::max(single.revoked_info.revocation_reason, 0);
  }
  // Without a nextUpdate the optional stays empty, and IsStaleGoodAt then never finds the answer
  // expired.
  if (!single.next_update.empty()) VM_TRY(ReadTime(single.next_update, out.next_update.emplace()));
  return ReadTime(single.this_update, out.this_update);
}

/// Names the CHOICE of the ResponseData whose alternative is not known, from the parser's text;
/// empty for other faults.
std::string_view UnknownChoiceIn(std::string_view parse_error) {
  if (parse_error.starts_with("Unsupported ResponderID type")) return "Unknown ResponderID";
  if (parse_error.starts_with("Unsupported CertStatus type")) return "Unknown CertStatus";
  return {};
}

Status ReadResponseData(CAsnResponseData& data, OcspResponse& out) {
  out.responder_key_hash = data.responder_key_hash;
  // Setting responder_name is what makes MatchesResponderId go by name; left unset, the key hash
  // decides. The DER is kept beside the text because the comparison needs it.
  if (!data.responder_name.IsEmpty()) {
    VM_TRY(data.responder_name.ToDer(out.responder_name_encoded));
    VM_TRY(X509Codec::NameDerToText(out.responder_name_encoded, out.responder_name.emplace()));
  }
  for (CAsnSingleResponse& single : data.responses)
    VM_TRY(TakeSingleResponse(single, out.responses.emplace_back()));
  out.extensions = std::move(data.response_extensions);
  return ReadTime(data.produced_at, out.produced_at);
}

Status ReadBasicResponse(CAsnBasicOCSPResponse& basic, OcspResponse& out) {
  ByteString algorithm;
  VM_TRY(basic.signature_algorithm.ToDer(algorithm));
  VM_TRY(X509Codec::ParseAlgorithmIdentifier(algorithm, out.signature_algorithm));
  // The signature covers these bytes as received, so they are kept rather than encoded again from
  // the parsed fields.
  out.tbs_encoded = std::move(basic.raw_tbs_response_data);
  out.signature = std::move(basic.signature);
  VM_TRY(ReadResponseData(basic.tbs_response_data, out));
  // The certificates are read here, as X509Codec takes some that CAsnCertificate would refuse,
  // such as one that writes TRUE as 1.
  for (const std::string_view certificate : basic.certs)
    VM_TRY(X509Codec::ParseCertificate(certificate, out.certificates.emplace_back()));
  return Status::Ok();
}

// RFC 6960 section 4.2.2.2. Anybody can write the name of the CA into a certificate, so only the
// key says that the responder is the CA. A delegated responder's key usage, if it has one, must
// allow signing too, and it is held to its validity as any certificate of a path is, when it signed
// and at the moment asked about.
bool MaySignFor(const X509Certificate& responder, const X509Certificate& issuer,
                DateTime produced_at, DateTime moment, bool tolerant) {
  // Equal keys settle it at once: neither the extended key usage nor the validity of the
  // certificate is then looked at.
  if (responder.tbs.public_key_encoded == issuer.tbs.public_key_encoded) return true;
  // The usages are split so that a whole entry must match: a search of the plain text would also
  // find 1.3.6.1.5.5.7.3.9 inside 1.3.6.1.5.5.7.3.91.
  return StringList::Split(responder.GetExtendedKeyUsage(), ", ").Find(oid::kOcspSigning) >= 0 &&
         KeyUsageAllowsSigning(responder) &&
         CertChainHelper::CheckValidityAt(responder, produced_at) == Validity::kValid &&
         CertChainHelper::CheckValidityAt(responder, moment) == Validity::kValid &&
         (tolerant ? CertChainHelper::VerifyCertificateSignature(responder, issuer).ok()
                   : CertChainHelper::IsIssuerOf(issuer, responder));
}

/// The SingleResponses of a BasicOCSPResponse, counted by a cursor over the bytes without
/// building anything; 0 when they cannot be found, which the parser then reports.
size_t CountSingleResponses(std::string_view der) {
  DerFields response, explicit_bytes, bytes, basic, data, responses;
  std::string_view basic_der;
  // The path skips the status, enters [0] and the ResponseBytes, skips the type and opens the
  // OCTET STRING. Within the ResponseData it passes the version, present only when tagged [0],
  // then the responder ID and producedAt, to reach the list.
  const bool found = response.Open(der).ok() && response.Skip().ok() &&
                     response.NextTag() == der_tag::Context(0) &&
                     response.Enter(explicit_bytes).ok() && explicit_bytes.Enter(bytes).ok() &&
                     bytes.Skip().ok() && bytes.ReadContent(basic_der).ok() &&
                     basic.Open(basic_der).ok() && basic.Enter(data).ok() &&
                     (data.NextTag() != der_tag::Context(0) || data.Skip().ok()) &&
                     data.Skip().ok() && data.Skip().ok() && data.Enter(responses).ok();
  return found ? responses.size() : 0;
}

}  // namespace

ByteString OcspSingleResponse::GetRevocationTimeText() const {
  return DateTimeText::Compose(kTimeTextPattern, revocation_time.UtcFields());
}

Status OcspResponse::Parse(std::string_view der, ByteString& error_text) {
  if (der.size() > kMaxSize) return Fail(error_text, "The OCSP response is too large.");
  // Counted before FromDer, which would otherwise build every answer first. 1000 answers pass,
  // 1001 do not.
  if (CountSingleResponses(der) > kMaxSingleResponses)
    return Fail(error_text, "The OCSP response holds too many single responses.");
  CAsnOCSPResponse response;
  ConfigurableObject parse_error;
  // The status is held back, since the fields read before a fault can give a more telling error
  // than the fault itself.
  const Status status = response.FromDer(der, &parse_error);
  // A refusal is reported as such, whatever follows its status.
  if (response.response_status != -1) response_status = response.response_status;
  // A refusal such as tryLater (3) carries no response bytes, so it must end here and not as a
  // missing field. When no status was read, an empty record still says kSuccessful and the checks
  // below decide.
  if (response_status != kSuccessful) return Fail(error_text, response.GetStatusText());

  const CAsnResponseBytes& bytes = response.response_bytes;
  // Asked before the decoding status, so that a body of another type is reported by its type.
  if (!bytes.response_type.empty() && bytes.response_type != oid::kOcspBasic)
    return Fail(error_text, Concat("Unknown ResponseType: ", bytes.response_type));
  if (!status.ok()) {
    const std::string_view text = UnknownChoiceIn(parse_error.last_error_text());
    // A fault that is not an unknown choice returns the parser's own status and leaves error_text
    // untouched.
    return text.empty() ? status : Fail(error_text, text);
  }
  if (bytes.IsEmpty()) return Fail(error_text, "ResponseTypes field is missed");
  // Reading the basic response can still fail and leave the record partly filled, so only the
  // returned status tells whether it may be used.
  encoded = std::move(response.raw_encoding);
  return ReadBasicResponse(response.response_bytes.response, *this);
}

const OcspSingleResponse* OcspResponse::FindSingleResponse(const X509Certificate& subject,
                                                           const X509Certificate& issuer) const {
  for (const OcspSingleResponse& answer : responses) {
    // Each CertID is compared in its own hash algorithm. The pointer leads into `responses` and
    // lives no longer than they do.
    if (OcspCertId::Identifies(answer.cert_id, subject, issuer)) return &answer;
  }
  return nullptr;
}

bool OcspResponse::MatchesResponderId(const X509Certificate& candidate) const {
  if (responder_name)
    return X509Codec::NamesMatch(responder_name_encoded, candidate.tbs.subject_encoded);
  ByteString hash;
  // The KeyHash of a responder ID is SHA-1 by definition, whatever hash the CertIDs use. A key
  // that cannot be hashed counts as no match.
  return OcspCertId::HashPublicKey("SHA1", candidate, hash).ok() && hash == responder_key_hash;
}

Status OcspResponse::Verify(const X509Certificate& issuer, std::span<const X509Certificate> known,
                            DateTime moment, ByteString& error_text, bool tolerant) const {
  const auto matches = [this](const X509Certificate& c) { return MatchesResponderId(c); };
  PointerList<const X509Certificate> signers;
  // The responder ID only picks candidates; MaySignFor decides on their authority. A carried
  // certificate that matches is the sole candidate, the first one if several do.
  if (const auto carried = std::ranges::find_if(certificates, matches);
      carried != certificates.end()) {
    signers.push_back(&*carried);
  } else {
    // The issuer is tried without comparing the responder ID, as the signature itself shows
    // whether its key was used.
    signers.push_back(&issuer);
    for (const X509Certificate& candidate : known) {
      if (matches(candidate)) signers.push_back(&candidate);
    }
  }

  // There is at least one signer, so a text is set whenever the loop runs out. It is that of the
  // last candidate: a wrong signature under the issuer's key followed by an expired known
  // responder reports the untrusted certificate.
  std::string_view failure;
  for (const X509Certificate* signer : signers) {
    if (!MaySignFor(*signer, issuer, produced_at, moment, tolerant)) {
      failure = "Untrusted certificate is used to sign the response";
    } else if (X509Codec::VerifySignature(signer->public_key(), signature, tbs_encoded,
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
