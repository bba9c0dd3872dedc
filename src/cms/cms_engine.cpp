/*
 * Moves one CMS message between its bytes and message_, and answers questions about its first
 * signer. Parse fills encoded_, content_type_ and message_, and the accessors and Encode read the
 * last two, so before a Parse or a Sign they find no signer. The signer's certificate is searched
 * for on request and kept in signer_certificate_.
 */
#include "cms/cms_engine.h"

#include "asn1/der/der_fields.h"
#include "certs/chain_helper.h"
#include "cms/oids.h"
#include "crypto/provider/crypto_provider.h"

namespace vellumark {

void CmsEngine::Reset() {
  // Moving a fresh engine in clears every member, so a new one needs no line here unless it has to
  // survive.
  CmsEngine fresh(owner());
  fresh.listener_ = listener_;
  fresh.signer_ = signer_;
  *this = std::move(fresh);
}

Status CmsEngine::Parse(std::string_view data) {
  DerNode element;
  VM_TRY(element.ParseHeader(data));
  encoded_ = element.encoded;
  message_ = {};
  signer_certificate_.Reset();

  std::string_view content;
  // Works on encoded_, the engine's own copy of the first element, so trailing bytes never reach
  // the parser.
  Status status = ParseContentInfo(encoded_, content_type_, content);
  // Another content type succeeds with message_ empty, hence with no signers.
  if (status.ok() && content_type_ == oid::kSignedData) status = ParseSignedData(content, message_);
  if (status.ok()) return status;
  message_ = {};
  return SetError(error::kBadPkcs7, Concat("Invalid PKCS#7 data. ", DescribeDerError(status)));
}

Status CmsEngine::Encode(ByteString& out) const {
  if (content_type_ != oid::kSignedData)
    return SetError(error::kDerEncode, "SignedData must be specified.");
  return EncodeSignedMessage(message_, out);
}

CryptoAlgorithmId CmsEngine::GetSignerHashAlgorithmId() const {
  const AlgorithmIds::DigestIds* digest =
      GetSignerInfo() ? AlgorithmIds::DigestFromOid(GetSignerInfo()->digest_algorithm.algorithm)
                      : nullptr;
  return digest ? CryptoProvider::GetDigestAlgorithmId(digest->name) : CryptoAlgorithmId::kUnknown;
}

std::string_view CmsEngine::GetSignatureValue() const {
  return GetSignerInfo() ? GetSignerInfo()->signature.view() : "";
}

Status CmsEngine::SetSignatureValue(std::string_view value) {
  if (!GetSignerInfo()) return SetError(error::kNoSignature, "No signature.");
  // encoded_ keeps the bytes as parsed; Encode gives the message with the new value.
  message_.signer_infos.front().signature = value;
  return Status::Ok();
}

Status CmsEngine::GetSignerCertificate(const Certificate*& out) {
  out = nullptr;
  if (!signer_certificate_.X509() && GetSignerInfo()) {
    ObjectArray<Certificate> carried;
    VM_TRY(AppendCertificates(message_, carried));
    // `found` points into the local list, so the certificate is copied to the member that `out`
    // will point to.
    if (const Certificate* found = IdentifierOf(*GetSignerInfo()).FindIn(carried))
      signer_certificate_ = *found;
  }
  if (signer_certificate_.X509()) out = &signer_certificate_;
  return Status::Ok();
}

void CmsEngine::AddCertificate(const Certificate& certificate) {
  CertChainHelper::AddUniqueCertificate(certificates_, certificate);
}

void CmsEngine::AddCertificates(const ObjectArray<Certificate>& certificates) {
  for (const Certificate& certificate : certificates) AddCertificate(certificate);
}

}  // namespace vellumark
