/*
 * Reads and writes EnvelopedData held whole in memory. ParseEnvelope splits a message into its
 * header and ciphertext, which ReadRecipients uses to announce recipients and Decrypt to recover
 * the content through an EnvelopeOpener. Encrypt goes the other way: Seal encrypts for the
 * certificates in recipients_ and assembles the DER around the ciphertext.
 */
#include "asn1/der/der_fields.h"
#include "cms/cms_engine.h"
#include "cms/oids.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

using namespace der_tag;

Status ParseEnvelope(std::string_view der, EnvelopeHeader& header, ByteString& ciphertext) {
  ByteString type;
  std::string_view content, recipient_infos, algorithm;
  DerFields fields, content_info;
  VM_TRY(ParseContentInfo(der, type, content));
  if (type != oid::kEnvelopedData) return error::kCmsFailure;
  VM_TRY(fields.Open(content));
  // Steps over the version; the later Skip steps over the type of the encrypted content.
  VM_TRY(fields.Skip());
  VM_TRY(fields.ReadEncoded(recipient_infos));
  VM_TRY(fields.Enter(kSequence, content_info));
  VM_TRY(content_info.Skip());
  VM_TRY(content_info.ReadEncoded(algorithm));
  VM_TRY(content_info.ReadOctets(ciphertext));
  return header.Parse(recipient_infos, algorithm);
}

Status Seal(std::string_view content, const ObjectArray<Certificate>& recipients,
            const EnvelopeOptions& options, ConfigurableObject* owner, ByteString& out) {
  EnvelopeSealer sealer;
  ByteString ciphertext;
  VM_TRY(sealer.Open(recipients, options, owner));
  // EnvelopedData has no field for an authentication tag, so AEAD ciphers are refused here as they
  // are in Decrypt.
  if (sealer.algorithm->is_aead())
    return ReportError(owner, error::kUnsupportedCipher, "Unknown cryptographic algorithm.");
  VM_TRY(sealer.provider.cipher()->ProcessFinal(content, ciphertext));

  // The head holds what precedes the EncryptedContentInfo; the Wrap below then puts one SEQUENCE
  // around both.
  DerBuffer der = sealer.head;
  der.BeginConstructed(kSequence);
  der.Append(sealer.content_head);
  // The same [0] field in two encodings: 16 bytes of ciphertext follow 80 10 when primitive, and
  // A0 12 04 10 when an OCTET STRING is nested inside.
  der.Append(options.primitive_content
                 ? DerElement(ContextPrimitive(0), ciphertext)
                 : DerElement(Context(0), DerElement(kOctetString, ciphertext)));
  der.EndConstructed();
  der.Wrap(kSequence);
  VM_TRY(WrapContentInfo(oid::kEnvelopedData, der));
  out = std::move(der);
  return Status::Ok();
}

}  // namespace

bool CmsEngine::IsEnvelopedData() const { return content_type_ == oid::kEnvelopedData; }

Status CmsEngine::ReadRecipients(std::string_view data) {
  EnvelopeHeader header;
  ByteString ciphertext;
  VM_TRY(ParseEnvelope(data, header, ciphertext));
  for (const RecipientInfoRecord& recipient : header.recipients) {
    // Without a listener the call still tells whether the envelope parses.
    if (listener_) VM_TRY(AnnounceRecipient(recipient, header.AlgorithmName(), *listener_));
  }
  return Status::Ok();
}

Status AnnounceRecipient(const RecipientInfoRecord& recipient, std::string_view algorithm,
                         CmsEventListener& listener) {
  return listener.FireRecipientInfo(
      {recipient.issuer, StringUtil::HexEncode(recipient.serial_number, /*lower_case=*/true),
       StringUtil::HexEncode(recipient.subject_key_identifier, /*lower_case=*/false),
       recipient.issuer_der},
      algorithm);
}

Status CmsEngine::Decrypt(const Certificate& certificate, std::string_view data, ByteString& out) {
  EnvelopeHeader header;
  EnvelopeOpener opener;
  ByteString ciphertext, content;
  VM_TRY(ParseEnvelope(data, header, ciphertext));
  const RecipientInfoRecord* recipient = EnvelopeOpener::FindRecipient(header, certificate);
  if (!recipient)
    return SetError(error::kNoDecryptionKey, "Could not locate a suitable decryption certificate.");
  VM_TRY(opener.Open(header, *recipient, certificate, owner()));
  // A key that failed to decrypt is looked at only after the content has gone through the cipher,
  // and it gives the same error as a failed final block. Keep both the order and the shared text,
  // so that the result does not tell which of the two went wrong.
  if (opener.algorithm->is_aead() ||
      !opener.provider.cipher()->ProcessFinal(ciphertext, content).ok() ||
      opener.key_decryption_failed) {
    return SetError(error::kCannotDecryptMessage, "Unable to decrypt message.");
  }
  // Written only on success, so a failure leaves the caller's buffer as it was.
  out = std::move(content);
  return Status::Ok();
}

Status CmsEngine::Encrypt(std::string_view content, const EnvelopeOptions& options,
                          ByteString& out) {
  out.Clear();
  if (Seal(content, recipients_, options, owner(), out).ok()) return Status::Ok();
  return SetError(error::kCmsFailure, Concat("Unable to encrypt stream (", LastErrorText(), ")."));
}

}  // namespace vellumark
