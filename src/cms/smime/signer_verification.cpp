#include <algorithm>

#include "asn1/der/der_fields.h"
#include "certs/public_key_ops.h"
#include "cms/cms_engine.h"
#include "cms/oids.h"
#include "cms/smime/cms_dumper.h"
#include "cms/smime/signature_verifier.h"
#include "core/string_util.h"
#include "x509/distinguished_name.h"
#include "x509/oid_names.h"

namespace vellumark {
namespace {

constexpr std::string_view kCategory = "VERIFY";
constexpr std::string_view kNotVerified = "The message signature could not be verified.";
constexpr std::string_view kDigestMismatch = "Mismatch in message digest algorithm information.";
constexpr std::string_view kExpectedSerial = " The expected certificate's serial number is: ";

/// RSA and ECDSA, bare or with a digest.
constexpr std::string_view kSignatureAlgorithms[] = {
    oid::kRsaEncryption,   oid::kRsaPss,          oid::kMd5WithRsa,      oid::kSha1WithRsa,
    oid::kSha256WithRsa,   oid::kSha384WithRsa,   oid::kSha512WithRsa,   oid::kSha224WithRsa,
    oid::kEcPublicKey,     oid::kEcdsaWithSha1,   oid::kEcdsaWithSha224, oid::kEcdsaWithSha256,
    oid::kEcdsaWithSha384, oid::kEcdsaWithSha512,
};

ByteString SerialOf(const SignerInfoRecord& signer) {
  return StringUtil::HexEncode(signer.serial_number, /*lower_case=*/true);
}

/// An empty certificate when the list has none of this signer.
Certificate FindCertificate(const SignerInfoRecord& signer, const ObjectArray<Certificate>& list) {
  for (const Certificate& certificate : list) {
    if (!certificate.X509()) continue;
    const bool matches = signer.subject_key_identifier.empty()
                             ? X509Codec::IsIssuerAndSerialOf(signer.issuer_der, SerialOf(signer),
                                                              *certificate.X509())
                             : signer.subject_key_identifier == KeyIdentifierOf(certificate);
    if (matches) return certificate;
  }
  return {};
}

// RFC 8551 section 2.5.2.
Status ParseSmimeCapabilities(std::string_view value, ByteString& out) {
  DerFields list, capability;
  StringArray seen;
  VM_TRY(list.Open(value));
  for (ByteString oid; !list.empty();) {
    VM_TRY(list.Enter(capability));
    VM_TRY(capability.ReadOid(oid));
    const std::string_view name = X509Codec::OidToName(oid);
    if (seen.Find(name) >= 0) continue;
    seen.Append(name);
    out.Append(Concat(out.empty() ? "" : ",", name));
  }
  return Status::Ok();
}

}  // namespace

Status CmsSignatureVerifier::VerifySigners() {
  const ObjectArray<SignerInfoRecord>& signers = signed_data_.signers;
  Log(1, Concat("SignerInfo size : ", signers.size()), kCategory);
  for (const CertificateChoiceRecord& choice : signed_data_.certificates) {
    if (choice.has_certificate()) {
      message_certificates_.emplace_back(choice.certificate);
    } else if (choice.extended_certificate) {
      message_certificates_.emplace_back(choice.extended_certificate->info.certificate);
    } else if (listener) {
      listener
          ->FireError(error::kCmsVerificationFailed,
                      "Signed content contained an empty certificate.")
          .Ignore();
    }
  }
  if (signers_only) {
    for (const SignerInfoRecord& signer : signers)
      Announce(signer, FindCertificate(signer, message_certificates_));
    return Status::Ok();
  }

  const CmsDumper dumper(log_target(), kCategory);
  dumper.DumpCertificates(signed_data_);
  dumper.DumpSignerInfos(signed_data_);
  if (signed_data_.digest_algorithms.size() != 1)
    return Refuse("Signed message contained multiple message digests, or else none.");
  if (signers.empty()) return Refuse("Message was signed by multiple signers, or none.");

  Status first_failure;
  ByteString first_text;
  for (size_t i = 0; i < signers.size(); ++i) {
    Result result;
    const Status status = VerifySigner(signers[i], result);
    if (status.ok()) {
      Log(2, Concat("Matched SignerInfo index: ", i), kCategory);
      result_ = std::move(result);
      return status;
    }
    if (i == 0) {
      first_failure = status;
      first_text = last_error_text();
    }
  }
  return SetError(first_failure, first_text);
}

Status CmsSignatureVerifier::VerifySigner(const SignerInfoRecord& signer, Result& result) {
  VM_TRY(CheckAlgorithms(signer));
  PssParams pss;
  result.used_pss = signer.signature_algorithm.oid == oid::kRsaPss;
  if (result.used_pss)
    VM_TRY(X509Codec::ParsePssParams(signer.signature_algorithm.parameters, pss));

  VM_TRY(FindSignerCertificate(signer, result.signer_certificate));
  const Certificate& certificate = result.signer_certificate;
  Log(1,
      Concat("Matched Issuer      : ",
             X509Codec::NormalizeDistinguishedName(certificate.GetIssuer())),
      kCategory);
  Log(1, Concat("Matched SerialNumber: ", certificate.GetSerialNumber()), kCategory);
  bool follows = false;
  for (const Certificate& carried : message_certificates_) {
    if (follows) result.chain_certificates.Append(carried.GetPem());
    follows = follows || carried.GetSerialNumber() == certificate.GetSerialNumber();
  }

  const AlgorithmIds::DigestIds* digest = nullptr;
  VM_TRY(FinishDigest(digest, result.content_digest));
  result.digest_algorithm = digest->oid;
  Log(2,
      Concat("Computed hash: ", StringUtil::HexEncode(result.content_digest, /*lower_case=*/true)),
      kCategory);
  ByteString hash = result.content_digest;
  if (ByteString attributes = signer.signed_attributes_der; !attributes.empty()) {
    VM_TRY(CheckAttributes(signer, result));
    attributes[0] = der_tag::kSet;
    VM_TRY(CryptoProvider::HashDataByName(digest->name, attributes, hash));
  }

  // RFC 4055 section 3.1: a salt has no negative length, and 1 (0xBC) is the one trailer field.
  // The engine would read a negative length as the digest's.
  if (result.used_pss && (pss.salt_length < 0 || pss.trailer_field != 1)) {
    return Refuse(kNotVerified);
  }
  bool valid = false;
  const SignatureScheme scheme = {digest->name, result.used_pss,
                                  result.used_pss ? pss.salt_length : -1};
  VM_TRY(PublicKeyOps::VerifyLeniently(certificate, signer.signature, hash, scheme, valid));
  return valid ? Status::Ok() : Refuse(kNotVerified);
}

Status CmsSignatureVerifier::CheckAlgorithms(const SignerInfoRecord& signer) {
  const std::string_view algorithm = signer.signature_algorithm.oid;
  if (require_pss && algorithm != oid::kRsaPss)
    return SetError(error::kCannotDecryptMessage, "S/MIME message was not signed with RSASSA-PSS.");
  if (signer.digest_algorithm.oid != signed_data_.digest_algorithms.front().oid)
    return SetError(error::kCmsFailure, kDigestMismatch);
  if (std::ranges::count(kSignatureAlgorithms, algorithm) == 0)
    return SetError(error::kCmsFailure, "Message digest was encrypted with unknown algorithm.");
  return Status::Ok();
}

Status CmsSignatureVerifier::FindSignerCertificate(const SignerInfoRecord& signer,
                                                   Certificate& out) {
  Log(1,
      Concat("Attempting to find a matching certificate in SignerCerts. SignerCerts count: ",
             signer_certificates.size()),
      kCategory);
  VM_TRY(FindGivenCertificate(signer, out));
  if (signer_certificates.empty()) {
    Log(1,
        Concat("Attempting to find a matching certificate in signature (",
               X509Codec::NormalizeDistinguishedName(signer.issuer), ')'),
        kCategory);
    out = FindCertificate(signer, message_certificates_);
  }
  Announce(signer, out);
  if (out.X509()) return Status::Ok();

  Log(1, "Could not find certificate in signature, check SingerCerts again", kCategory);
  VM_TRY(FindGivenCertificate(signer, out));
  if (out.X509()) return Status::Ok();
  if (!signer_certificates.empty()) return Refuse(kNotVerified);
  if (message_certificates_.empty()) {
    return SetError(
        error::kSignerCertificateNotProvided,
        Concat("A certificate was not provided, and was not included in the signed message.",
               kExpectedSerial, SerialOf(signer), '.'));
  }
  return SetError(error::kSignerNotAmongCertificates,
                  Concat("Could not find a certificate matching the signature.", kExpectedSerial,
                         SerialOf(signer)));
}

Status CmsSignatureVerifier::FindGivenCertificate(const SignerInfoRecord& signer,
                                                  Certificate& out) {
  out = FindCertificate(signer, signer_certificates);
  const auto is_whole_store = [](const Certificate& given) { return given.GetSubject() == "*"; };
  if (out.X509() || std::ranges::none_of(signer_certificates, is_whole_store)) return Status::Ok();
  return SetError(error::kSignerNotAmongCertificates,
                  Concat("The certificate was not found in the specified store.", kExpectedSerial,
                         SerialOf(signer)));
}

Status CmsSignatureVerifier::FinishDigest(const AlgorithmIds::DigestIds*& algorithm,
                                          ByteString& out) {
  const std::string_view oid = signed_data_.digest_algorithms.front().oid;
  algorithm = AlgorithmIds::DigestFromOid(oid);
  if (!algorithm) return Refuse(Concat("Unsupported hash algorithm: ", oid));
  const auto running = std::ranges::find(digests_, algorithm, &RunningDigest::algorithm);
  if (running == digests_.end()) return SetError(error::kCmsFailure, kDigestMismatch);
  // On a copy, since the next signer needs it again.
  out = Digest(running->state).Final();
  return Status::Ok();
}

Status CmsSignatureVerifier::CheckAttributes(const SignerInfoRecord& signer, Result& result) {
  bool has_digest = false;
  for (const AttributeRecord& attribute : signer.signed_attributes) {
    const std::string_view value = attribute.values.GetItem(0);
    if (attribute.oid == oid::kMessageDigest) {
      if (attribute.values.size() != 1)
        return Refuse("Could not find Message Digest in authenticatedAttributes.");
      if (value != result.content_digest)
        return Refuse("Unable to verify signature: Message digest mismatch in signature.");
      has_digest = true;
    } else if (attribute.oid == oid::kSmimeCapabilities && !value.empty()) {
      VM_TRY(ParseSmimeCapabilities(value, result.capabilities));
    } else if (attribute.oid == oid::kSigningTime) {
      result.signing_time = value;
    }
  }
  return has_digest ? Status::Ok() : Refuse("Unable to find message digest in signature.");
}

void CmsSignatureVerifier::Announce(const SignerInfoRecord& signer,
                                    const Certificate& certificate) const {
  if (!listener) return;
  ByteString key_identifier = signer.subject_key_identifier;
  key_identifier.HexEncodeInPlace(/*lower_case=*/signers_only);
  listener
      ->FireSignerInfo({signer.issuer, SerialOf(signer), key_identifier},
                       certificate.X509() ? certificate.GetPem() : ByteString())
      .Ignore();
}

}  // namespace vellumark
