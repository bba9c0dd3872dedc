#include "cms/cms_engine.h"
#include "cms/oids.h"
#include "crypto/errors.h"
#include "x509/oid_names.h"
#include "x509/signing.h"

namespace vellumark {
namespace {

using namespace der_tag;

Status AppendQualifier(std::string_view type, std::string_view value, DerBuffer& out) {
  out.BeginConstructed(kSequence);
  VM_TRY(out.AppendOid(type));
  out.Append(value);
  out.EndConstructed();
  return Status::Ok();
}

Status UnsupportedDigest(const OwnedObject& engine) {
  return engine.SetError(error::kHashFailed, "Unsupported hash algorithm.");
}

}  // namespace

void CmsEngine::AddSignedAttribute(std::string_view oid, std::string_view value) {
  signed_attributes_.push_back({oid, {value}});
}

// RFC 2634 section 5.4, and RFC 5035.
Status CmsEngine::AddSigningCertificate(int version, const Certificate& certificate,
                                        std::string_view hash_name) {
  const CmsDigest* digest = CmsDigest::FromName(version == 0 ? "SHA1" : hash_name);
  if (!digest) return UnsupportedDigest(*this);
  if (!certificate.X509()) return error::kNoCertificate;
  ByteString hash;
  VM_TRY(CertKeyUtil::Digest(certificate.GetDer(), digest->name, hash));

  DerBuffer id;
  if (version != 0) VM_TRY(AppendDigestAlgorithm(digest->oid, id));
  id.AppendPrimitive(hash, kOctetString);
  const TbsCertificate& tbs = certificate.X509()->tbs;
  id.AppendPrimitive(
      Concat(DerElement(kSequence, DerElement(Context(4), tbs.issuer_encoded)), tbs.serial_encoded),
      kSequence);
  // The ID, the list of IDs, and the attribute's value.
  for (int level = 0; level < 3; ++level) id.Wrap(kSequence);
  AddSignedAttribute(version == 0 ? oid::kSigningCertificate : oid::kSigningCertificateV2, id);
  return Status::Ok();
}

Status CmsEngine::AddSignaturePolicy(const SignaturePolicy& policy) {
  DerBuffer der, qualifiers;
  if (!der.AppendOid(policy.oid).ok())
    return SetError(error::kDerEncode, "Invalid signature policy identifier.");
  der.BeginConstructed(kSequence);
  if (!AppendDigestAlgorithm(X509Codec::HashOidFromName(policy.hash_name), der).ok())
    return UnsupportedDigest(*this);
  der.AppendPrimitive(policy.hash, kOctetString);
  der.EndConstructed();

  if (!policy.uri.empty())
    VM_TRY(AppendQualifier(oid::kPolicyUri, DerElement(kIa5String, policy.uri), qualifiers));
  if (!policy.user_notice.empty()) {
    VM_TRY(AppendQualifier(oid::kPolicyUserNotice,
                           DerElement(kSequence, DerElement(kUtf8String, policy.user_notice)),
                           qualifiers));
  }
  if (!qualifiers.empty()) der.AppendPrimitive(qualifiers, kSequence);
  AddSignedAttribute(oid::kSignaturePolicy, DerElement(kSequence, der));
  return Status::Ok();
}

Status CmsEngine::Sign(std::string_view data, CmsInput input, const Certificate& signer,
                       std::string_view hash_name, bool use_pss, ByteString& out) {
  const CmsDigest* digest = CmsDigest::FromName(hash_name);
  if (!digest) return UnsupportedDigest(*this);
  content_type_ = oid::kSignedData;
  message_ = {};
  message_.digest_algorithms = {{.oid = digest->oid}};
  message_.content_type = oid::kData;
  for (const Certificate& certificate : certificates_)
    message_.certificates.Append(certificate.GetDer());
  if (certificates_.empty()) message_.certificates.Append(signer.GetDer());
  message_.crls = revocation_.crls();

  ByteString hash = data;
  if (input == CmsInput::kContent) {
    message_.content = data;
    VM_TRY(CertKeyUtil::Digest(data, digest->name, hash));
  }
  const CmsSignedDataBuilder builder = {signer, *digest, use_pss, oid::kData, signed_attributes_,
                                        signer_};
  VM_TRY(builder.BuildSignerInfo(hash, message_.signers.emplace_back()));
  VM_TRY(AddRevocationValues());
  return Encode(out);
}

}  // namespace vellumark
