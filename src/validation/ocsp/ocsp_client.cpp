#include "validation/ocsp/ocsp_client.h"

#include "asn1/der/der_buffer.h"
#include "certs/chain_helper.h"
#include "validation/errors.h"
#include "x509/extensions.h"
#include "x509/oid_names.h"
#include "x509/signing.h"

namespace vellumark {
namespace {

constexpr std::string_view kNonceOid = "1.3.6.1.5.5.7.48.1.2";

}  // namespace

void OcspClient::SetNonce(std::string_view nonce) {
  nonce_value_.Clear();
  if (nonce.empty()) return;
  DerBuffer der;
  der.AppendPrimitive(nonce, der_tag::kOctetString);
  nonce_value_ = der.view();
}

Status OcspClient::SetRequestorName(std::string_view text) {
  DerBuffer name;
  VM_TRY(X509Codec::EncodeGeneralNameText(text, name));
  requestor_name_ = name.view();
  return Status::Ok();
}

Status OcspClient::BuildRequest(ByteString& out) const {
  DerBuffer der;
  der.BeginConstructed(der_tag::kSequence);  // TBSRequest; version 1 is the default, not written
  if (!requestor_name_.empty()) {
    der.BeginConstructed(der_tag::Context(1));
    der.Append(requestor_name_);
    der.EndConstructed();
  }
  der.BeginConstructed(der_tag::kSequence);  // requestList
  for (const X509Certificate* subject : subjects_) {
    CAsnCertID id;
    ByteString id_der;
    VM_TRY(OcspCertId::Build(hash_algorithm_, issuer_, *subject, id));
    VM_TRY(id.ToDer(id_der));
    der.AppendPrimitive(id_der, der_tag::kSequence);  // Request, holding the CertID
  }
  der.EndConstructed();
  if (!nonce_value_.empty()) {
    // requestExtensions [2] EXPLICIT Extensions, holding the one Extension of the nonce.
    der.BeginConstructed(der_tag::Context(2));
    der.BeginConstructed(der_tag::kSequence);
    der.BeginConstructed(der_tag::kSequence);
    VM_TRY(der.AppendOid(kNonceOid));
    der.AppendPrimitive(nonce_value_, der_tag::kOctetString);
    for (int i = 0; i < 3; ++i) der.EndConstructed();
  }
  der.EndConstructed();
  if (signer_certificate_ && signer_key_) {
    const ByteString tbs(der.view());
    der.BeginConstructed(der_tag::Context(0));  // optionalSignature [0] EXPLICIT Signature
    VM_TRY(AppendSignature(tbs, der));
    der.EndConstructed();
  }
  der.Wrap(der_tag::kSequence);  // OCSPRequest
  out = der.view();
  return Status::Ok();
}

Status OcspClient::AppendSignature(std::string_view tbs_request, DerBuffer& out) const {
  // SHA-1 for RSA, as responders have long expected; a key of another kind gets the algorithm
  // that it signs with, since sha1WithRSAEncryption over an EC signature verifies for nobody.
  const std::string_view oid = X509Codec::SignatureOidForKey(*signer_key_, "SHA1");
  if (oid.empty()) return error::kFailed;
  std::string_view hash = X509Codec::DigestNameFromSignatureOid(oid);
  if (hash.empty()) hash = "SHA1";
  ByteString signature;
  VM_TRY(X509Codec::SignData(tbs_request, hash, *signer_key_, signature));
  out.BeginConstructed(der_tag::kSequence);  // Signature
  out.BeginConstructed(der_tag::kSequence);  // signatureAlgorithm
  VM_TRY(out.AppendOid(oid));
  if (signer_key_->kind == AsymmetricKey::Kind::kRsa) out.AppendPrimitive("", der_tag::kNull);
  out.EndConstructed();
  out.AppendBitString(signature);
  out.BeginConstructed(der_tag::Context(0));  // certs [0] EXPLICIT SEQUENCE OF Certificate
  out.BeginConstructed(der_tag::kSequence);
  out.Append(signer_certificate_->encoded);
  out.EndConstructed();
  out.EndConstructed();
  out.EndConstructed();
  return Status::Ok();
}

Status OcspClient::ParseResponse(std::string_view der, DateTime moment,
                                 std::span<const X509Certificate> known) {
  const auto response = std::make_shared<OcspResponse>();
  response_ = response;
  answers_.clear();
  VM_TRY(response->Parse(der, error_text_));
  if (!nonce_value_.empty()) {
    // A responder that leaves the nonce out may be replaying an answer to someone else.
    const CAsnExtension* echoed = FindExtension(response->extensions, kNonceOid);
    if (!echoed || echoed->extn_value != nonce_value_) {
      error_text_ = "Invalid Nonce response";
      return error::kOcspFailed;
    }
  }
  VM_TRY(response->Verify(issuer_, known, moment, error_text_, tolerant_));
  // The answer holds what was asked, in the same words and order: one SingleResponse for each
  // Request, whose CertID is the request's byte for byte. Another would let a responder answer a
  // question of its own.
  bool matches = response->responses.size() == subjects_.size();
  for (size_t i = 0; matches && i < subjects_.size(); ++i) {
    CAsnCertID asked;
    ByteString asked_der, answered_der;
    VM_TRY(OcspCertId::Build(hash_algorithm_, issuer_, *subjects_[i], asked));
    VM_TRY(asked.ToDer(asked_der));
    VM_TRY(response->responses[i].cert_id.ToDer(answered_der));
    const OcspSingleResponse& answer = response->responses[i];
    const DateTime now = DateTime::Now();
    matches = asked_der == answered_der && answer.IsCurrentAt(moment, now, /*grace_seconds=*/0) &&
              answer.IsFreshOffTheResponder(now);
    answers_.push_back(&answer);
  }
  if (matches) return Status::Ok();
  answers_.clear();
  error_text_ = "Invalid response";
  return error::kOcspFailed;
}

Status FindIssuerInDownload(std::string_view data, const X509Certificate& subject,
                            std::optional<X509Certificate>& issuer) {
  CertificateStore store;
  VM_TRY(store.Load(data, /*may_be_file=*/false, ""));
  for (const X509Certificate* candidate : store.ListCertificates()) {
    if (!issuer && CertChainHelper::IsIssuerOf(*candidate, subject)) issuer = *candidate;
  }
  return Status::Ok();
}

}  // namespace vellumark
