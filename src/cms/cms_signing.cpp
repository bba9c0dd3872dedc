/*
 * Builds a SignedData with one signer. The Add methods collect signed attributes in
 * signed_attributes_, and Sign then fills message_ with certificates, CRLs and content, has
 * CmsSignedDataBuilder make the SignerInfo, adds the OCSP responses as an unsigned attribute and
 * encodes the result. Attributes therefore have to be added before Sign, since the signature
 * covers them.
 */
#include "asn1/cms/signing_certificate.h"
#include "asn1/der/der_node.h"
#include "cms/cms_engine.h"
#include "cms/oids.h"
#include "crypto/errors.h"
#include "x509/distinguished_name.h"
#include "x509/oid_names.h"
#include "x509/signing.h"

namespace vellumark {
namespace {

using namespace der_tag;

// Completes a certificate identifier of either version with the issuer, the serial number and a
// hash of the whole certificate, and adds it as the sole entry of the attribute. For version 2 the
// caller has already set the hash algorithm in `id`.
template <typename CertId>
Status AddCertId(CertId id, const X509Certificate& certificate, std::string_view hash_name,
                 std::string_view type, CAsnAttributes& out) {
  CAsnName issuer;
  VM_TRY(issuer.FromDer(certificate.tbs.issuer_encoded));
  id.issuer_serial.AddIssuerName(issuer);
  // The field takes the integer's content without tag and length: 02 02 01 00 becomes 01 00.
  id.issuer_serial.serial = DerContent(certificate.tbs.serial_encoded);
  VM_TRY(X509Codec::Digest(certificate.encoded, hash_name, id.cert_hash));
  SigningCertificateOf<CertId> value;
  value.certs.push_back(std::move(id));
  return out.Add(type, value, nullptr);
}

void AddQualifier(std::string_view type, std::string_view value, CAsnSignaturePolicyId& id) {
  CAsnSigPolicyQualifierInfo& qualifier = id.sig_policy_qualifiers.emplace_back();
  qualifier.sig_policy_qualifier_id = type;
  qualifier.sig_qualifier = value;
}

Status UnsupportedDigest(const OwnedObject& engine) {
  return engine.SetError(error::kUnsupportedHashAlgorithm, "Unsupported hash algorithm.");
}

}  // namespace

void CmsEngine::AddSignedAttribute(std::string_view oid, std::string_view value) {
  signed_attributes_.Add(oid, value);
}

// RFC 2634 section 5.4, and RFC 5035.
Status CmsEngine::AddSigningCertificate(int version, const Certificate& certificate,
                                        std::string_view hash_name) {
  // Version 0 ignores `hash_name`: ESSCertID has no field to name an algorithm, and its hash is
  // SHA-1 by definition. Any other version gives ESSCertIDv2, which names its own.
  const AlgorithmIds::DigestIds* digest =
      AlgorithmIds::FindDigest(version == 0 ? "SHA1" : hash_name);
  if (!digest) return UnsupportedDigest(*this);
  if (!certificate.X509()) return error::kNoCertificate;
  if (version == 0) {
    return AddCertId(CAsnESSCertID(), *certificate.X509(), digest->name, oid::kSigningCertificate,
                     signed_attributes_);
  }
  CAsnESSCertIDv2 id;
  id.hash_algorithm.algorithm = digest->oid;
  return AddCertId(std::move(id), *certificate.X509(), digest->name, oid::kSigningCertificateV2,
                   signed_attributes_);
}

Status CmsEngine::AddSignaturePolicy(const SignaturePolicy& policy) {
  CAsnSignaturePolicyId id;
  id.sig_policy_id = policy.oid;
  id.sig_policy_hash.hash_algorithm.algorithm = X509Codec::HashOidFromName(policy.hash_name);
  id.sig_policy_hash.hash_value = policy.hash;
  // A hash name that did not map to an OID is caught here, before it can be encoded.
  if (!X509Codec::IsDottedOid(id.sig_policy_hash.hash_algorithm.algorithm))
    return UnsupportedDigest(*this);

  if (!policy.uri.empty()) AddQualifier(oid::kPolicyUri, DerElement(kIa5String, policy.uri), id);
  if (!policy.user_notice.empty()) {
    // The notice is a SEQUENCE whose optional parts may be left out; here it has only the explicit
    // text.
    AddQualifier(oid::kPolicyUserNotice,
                 DerElement(kSequence, DerElement(kUtf8String, policy.user_notice)), id);
  }
  if (signed_attributes_.Add(oid::kSignaturePolicy, id, nullptr).ok()) return Status::Ok();
  return SetError(error::kDerEncode, "Invalid signature policy identifier.");
}

Status CmsEngine::Sign(std::string_view data, CmsInput input, const Certificate& signer,
                       std::string_view hash_name, bool use_pss, ByteString& out) {
  const AlgorithmIds::DigestIds* digest = AlgorithmIds::FindDigest(hash_name);
  if (!digest) return UnsupportedDigest(*this);
  // From here on any parsed message is replaced, and a later failure leaves the new one half
  // built.
  content_type_ = oid::kSignedData;
  message_ = {};
  message_.version = 1;
  message_.digest_algorithms.emplace_back().algorithm = digest->oid;
  message_.encap_content_info.e_content_type = oid::kData;
  for (const Certificate& certificate : certificates_)
    message_.certificates.emplace_back().encoded = certificate.GetDer();
  // The signer's certificate is embedded by itself only if the list is empty. A caller that adds
  // certificates has to add the signer's too if the message is to carry it.
  if (certificates_.empty()) message_.certificates.emplace_back().encoded = signer.GetDer();
  for (const std::string_view crl : revocation_.crls()) message_.crls.emplace_back().encoded = crl;

  // For CmsInput::kDigest the data already is the digest, and no content is put in the message.
  ByteString hash = data;
  if (input == CmsInput::kContent) {
    message_.encap_content_info.e_content = data;
    // Tells content that is present but zero bytes long from a detached signature, which has none.
    message_.encap_content_info.attached_empty = data.empty();
    VM_TRY(X509Codec::Digest(data, digest->name, hash));
  }
  // signed_attributes_ is not cleared by signing, so a second Sign without a Reset uses the same
  // attributes again.
  const CmsSignedDataBuilder builder = {signer, *digest, use_pss, oid::kData, signed_attributes_,
                                        signer_};
  VM_TRY(builder.BuildSignerInfo(hash, message_.signer_infos.emplace_back()));
  VM_TRY(AddRevocationValues());
  return Encode(out);
}

}  // namespace vellumark
