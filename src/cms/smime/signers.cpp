#include "cms/smime/signers.h"

#include <algorithm>

#include "certs/public_key_ops.h"
#include "cms/envelope.h"
#include "cms/signed_data_builder.h"
#include "cms/smime/ber_stream.h"
#include "cms/smime/cms_dumper.h"
#include "core/string_util.h"
#include "x509/distinguished_name.h"
#include "x509/time_text.h"

namespace vellumark {
namespace {

using namespace der_tag;

constexpr std::string_view kCategory = "SIGN";

// RFC 4055 section 3.1. Unlike the parameters of a PDF signature, these spell out the salt length
// and the trailer field even where they have their default values.
Status EncodeExplicitPssParameters(const AlgorithmIds::DigestIds& digest, ByteString& out) {
  DerBuffer der, hash, mask, salt, trailer;
  if (digest.oid != oid::kSha1) {
    VM_TRY(AppendDigestAlgorithm(digest.oid, hash));
    VM_TRY(AppendMgf1Algorithm(digest.oid, mask));
    der.AppendPrimitive(hash, Context(0));
    der.AppendPrimitive(mask, Context(1));
  }
  salt.AppendInt32(digest.size);
  trailer.AppendInt32(1);
  der.AppendPrimitive(salt, Context(2));
  der.AppendPrimitive(trailer, Context(3));
  out = DerElement(kSequence, der);
  return Status::Ok();
}

Status NameSigner(const Certificate& certificate, bool by_key_identifier, SignerInfoRecord& out) {
  out.version = by_key_identifier ? 3 : 1;
  if (by_key_identifier) {
    out.subject_key_identifier = KeyIdentifierOf(certificate);
    return out.subject_key_identifier.empty() ? error::kNoSignerKeyIdentifier : Status::Ok();
  }
  const TbsCertificate& tbs = certificate.X509()->tbs;
  out.issuer = tbs.issuer_text;
  out.issuer_der = tbs.issuer_encoded;
  out.serial_number = StringUtil::HexDecode(tbs.serial_hex);
  out.serial_der = tbs.serial_encoded;
  return Status::Ok();
}

Status BuildSignerInfo(const Certificate& certificate, const SmimeSigningOptions& options,
                       std::string_view content_digest, SignerInfoRecord& out) {
  if (!certificate.X509()) return error::kUnusableSigner;
  const AlgorithmIds::DigestIds& digest = *FindDigest(options.digest);
  VM_TRY(NameSigner(certificate, options.by_key_identifier, out));
  out.digest_algorithm.oid = digest.oid;
  const bool use_pss = options.use_pss && certificate.IsRsaKey();
  out.signature_algorithm.oid = use_pss                  ? oid::kRsaPss
                                : certificate.IsRsaKey() ? oid::kRsaEncryption
                                                         : SignatureOidForKey(certificate, digest);
  if (use_pss) VM_TRY(EncodeExplicitPssParameters(digest, out.signature_algorithm.parameters));

  const SignatureScheme scheme = {digest.name, use_pss};
  if (!options.signed_attributes)
    return PublicKeyOps::SignHash(certificate, content_digest, scheme, out.signature);
  out.signed_attributes = BasicAttributes(options.content_type);
  out.signed_attributes.push_back({oid::kMessageDigest, {content_digest}});
  VM_TRY(EncodeAttributeSet(out.signed_attributes, out.signed_attributes_der));
  return PublicKeyOps::SignData(certificate, out.signed_attributes_der, scheme, out.signature);
}

Status AddCertificates(const Certificate& signer, bool include_chain,
                       ObjectArray<CertificateChoiceRecord>& list) {
  list.push_back({*signer.X509()});
  if (!include_chain) return Status::Ok();
  ObjectArray<Certificate> chain;
  int chain_status = 0;
  VM_TRY(Certificate(signer).GetChain({}, chain, chain_status));
  for (const Certificate& issuer : chain) {
    if (issuer.X509() && issuer.GetDer() != signer.GetDer()) list.push_back({*issuer.X509()});
  }
  return Status::Ok();
}

}  // namespace

ObjectArray<AttributeRecord> BasicAttributes(std::string_view content_type) {
  ObjectArray<AttributeRecord> attributes;
  attributes.push_back({oid::kContentType, {content_type}});
  attributes.push_back({oid::kSigningTime, {DateTimeText::FormatDaysFromNow(0, kTimeTextPattern)}});
  return attributes;
}

Status EncodeAttributeSet(const ObjectArray<AttributeRecord>& attributes, ByteString& out) {
  std::vector<DerBuffer> encodings;
  for (const AttributeRecord& attribute : attributes)
    VM_TRY(X509Codec::EncodeAttribute(attribute, encodings.emplace_back()));
  std::ranges::sort(encodings, {}, &DerBuffer::view);
  ByteString content;
  for (const DerBuffer& encoding : encodings) content.Append(encoding);
  out = DerElement(kSet, content);
  return Status::Ok();
}

Status SmimeSigner::CheckDigest(ConfigurableObject& owner) const {
  if (FindDigest(options.digest)) return Status::Ok();
  return owner.SetError(error::kUnsupportedCipher, "Unrecognized hash algorithm");
}

Status SmimeSigner::AppendHead(DerBuffer& out) const {
  const std::string_view oid = FindDigest(options.digest)->oid;
  if (log)
    log->Log(1, Concat("Using signature hash algorithm: ", CmsDumper::OidAndName(oid)), kCategory);
  // RFC 5652 section 5.1.
  out.AppendInt32(options.by_key_identifier || options.content_type != oid::kData ? 3 : 1);
  out.BeginConstructed(kSet);
  VM_TRY(X509Codec::EncodeAlgorithmIdentifier({.oid = oid}, out, /*write_parameters=*/true));
  out.EndConstructed();
  return Status::Ok();
}

Status SmimeSigner::AppendTail(std::string_view content_digest, DerBuffer& out) const {
  SignedDataRecord record;
  for (const Certificate& certificate : certificates) {
    const ByteString issuer = X509Codec::NormalizeDistinguishedName(certificate.GetIssuer());
    if (log) log->Log(1, Concat("Signing with certificate \"", issuer, '"'), kCategory);
    VM_TRY(BuildSignerInfo(certificate, options, content_digest, record.signers.emplace_back()));
    if (options.include_certificates)
      VM_TRY(AddCertificates(certificate, options.include_chain, record.certificates));
  }
  const CmsDumper dumper(log, kCategory);
  dumper.DumpCertificates(record);
  dumper.DumpSignerInfos(record);

  DerBuffer choices, signers;
  for (const CertificateChoiceRecord& choice : record.certificates)
    VM_TRY(X509Codec::EncodeCertificateChoice(choice, choices));
  for (const SignerInfoRecord& signer : record.signers)
    VM_TRY(X509Codec::EncodeSignerInfo(signer, signers));
  if (!choices.empty()) out.AppendPrimitive(choices, Context(0));
  out.AppendPrimitive(signers, kSet);
  return Status::Ok();
}

Status SmimeSigner::SignData(std::string_view content_digest, ConfigurableObject& owner,
                             ByteString& out) const {
  DerBuffer der;
  VM_TRY(CheckDigest(owner));
  VM_TRY(AppendHead(der));
  der.BeginConstructed(kSequence);
  VM_TRY(der.AppendOid(options.content_type));
  der.EndConstructed();
  VM_TRY(AppendTail(content_digest, der));
  der.Wrap(kSequence);
  VM_TRY(WrapContentInfo(oid::kSignedData, der));
  out = std::move(der);
  return Status::Ok();
}

Status CmsDetachedSigner::Fill() {
  if (!started_ && !signature_only) Emit(Concat(boundary_line_, kCrLf));
  started_ = true;
  ByteString chunk;
  VM_TRY(Pull(chunk));
  if (!signature_only) Emit(chunk);
  return chunk.empty() ? EmitSignature() : Status::Ok();
}

Status CmsDetachedSigner::EmitSignature() {
  constexpr int kLineLength = 64;
  ByteString der, text;
  VM_TRY(signer_.SignData(digest_stage_.mic(), *this, der));
  if (!binary_signature) text.AppendBase64(der, {.line_length = kLineLength});
  const ByteString& signature = binary_signature ? der : text;
  Emit(signature_only
           ? signature
           : Concat(kCrLf, boundary_line_, kCrLf,
                    "Content-Type: application/pkcs7-signature;  \tname=\"smime.p7s\"\r\n"
                    "Content-Disposition: attachment; filename=\"smime.p7s\"\r\n"
                    "Content-Transfer-Encoding: ",
                    binary_signature ? "binary" : "base64", kHeaderEnd, signature, kHeaderEnd,
                    boundary_line_, "--", kCrLf));
  End();
  Log(1, "Signing complete");
  return Status::Ok();
}

Status CmsOpaqueSigner::EmitHeader() {
  started_ = true;
  DerBuffer header;
  VM_TRY(signer_.CheckDigest(*this));
  VM_TRY(BerOpenContentInfo(oid::kSignedData, header));
  VM_TRY(signer_.AppendHead(header));
  VM_TRY(BerOpenEncapsulatedContent(signer_.options.content_type, header));
  Emit(header);
  return Status::Ok();
}

Status CmsOpaqueSigner::Fill() {
  if (!started_) return EmitHeader();
  ByteString chunk;
  VM_TRY(Pull(chunk));
  Emit(BerSegment(chunk));
  if (!chunk.empty()) return Status::Ok();

  DerBuffer tail;
  VM_TRY(signer_.AppendTail(digest_stage_.mic(), tail));
  Emit(Concat(BerClose(3), tail, BerClose(3)));
  End();
  Log(1, "Signing complete");
  return Status::Ok();
}

}  // namespace vellumark
