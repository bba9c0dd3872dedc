/*
 * Checks the first signer of a CMS message against content or a digest. Verify parses the
 * signature into a local message and checks its outline, VerifySigner settles the algorithms, the
 * kind of message and the signer's certificate, and VerifySignerInfo does the cryptography. No
 * trust in the certificate is decided here: a success says that its key made the signature.
 * CheckSigningCertificate is separate and reads message_, which Parse fills and Verify leaves
 * alone.
 */
#include "asn1/cms/signing_certificate.h"
#include "asn1/der/der_fields.h"
#include "certs/public_key_ops.h"
#include "cms/cms_engine.h"
#include "cms/oids.h"
#include "crypto/errors.h"
#include "x509/distinguished_name.h"
#include "x509/oid_names.h"
#include "x509/signing.h"

namespace vellumark {
namespace {

using namespace der_tag;

/// What is wrong with the message-digest attribute; empty when it holds this digest.
std::string_view CheckMessageDigest(const CAsnAttributes& attributes, std::string_view digest) {
  std::string_view fault = "Message digest attribute is missing.";
  // Goes through all attributes instead of stopping at the first match, so where the attribute
  // occurs twice, both must hold the digest.
  for (const CAsnAttribute& attribute : attributes.attributes) {
    if (attribute.type != oid::kMessageDigest) continue;
    const std::string_view value = attribute.values.GetItem(0);
    if (attribute.values.size() != 1 || !value.starts_with(kOctetString))
      return "Invalid message digest attribute.";
    if (DerContent(value) != digest) return "Message digest attribute does not match.";
    fault = "";
  }
  return fault;
}

// Whether the signed content-type attribute says TSTInfo. A missing or unreadable attribute counts
// as no.
bool SignsTimestamp(const CAsnSignerInfo& signer) {
  DerFields fields;
  ByteString type;
  return fields.OpenContent(FindAttributeValue(SignedAttributes(signer), oid::kContentType)).ok() &&
         fields.ReadOid(type).ok() && type == oid::kTstInfo;
}

/// RFC 5035 section 5.4.1.1: the issuerSerial names the certificate's issuer, compared as RFC 5280
/// section 7.1 compares names.
bool Names(const CAsnIssuerSerial& id, const X509Certificate& certificate) {
  ByteString name;
  // Only the first general name is considered, and it must be a directory name; an identifier with
  // another kind of name first does not match.
  return !id.issuer.empty() && id.issuer.front().directory_name &&
         id.issuer.front().directory_name->ToDer(name).ok() &&
         X509Codec::NamesMatch(name, certificate.tbs.issuer_encoded) &&
         id.serial == DerContent(certificate.tbs.serial_encoded);
}

// The first version of the identifier has no algorithm field, so its hash is SHA-1.
std::string_view HashOidOf(const CAsnESSCertID&) { return oid::kSha1; }
std::string_view HashOidOf(const CAsnESSCertIDv2& id) { return id.hash_algorithm.algorithm; }

/// Looks at the first ESSCertID or ESSCertIDv2 of an attribute's value.
template <typename SigningCertificate>
Status CheckEssCertId(std::string_view der, const X509Certificate& certificate, bool& matches) {
  SigningCertificate value;
  VM_TRY(value.FromDer(der));
  // `matches` is left untouched on this path and on an issuer mismatch, so the caller sets it to
  // false beforehand.
  if (value.certs.empty()) return Status::Ok();
  const auto& id = value.certs.front();
  // The issuerSerial is optional. If it is there it has to fit as well as the hash; if not, the
  // hash decides alone.
  const bool has_issuer_serial = !id.issuer_serial.IsEmpty() || !id.issuer_serial.serial.empty();
  if (has_issuer_serial && !Names(id.issuer_serial, certificate)) return Status::Ok();

  ByteString hash;
  // A hash that cannot be computed is an error, not a mismatch, as nothing was compared.
  if (!X509Codec::Digest(certificate.encoded, X509Codec::OidToName(HashOidOf(id)), hash).ok())
    return error::kUnsupportedHashAlgorithm;
  matches = hash == id.cert_hash;
  return Status::Ok();
}

}  // namespace

// Checks one signature with a given certificate. Without signed attributes the signature covers
// the content itself. With them it covers the attributes, and the content is bound only through
// the message-digest attribute, so that one is compared first. `content` may be absent when the
// caller has only a digest.
Status VerifySignerInfo(const CAsnSignerInfo& signer, const Certificate& certificate,
                        const AlgorithmIds::DigestIds& digest, std::string_view content_digest,
                        std::optional<std::string_view> content, ConfigurableObject* owner) {
  const auto refuse = [owner](std::string_view text) {
    return ReportError(owner, error::kCmsVerificationFailed, text);
  };
  const ByteString attributes = SignedBytes(signer);
  ByteString hash = content_digest;
  if (!attributes.empty()) {
    const std::string_view fault = CheckMessageDigest(SignedAttributes(signer), content_digest);
    if (!fault.empty()) return refuse(fault);
    // From here the signed bytes are the attributes, which are at hand even if the caller gave
    // only a digest. An EdDSA signature with signed attributes can so be checked in either case.
    content = attributes;
    VM_TRY(X509Codec::Digest(attributes, digest.name, hash));
  }

  const CAsnAlgorithmIdentifier& algorithm = signer.signature_algorithm;
  // RFC 4055 section 3.1: a salt has no negative length, and 1 (0xBC) is the one trailer field.
  // The engine would read a negative length as the digest's.
  if (algorithm.pss && (algorithm.pss->salt_length < 0 ||
                        !(algorithm.pss->trailer_field.empty() ||
                          algorithm.pss->trailer_field == std::string_view("\x01")))) {
    return refuse("CMS signature verification failed.");
  }
  // Without PSS parameters the salt length is passed as -1.
  const SignatureScheme scheme = {digest.name, algorithm.algorithm == oid::kRsaPss,
                                  algorithm.pss ? algorithm.pss->salt_length : -1};
  bool valid = false;
  // The returned status says whether the check could be carried out; `valid` says whether the
  // signature fits.
  const auto verify = [&](std::optional<std::string_view> data, std::string_view digest_value) {
    // EdDSA signs the message itself, so a digest alone cannot be checked.
    return certificate.IsEdwardsKey() && data
               ? PublicKeyOps::VerifyData(certificate, signer.signature, *data, scheme, valid)
               : PublicKeyOps::VerifyLeniently(certificate, signer.signature, digest_value, scheme,
                                               valid);
  };
  Status status = verify(content, hash);
  // RFC 5652 section 5.4 signs the DER encoding; a signer that sent its attributes unsorted may
  // still have signed them sorted.
  if (status.ok() && !valid && !attributes.empty()) {
    const ByteString sorted = DerSignedBytes(signer);
    // If sorting changes nothing, a second check would only repeat the first. The message digest
    // need not be compared again, because the attributes are the same and only their order
    // differs.
    if (!sorted.empty() && sorted != attributes) {
      ByteString sorted_hash;
      VM_TRY(X509Codec::Digest(sorted, digest.name, sorted_hash));
      status = verify(sorted.view(), sorted_hash);
    }
  }
  if (!status.ok())
    return refuse(Concat("Failed to verify CMS signature. Error ", status.code(), '.'));
  return valid ? Status::Ok() : refuse("CMS signature verification failed.");
}

Status CmsEngine::VerifySigner(std::string_view data, CmsInput input, const CAsnSignedData& message,
                               bool require_pss) {
  // Both this and the digest algorithm's front() rely on Verify having refused a message without
  // signers or with other than one digest algorithm.
  const CAsnSignerInfo& signer = message.signer_infos.front();
  const AlgorithmIds::DigestIds* digest =
      AlgorithmIds::DigestFromOid(message.digest_algorithms.front().algorithm);
  if (!digest) return SetError(error::kFailed, "");
  // Compares entries by address. An unknown algorithm in the SignerInfo gives null, which never
  // equals `digest` here, so it is refused too.
  if (AlgorithmIds::DigestFromOid(signer.digest_algorithm.algorithm) != digest)
    return Refuse("CMS signature contains different digest algorithms.");
  if (require_pss && signer.signature_algorithm.algorithm != oid::kRsaPss)
    return Refuse("CMS signature was not signed with RSA-PSS.");
  // An authority signs whatever nonce it is sent, be it a whole document. So a token must not pass
  // as a signature, nor a signature as a token (RFC 5652 section 11.1).
  const bool is_token =
      input == CmsInput::kContent && message.encap_content_info.e_content_type == oid::kTstInfo;
  if (SignsTimestamp(signer) != is_token) return Refuse("Content type attribute does not match.");

  ObjectArray<Certificate> carried;
  VM_TRY(AppendCertificates(message, carried));
  const CmsIdentifier id = IdentifierOf(signer);
  // The message's own certificates come first; those the caller added serve when it does not carry
  // the signer's.
  const Certificate* certificate =
      id.FindIn(carried) ? id.FindIn(carried) : id.FindIn(certificates_);
  if (!certificate) {
    return SetError(error::kNoSignerCertificate,
                    Concat("Cannot find the signer certificate with issuer [", id.issuer,
                           "] and serial number [", id.serial_number, "]."));
  }
  // Copied, because `certificate` points into `carried` or certificates_, and both change at the
  // end. It is set before the signature is checked, so it remains after a refusal.
  signer_certificate_ = *certificate;

  ByteString content_digest;
  const bool is_digest = input == CmsInput::kDigest;
  if (!is_digest) VM_TRY(X509Codec::Digest(data, digest->name, content_digest));
  VM_TRY(VerifySignerInfo(signer, signer_certificate_, *digest,
                          is_digest ? data : content_digest.view(),
                          is_digest ? std::nullopt : std::optional(data), owner()));
  // Replaced only on success; after a failure the caller's certificates are still there for
  // another attempt.
  certificates_ = std::move(carried);
  return Status::Ok();
}

Status CmsEngine::Verify(std::string_view data, std::string_view signature, CmsInput input,
                         bool require_pss) {
  CAsnSignedData message;
  Status status = ParseSignedMessage(signature, message);
  if (status == error::kNoSignature) return Refuse("Not a correct CMS signature.");
  if (!status.ok())
    return Refuse(Concat("Failed to parse CMS signature. ", DescribeDerError(status)));
  if (message.signer_infos.empty()) return Refuse("No signers in CMS signature.");
  if (message.digest_algorithms.size() != 1) {
    return Refuse("CMS signature contains more than one digest algorithm or no digest algorithm.");
  }
  const std::optional<std::string_view> content = ContentOf(message);
  // For a token with empty data, the TSTInfo inside it is what gets verified. Any other message is
  // checked against `data` as given, so empty data there means empty content, even if the message
  // encapsulates some. The view stays valid because `message` outlives the call below.
  if (input == CmsInput::kContent && data.empty() &&
      message.encap_content_info.e_content_type == oid::kTstInfo && content) {
    data = *content;
  }
  status = VerifySigner(data, input, message, require_pss);
  // Keeps the status code of the failed step and puts a prefix before its text.
  return status.ok() ? status
                     : SetError(status, Concat("Unable to verify signature: ", LastErrorText()));
}

Status CmsEngine::CheckSigningCertificate(const Certificate& certificate, bool& matched) const {
  matched = false;
  // With no signer or no certificate to compare, the answer is "not matched" and not an error.
  if (!GetSignerInfo() || !certificate.X509()) return Status::Ok();
  for (const CAsnAttribute& attribute : SignedAttributes(*GetSignerInfo()).attributes) {
    const bool is_v2 = attribute.type == oid::kSigningCertificateV2;
    // Once one attribute has matched, the rest are passed over. A message may carry both versions,
    // and a match in either is enough, but an unreadable one met before a match fails the call.
    if (matched || attribute.values.empty() ||
        (!is_v2 && attribute.type != oid::kSigningCertificate))
      continue;
    const auto check =
        is_v2 ? CheckEssCertId<CAsnSigningCertificateV2> : CheckEssCertId<CAsnSigningCertificate>;
    VM_TRY(check(attribute.values.GetItem(0), *certificate.X509(), matched));
  }
  return Status::Ok();
}

}  // namespace vellumark
