#include "validation/ocsp/ocsp_client.h"

#include "asn1/der/der_buffer.h"
#include "certs/chain_helper.h"
#include "validation/errors.h"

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

Status OcspClient::BuildRequest(ByteString& out) const {
  CAsnCertID id;
  VM_TRY(OcspCertId::Build(hash_algorithm_, issuer_, subject_, id));
  DerBuffer der;
  VM_TRY(id.ToDer(der));
  der.Wrap(der_tag::kSequence);  // Request
  der.Wrap(der_tag::kSequence);  // requestList
  if (!nonce_value_.empty()) {
    // requestExtensions [2] EXPLICIT Extensions, holding the one Extension of the nonce.
    der.BeginConstructed(der_tag::Context(2));
    der.BeginConstructed(der_tag::kSequence);
    der.BeginConstructed(der_tag::kSequence);
    VM_TRY(der.AppendOid(kNonceOid));
    der.AppendPrimitive(nonce_value_, der_tag::kOctetString);
    for (int i = 0; i < 3; ++i) der.EndConstructed();
  }
  der.Wrap(der_tag::kSequence);  // TBSRequest
  der.Wrap(der_tag::kSequence);  // OCSPRequest
  out = der.view();
  return Status::Ok();
}

Status OcspClient::ParseResponse(std::string_view der, DateTime moment,
                                 std::span<const X509Certificate> known) {
  const auto response = std::make_shared<OcspResponse>();
  response_ = response;
  VM_TRY(response->Parse(der, error_text_));
  if (!nonce_value_.empty()) {
    // A responder that leaves the nonce out may be replaying an answer to someone else.
    const CAsnExtension* echoed = FindExtension(response->extensions, kNonceOid);
    if (!echoed || echoed->extn_value != nonce_value_) {
      error_text_ = "Invalid Nonce response";
      return error::kOcspFailed;
    }
  }
  VM_TRY(response->Verify(issuer_, known, moment, error_text_));
  // The answer holds what was asked, in the same words: one SingleResponse whose CertID is the
  // request's, byte for byte. Another would let a responder answer a question of its own.
  CAsnCertID asked;
  ByteString asked_der, answered_der;
  VM_TRY(OcspCertId::Build(hash_algorithm_, issuer_, subject_, asked));
  VM_TRY(asked.ToDer(asked_der));
  if (response->responses.size() == 1) VM_TRY(response->responses[0].cert_id.ToDer(answered_der));
  answer_ = asked_der == answered_der ? &response->responses[0] : nullptr;
  if (answer_ && answer_->IsCurrentAt(moment, DateTime::Now(), /*grace_seconds=*/0)) {
    return Status::Ok();
  }
  answer_ = nullptr;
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
