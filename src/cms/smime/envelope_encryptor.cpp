/*
 * Encrypts a byte stream into an EnvelopedData message, or into AuthEnvelopedData if the cipher is
 * an AEAD one. Open has to come first: it seals the content key for the recipients and emits all
 * that stands ahead of the ciphertext. Each Fill then pulls a chunk, encrypts what plaintext_ can
 * spare and emits it as a BER segment. An empty chunk brings the final call, the tag if there is
 * one, and the end of the message.
 */
#include "asn1/der/der_fields.h"
#include "cms/oids.h"
#include "cms/smime/cms_dumper.h"
#include "cms/smime/envelope_stages.h"
#include "x509/distinguished_name.h"
#include "x509/oid_names.h"

namespace vellumark {
namespace {

using namespace der_tag;

constexpr std::string_view kCategory = "ENCRYPT";

}  // namespace

Status CmsEnvelopeEncryptor::Open(std::string_view prefix,
                                  const ObjectArray<Certificate>& recipients,
                                  const EnvelopeOptions& options) {
  if (options.transport.use_oaep && !options.transport.oaep_params.empty())
    Log(2, options.transport.oaep_params, kCategory);
  VM_TRY(sealer_.Open(recipients, options, this));
  const bool is_aead = sealer_.algorithm->is_aead();
  if (is_aead) VM_TRY(StartAuthentication());
  LogRecipients(recipients);
  // The prefix only waits here; the first Fill appends its chunk behind it and encrypts both
  // together.
  plaintext_ = prefix;

  DerBuffer header;
  VM_TRY(BerOpenContentInfo(is_aead ? oid::kAuthEnvelopedData : oid::kEnvelopedData, header));
  // Five constructions stay open after this: three from BerOpenContentInfo, the SEQUENCE of the
  // encrypted content and the [0] in it. Fill closes them.
  Emit(Concat(header, sealer_.head, BerOpen(kSequence), sealer_.content_head, BerOpen(Context(0))));
  return Status::Ok();
}

// RFC 5083 section 2.1 asks for authAttrs only when the content is not id-data, which it always
// is here. Peers write none for id-data, and some cannot read a message that carries them, so the
// tag covers no additional data.
Status CmsEnvelopeEncryptor::StartAuthentication() {
  return sealer_.provider.cipher()->InitAead(sealer_.iv, kEnvelopeTagSize, {});
}

void CmsEnvelopeEncryptor::LogRecipients(const ObjectArray<Certificate>& recipients) const {
  if (!log_target()) return;
  DerFields head, infos;
  // The recipients are read back from the encoded head, past its version, so the log shows what is
  // really sent.
  if (head.OpenContent(sealer_.head).ok() && head.Skip().ok()) head.Enter(infos).Ignore();
  for (size_t i = 0; i < recipients.size(); ++i, infos.Skip().Ignore()) {
    const ByteString issuer = X509Codec::NormalizeDistinguishedName(recipients[i].GetIssuer());
    Log(1, Concat("Encrypting with certificate: \"", issuer, '"'), kCategory);
    RecipientInfoRecord info;
    // Peek leaves the item in place and the loop header skips it, so one that does not parse does
    // not hold up the rest.
    if (Pkcs7ContentInfo::ParseRecipientInfo(infos.Peek(), info).ok())
      CmsDumper(log_target(), kCategory).DumpRecipientInfo(info, i);
  }
  const std::string_view oid = sealer_.algorithm->oid;
  Log(2, Concat("RecipientInfo count: ", recipients.size()), kCategory);
  Log(2, Concat("ContentEncryptionAlg: ", CmsDumper::OidAndName(oid), ' '), kCategory);
  Log(1, Concat("Using encryption algorithm: \"", X509Codec::OidToName(oid), '"'), kCategory);
}

Status CmsEnvelopeEncryptor::Encrypt(bool last, ByteString& out) {
  SymmetricCipher* cipher = sealer_.provider.cipher();
  if (!cipher) return error::kFailed;
  if (last) return cipher->ProcessFinal(plaintext_, out);
  // The final call is always left something to pad.
  const std::string_view offered = plaintext_.view().substr(0, plaintext_.size() - 1);
  // Fill has just appended a chunk that was not empty, so the subtraction cannot wrap. With 32
  // bytes held, 31 are offered; a cipher with 16-byte blocks takes 16, and 16 stay for later.
  std::string_view rest = offered;
  VM_TRY(cipher->ProcessPartial(rest, out));
  plaintext_.RemoveFirst(offered.size() - rest.size());
  return Status::Ok();
}

Status CmsEnvelopeEncryptor::Fill() {
  ByteString chunk, ciphertext;
  VM_TRY(Pull(chunk));
  plaintext_.Append(chunk);
  if (const Status status = Encrypt(chunk.empty(), ciphertext); !status.ok())
    return SetError(error::kCmsFailure, Concat("Unknown crypto error: ", status.code()));
  Emit(BerSegment(ciphertext));
  if (!chunk.empty()) return Status::Ok();

  // The mac belongs behind the encrypted content but inside AuthEnvelopedData, so the five levels
  // are closed as two and three. The tag is complete only after the final call above.
  Emit(BerClose(2));
  if (sealer_.algorithm->is_aead()) Emit(BerSegment(sealer_.provider.cipher()->tag()));
  Emit(BerClose(3));
  End();
  Log(1, "Encryption complete");
  return Status::Ok();
}

}  // namespace vellumark
