// Signatures whose Contents is a bare PKCS#1 value (ISO 32000-1, 12.8.3.2).

#include "asn1/der/der_buffer.h"
#include "asn1/der/der_fields.h"
#include "certs/chain_helper.h"
#include "certs/public_key_ops.h"
#include "core/number_util.h"
#include "core/string_util.h"
#include "crypto/errors.h"
#include "crypto/pk/rsa_engine.h"
#include "security/public_key_handler.h"

namespace vellumark {
namespace {

/// Contents holds the value as an OCTET STRING, and padding after it.
std::string_view ExtractSignatureValue(std::string_view contents) {
  return contents.starts_with(der_tag::kOctetString) ? DerContent(contents) : "";
}

/// Nothing in the dictionary names the digest, but the DigestInfo inside the signature does. This
/// only picks the digest, and proves nothing.
std::string_view DetectHashAlgorithm(const Certificate& signer, std::string_view value) {
  RsaKey key;
  RsaEngine rsa;
  ByteString block;
  if (!signer.IsRsaKey() || !signer.GetKey()->GetRsaKey(key, /*public_only=*/true).ok() ||
      !rsa.SetKey(key).ok() || !rsa.PublicOperation(value, block).ok()) {
    return {};
  }
  std::string_view rest = StripLeadingZeros(block);
  CutAtChar(rest, '\0');
  DerFields digest_info;
  AlgorithmIdentifier algorithm;
  if (!digest_info.Open(rest).ok() ||
      !X509Codec::ReadAlgorithmIdentifier(digest_info, algorithm).ok())
    return {};
  const AlgorithmIds::DigestIds* digest = AlgorithmIds::DigestFromOid(algorithm.oid);
  return digest ? digest->name : "";
}

}  // namespace

Status PublicKeySecurityHandler::ReadSignatureEntries(const PdfDictionary& signature) {
  VM_TRY(signature.GetName("SubFilter", sub_filter_));
  certificates_.clear();
  const PdfArray* chain = signature.Find<PdfArray>("Cert");
  for (int i = 0; i < (chain ? chain->Count() : 1); ++i) {
    const auto* der = chain ? chain->Find<PdfString>(i) : signature.Find<PdfString>("Cert");
    if (!der) continue;
    Certificate certificate;
    VM_TRY(certificate.SetEncoded(der->GetValue()));
    certificates_.push_back(std::move(certificate));
  }
  return sub_filter_ == kRsaSha1SubFilter ? signature.RequireString("Contents", signature_contents_)
                                          : Status::Ok();
}

Status PublicKeySecurityHandler::LoadSignatureDictionary(PdfDictionary& signature, ReferenceKind) {
  if (!ReadSignatureEntries(signature).ok()) {
    return SetError(error::kBadSecurityHandlerInfo,
                    Concat("Invalid security handler information.\t", LastErrorText()));
  }
  if (sub_filter_ == kRsaSha1SubFilter) {
    hash_name_ = certificates_.empty()
                     ? ""
                     : DetectHashAlgorithm(certificates_.front(),
                                           ExtractSignatureValue(signature_contents_));
  }
  return Status::Ok();
}

const Certificate* PublicKeySecurityHandler::GetSignerCertificate() {
  return certificates_.empty() ? nullptr : &certificates_.front();
}

Status PublicKeySecurityHandler::BeginDigest() {
  if (digest_.InitByName(RangeDigestName()).ok()) return Status::Ok();
  return SetError(error::kUnsupportedHashAlgorithm, "Unsupported hash algorithm.");
}

Status PublicKeySecurityHandler::UpdateDigest(std::string_view data) {
  digest_.Update(data);
  return Status::Ok();
}

Status PublicKeySecurityHandler::FinishDigest(ByteString& digest) {
  digest = digest_.Final();
  return Status::Ok();
}

Status PublicKeySecurityHandler::VerifySignature(std::string_view digest, bool& valid) {
  valid = false;
  if (sub_filter_ != kRsaSha1SubFilter) return RefuseSubFilter();
  const std::string_view value = ExtractSignatureValue(signature_contents_);
  if (value.empty()) return Status::Ok();
  if (certificates_.empty())
    return SetError(error::kSignerCertificateMissing, "No signer certificate found.");
  return PublicKeyOps::VerifyHash(certificates_.front(), value, digest,
                                  {.hash_name = RangeDigestName()}, valid);
}

Status PublicKeySecurityHandler::RequireSigningCertificate() const {
  if (certificate() && certificate()->HasPrivateKey()) return Status::Ok();
  return SetError(error::kNoSigningCertificate, "No signing certificate found.");
}

Status PublicKeySecurityHandler::WriteSignatureDictionary(PdfDictionary& signature) {
  VM_TRY(RequireSigningCertificate());
  signature.SetName("SubFilter", kRsaSha1SubFilter);
  PointerList<const Certificate> pool;
  for (const Certificate& known : certificates_) pool.push_back(&known);
  const PointerList<const Certificate> chain = CertChainHelper::BuildChain(*certificate(), pool);
  if (chain.size() == 1) {
    signature.SetString("Cert", certificate()->GetDer());
    return Status::Ok();
  }
  PdfArray& list = signature.AddArray("Cert");
  for (const Certificate* link : chain) list.AppendString(link->GetDer());
  return Status::Ok();
}

Status PublicKeySecurityHandler::GetSignatureSize(int& size) {
  VM_TRY(RequireSigningCertificate());
  const ByteString largest_value(certificate()->GetPublicKeyLength() / 8 + 1, '\0');
  size = static_cast<int>(DerElement(der_tag::kOctetString, largest_value).size());
  return Status::Ok();
}

Status PublicKeySecurityHandler::SignDigest(std::string_view digest, ByteString& signature) {
  VM_TRY(RequireSigningCertificate());
  if (!certificate()->IsRsaKey())
    return SetError(error::kUnsupportedHashAlgorithm, "Unsupported hash algorithm.");
  ByteString value;
  if (!PublicKeyOps::SignHash(*certificate(), digest, {.hash_name = RangeDigestName()}, value)
           .ok()) {
    return error::kCryptoFailed;
  }
  signature = DerElement(der_tag::kOctetString, value);
  return Status::Ok();
}

}  // namespace vellumark
