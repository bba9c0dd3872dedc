/*
 * Creates signatures: estimates the room they need, writes their dictionary entries and turns the
 * document digest into an encoded CMS signature or time-stamp token. GetSignatureSize comes before
 * SignDigest, since it gathers into signer_archive_ the certificates and revocation data that
 * BuildCmsSignature embeds. In a deferred mode SignDigest leaves the work unfinished, and
 * CompleteDeferredSignature later takes in the remote part and adds the time-stamp. Tokens are
 * obtained through CheckedTimestampSource, which judges them before they reach the document.
 */
#include "certs/chain_helper.h"
#include "core/number_util.h"
#include "core/string_util.h"
#include "pdf/object_helpers.h"
#include "signatures/object_digest.h"
#include "signatures/signature_handler.h"
#include "signatures/signature_policies.h"
#include "signatures/sub_filters.h"

namespace vellumark {
namespace {

// The size of a signature is estimated from above, in bytes.
constexpr size_t kTokenSize = 8192;
// A CMS built remotely cannot be measured from its parts beforehand, so fixed sizes are reserved
// for it.
constexpr size_t kRemoteCmsSize = 16384;
constexpr size_t kRemoteCmsWithRevocationSize = 32764;
constexpr size_t kFixedOverhead = 740;
constexpr size_t kArchiveOverhead = 128;
constexpr size_t kItemOverhead = 32;
constexpr size_t kRsaOverhead = 41;
// Counted for a key that is not RSA, whatever its length.
constexpr size_t kOtherKeySize = 3072;

// CRLs of 1000 and 500 bytes give 128 + 1032 + 532 = 1692. An empty archive still counts 128.
size_t EstimateArchiveSize(const RevocationInfoArchive& archive) {
  size_t size = kArchiveOverhead;
  for (const std::string_view der : archive.crls()) size += der.size() + kItemOverhead;
  for (const std::string_view der : archive.ocsp_responses()) size += der.size() + kItemOverhead;
  return size;
}

// A legacy signature carries the data whatever the option says.
bool EmbedsRevocationInfo(const SignatureOptions& options) {
  return options.kind == SignatureKind::kLegacy || options.embed_revocation_info;
}

std::string_view SubFilterFor(const SignatureOptions& options) {
  using namespace sub_filter_name;
  if (options.kind == SignatureKind::kLegacy) return options.detached ? kPkcs7Detached : kPkcs7Sha1;
  if (options.kind == SignatureKind::kDocumentTimestamp) return kDocumentTimestamp;
  return options.brazilian_sub_filter ? kBrazilianPades : kCades;
}

// ISO 32000-1, 7.12.
void AddExtension(PdfDictionary& extensions, std::string_view prefix, int level,
                  bool keep_existing) {
  auto* extension = extensions.Find<PdfDictionary>(prefix);
  // The existing level is kept as it is, without comparing it with the one wanted.
  if (extension && keep_existing) return;
  if (!extension) extension = &extensions.AddDictionary(prefix);
  extension->SetName("BaseVersion", "1.7");
  extension->SetInteger("ExtensionLevel", level);
  extension->MarkEnclosingChanged();
}

// Each line gives a name and a value in hexadecimal. A line that lacks either is skipped without
// an error.
void AddCustomAttributes(std::string_view lines, CmsEngine& cms) {
  for (const std::string_view line : StringList::Split(lines, "\r\n", {.trim_blanks = true})) {
    const ConfigRequest statement = ConfigRequest::Parse(line);
    if (statement.name.empty() || statement.value.empty()) continue;
    cms.AddSignedAttribute(statement.name, StringUtil::HexDecode(statement.value));
  }
}

/// Asks an authority, and believes only a token that is signed and answers the question.
class CheckedTimestampSource final : public TimestampSource {
 public:
  // The handler and the validators are held by reference and must outlive this object. The client
  // is taken by value, so the nonce and hash set on it belong to this source.
  CheckedTimestampSource(const OwnedObject& handler, HttpTimestampClient client,
                         ValidatorSource& validators)
      : handler_(handler), client_(std::move(client)), validators_(validators) {}

  // A failure after the authority answered becomes kCannotCreateTimestamp; if no answer came, the
  // client's own status is passed on.
  Status Stamp(std::string_view data, ByteString& token) override {
    VM_TRY(DrawNonce());
    const Status status = client_.Stamp(data, token);
    if (status.ok()) return CheckSignature(token);
    return client_.was_answered() ? Refuse() : status;
  }

  // The data is already hashed here, so the client must be told which algorithm made the digest
  // before it builds the request.
  Status StampDigest(std::string_view hash_name, std::string_view digest, ByteString& token) {
    VM_TRY(DrawNonce());
    client_.settings().hash_algorithm = hash_name;
    return client_.RequestTimestamp(digest, token).ok() ? CheckSignature(token) : Refuse();
  }

 private:
  Status DrawNonce() {
    uint8_t bytes[sizeof(uint64_t)];
    VM_TRY(CryptoProvider::RandomBytes(bytes));
    // The shift clears the sign bit and the last bit is then set, so the nonce is positive and not
    // zero: eight zero bytes give 1, eight 0xFF bytes give the largest int64_t.
    client_.settings().nonce = static_cast<int64_t>(LoadBe<uint64_t>(bytes) >> 1 | 1);
    return Status::Ok();
  }

  /// The client has compared the imprint and the nonce; the authority is judged as a verifier
  /// will judge it, so that no token goes into a document that gives it no time.
  Status CheckSignature(std::string_view der) const {
    TimestampToken token(handler_.owner());
    if (!token.Parse(der).ok() || !token.GetSignatureError().ok()) return Refuse();
    return CheckAuthority(token);
  }

  Status CheckAuthority(const TimestampToken& token) const {
    CertValidator& validator = validators_.PrepareChainValidator();
    // Without a validation policy neither the key usage nor the chain is checked, but the token's
    // signature has been by now.
    if (validator.settings().validation_policy == vpNone) return Status::Ok();
    // RFC 3161 section 2.3: the authority's certificate is for time-stamping, critically so.
    const Certificate& authority = token.GetTsaCertificate();
    const X509Certificate* x509 = authority.X509();
    const X509Extension* usage = x509 ? x509->FindExtension(oid::kExtendedKeyUsage) : nullptr;
    // A certificate without an X.509 form has no usage either and is refused here too.
    if (!usage || !usage->critical ||
        StringList::Split(x509->GetExtendedKeyUsage(), ", ").Find(oid::kTimeStamping) < 0) {
      // This text is set first because Refuse reads the last error and puts "Cannot create
      // timestamp. " before it.
      handler_
          .SetError(error::kCannotCreateTimestamp,
                    "The certificate of the timestamp authority is not for time-stamping.")
          .Ignore();
      return Refuse();
    }
    // The chain is judged at the time the token states, with the certificates the token carries.
    // Errors in getting that far are returned as they are, not through Refuse.
    DateTime moment;
    ChainVerdict verdict;
    ByteString text;
    VM_TRY(token.GetGenTime(moment));
    VM_TRY(validator.Validate(&authority, &token.GetCertificates(), moment, verdict, text));
    if (verdict.result == cvrValid) return Status::Ok();
    handler_.SetError(error::kCannotCreateTimestamp, text).Ignore();
    return Refuse();
  }

  Status Refuse() const {
    return handler_.SetError(error::kCannotCreateTimestamp,
                             Concat("Cannot create timestamp. ", handler_.LastErrorText()));
  }

  const OwnedObject& handler_;
  HttpTimestampClient client_;
  ValidatorSource& validators_;
};

}  // namespace

// A document time-stamp has no signer, so the empty result is a success.
Status PdfSignatureHandler::GetSignerInfo(std::optional<SignerInfo>& out) {
  out.reset();
  if (options_.kind == SignatureKind::kDocumentTimestamp) return Status::Ok();
  return PublicKeySecurityHandler::GetSignerInfo(out);
}

Status PdfSignatureHandler::WriteExtensions() {
  constexpr int kEsicLevel = 2, kAdobeLevel = 8;
  // Mode 1 writes ESIC; 2 writes ADBE over an existing entry; 3 writes ADBE only where there is
  // none; 4 writes ESIC and treats ADBE as 3 does. Other values write nothing.
  const int mode = options_.extension_mode;
  PdfDictionary *catalog = nullptr, *extensions = nullptr;
  VM_TRY(pdf().GetCatalog(catalog));
  if (!catalog || mode < 1 || mode > 4) return Status::Ok();
  VM_TRY(PdfHelpers::GetOrAddDictionary(*catalog, "Extensions", extensions));
  if (mode == 1 || mode == 4)
    AddExtension(*extensions, "ESIC", kEsicLevel, /*keep_existing=*/false);
  if (mode != 1) AddExtension(*extensions, "ADBE", kAdobeLevel, /*keep_existing=*/mode != 2);
  return Status::Ok();
}

Status PdfSignatureHandler::WriteSignatureDictionary(PdfDictionary& signature) {
  if (options_.kind == SignatureKind::kDocumentTimestamp) signature.SetName("Type", "DocTimeStamp");
  signature.SetName("SubFilter", SubFilterFor(options_));
  return options_.kind == SignatureKind::kLegacy ? Status::Ok() : WriteExtensions();
}

Status PdfSignatureHandler::ComputeObjectDigest(const SignatureReference& reference,
                                                ByteString& digest) {
  // The qualification is needed: the member of the same name hides the free function.
  return vellumark::ComputeObjectDigest(pdf(), reference, digest);
}

Status PdfSignatureHandler::GatherSignerData() {
  // The archive is rebuilt on each call, so asking for the size twice does not pile up data.
  signer_archive_.Clear();
  if (options_.collect_signer_data) {
    RevocationInfoArchive dss(owner());
    VM_TRY(LoadDss(dss));
    VM_TRY(CollectSignerValidationData(certificate(), dss));
  }
  // Building the chain is a fallback, used when collection is off or brought no certificates.
  if (options_.signing_chain_mode == SigningChainMode::kSignerOnly ||
      !signer_archive_.certificates().empty()) {
    return Status::Ok();
  }
  ObjectArray<Certificate> chain;
  VM_TRY(validators_.PrepareChainValidator().BuildChain(*certificate(), nullptr, chain));
  for (const Certificate& link : chain) signer_archive_.AddCertificate(link);
  return Status::Ok();
}

// Requires a signing certificate with an X.509 form, which GetSignatureSize checks. The signer
// goes first, then the chain and the known certificates, without duplicates.
ObjectArray<Certificate> PdfSignatureHandler::CertificatesToEmbed() {
  ObjectArray<Certificate> list = {Certificate(*certificate()->X509())};
  const auto add = [&list](const ObjectArray<Certificate>& more) {
    for (const Certificate& certificate : more) {
      if (certificate.X509()) CertChainHelper::AddUniqueCertificate(list, certificate);
    }
  };
  if (options_.signing_chain_mode == SigningChainMode::kSignerOnly) return list;
  add(signer_archive_.certificates());
  add(known_archive_.certificates());
  // The handler's own certificates join in this mode alone, while those of known_archive_ also
  // join in the plain chain mode.
  if (options_.signing_chain_mode == SigningChainMode::kChainAndKnown) add(certificates());
  return list;
}

Status PdfSignatureHandler::GetSignatureSize(int& size) {
  size_t total = kTokenSize;
  if (options_.kind == SignatureKind::kDocumentTimestamp) {
    // The token is all there is.
  } else if (deferred_mode() == DeferredMode::kWholeCms) {
    total = options_.embed_revocation_info ? kRemoteCmsWithRevocationSize : kRemoteCmsSize;
  } else {
    if (!certificate() || !certificate()->X509())
      return SetError(error::kNoSigningCertificate, "No signing certificate found.");
    // This must precede the sums below, which read signer_archive_ both directly and through
    // CertificatesToEmbed.
    VM_TRY(GatherSignerData());
    const TbsCertificate& tbs = certificate()->X509()->tbs;
    total = kFixedOverhead + 2 * tbs.issuer_encoded.size() + tbs.serial_encoded.size();
    // An RSA key of 2048 bits counts 2048 / 8 + 41 = 297 bytes.
    total += certificate()->IsRsaKey() ? certificate()->GetPublicKeyLength() / 8 + kRsaOverhead
                                       : kOtherKeySize;
    for (const Certificate& link : CertificatesToEmbed())
      total += link.GetDer().size() + kItemOverhead;
    if (EmbedsRevocationInfo(options_))
      total += EstimateArchiveSize(signer_archive_) + EstimateArchiveSize(known_archive_);
    // The token sits inside the CMS. Room is also needed when just the signature value is
    // deferred, as the token is then added on completion.
    if (timestamp_client_) total += kTokenSize;
  }
  size = static_cast<int>(total);
  return Status::Ok();
}

Status PdfSignatureHandler::AddCadesAttributes(CmsEngine& cms) {
  // For SHA1 signatures this attribute uses SHA256 instead; the signature itself keeps its own
  // hash.
  VM_TRY(cms.AddSigningCertificate(2, *certificate(),
                                   hash_name() == "SHA1" ? "SHA256" : hash_name().view()));
  const SignatureOptions& o = options_;
  // One policy option being set is enough to use these three and pass over custom_profile.
  if (!o.policy_id.empty() || !o.policy_hash_algorithm.empty() || !o.policy_hash.empty()) {
    return cms.AddSignaturePolicy({o.policy_id, o.policy_hash_algorithm, o.policy_hash});
  }
  const ProfilePolicy* policy = ProfilePolicy::Find(o.custom_profile);
  if (!policy) return Status::Ok();
  return cms.AddSignaturePolicy(
      {policy->oid, "SHA256", StringUtil::HexDecode(policy->sha256_hex), policy->GetUri()});
}

// BuildCmsSignature names this handler as the engine's signer; the private key operation is handed
// on to the document.
Status PdfSignatureHandler::SignData(const Certificate& certificate, std::string_view data,
                                     std::string_view hash_name, bool use_pss,
                                     ByteString& signature) {
  return pdf().SignData(certificate, data, hash_name, use_pss, signature);
}

Status PdfSignatureHandler::AddSignatureTimestamp(CmsEngine& cms) {
  if (!timestamp_client_) return Status::Ok();
  CheckedTimestampSource source(*this, *timestamp_client_, validators_);
  const Status status = cms.AddSignatureTimestamp(source);
  // With the option set, a refused token is dropped like an unreachable authority, and the
  // signature goes on without a time-stamp.
  return options_.ignore_timestamp_failure ? Status::Ok() : status;
}

Status PdfSignatureHandler::BuildCmsSignature(std::string_view digest, ByteString& signature) {
  CmsEngine cms(owner());
  cms.SetSigner(this);
  cms.AddCertificates(CertificatesToEmbed());
  // Merging into a copy leaves signer_archive_ with the signer's own data.
  RevocationInfoArchive revocation = signer_archive_;
  revocation.Merge(known_archive_);
  // Signed attributes have to be in place before Sign, because the signature covers them.
  if (EmbedsRevocationInfo(options_)) cms.AddArchivalAttribute(revocation);
  if (options_.kind == SignatureKind::kAdvanced) VM_TRY(AddCadesAttributes(cms));
  AddCustomAttributes(options_.custom_signed_attributes, cms);

  VM_TRY(cms.Sign(digest, cms_input(), *certificate(), hash_name(), options_.use_pss, signature));
  // A time-stamp covers the signature value, which is not final yet in a deferred mode, so it
  // waits for CompleteDeferredSignature.
  if (deferred_mode() != DeferredMode::kNone) return Status::Ok();
  VM_TRY(AddSignatureTimestamp(cms));
  // Encoding again replaces the output of Sign with a CMS that includes the token.
  return cms.Encode(signature);
}

Status PdfSignatureHandler::SignDigest(std::string_view digest, ByteString& signature) {
  signature.Clear();
  // Here the token is the whole signature, so the document digest is stamped directly and no CMS
  // is built around it.
  if (options_.kind == SignatureKind::kDocumentTimestamp) {
    if (!timestamp_client_) return SetError(error::kPdfInternal, "TSP client not enabled.");
    return CheckedTimestampSource(*this, *timestamp_client_, validators_)
        .StampDigest(hash_name(), digest, signature);
  }
  if (deferred_mode() != DeferredMode::kWholeCms) return BuildCmsSignature(digest, signature);
  // The remote side needs the digest to build the CMS. The signature stays empty although the call
  // succeeds.
  pdf().SetPendingSignatureData(digest);
  return Status::Ok();
}

// Needs a call of LoadSignatureDictionary first, which sets is_placeholder_ and parses cms_. If
// neither test matches, the mode is left as it was.
Status PdfSignatureHandler::DetectDeferredMode() {
  if (is_placeholder_) {
    set_deferred_mode(DeferredMode::kWholeCms);
  } else if (cms_.GetSignatureValue() == PdfDocument::kDeferredPlaceholder) {
    set_deferred_mode(DeferredMode::kSignatureValue);
  }
  return Status::Ok();
}

Status PdfSignatureHandler::CompleteDeferredSignature(std::string_view remote_value,
                                                      ByteString& signature) {
  const bool is_whole = deferred_mode() == DeferredMode::kWholeCms;
  CmsEngine cms(owner());
  // For kWholeCms the remote value is a complete CMS. Otherwise it is a bare signature value, put
  // into a copy parsed from the CMS in the document, so cms_ itself is not altered.
  VM_TRY(cms.Parse(is_whole ? remote_value : cms_.GetEncoded().view()));
  if (!is_whole) VM_TRY(cms.SetSignatureValue(remote_value));
  VM_TRY(AddSignatureTimestamp(cms));
  return cms.Encode(signature);
}

}  // namespace vellumark
