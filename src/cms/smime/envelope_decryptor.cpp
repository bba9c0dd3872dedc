/*
 * Decrypts EnvelopedData and AuthEnvelopedData as a pull stage. The first Fill reads all that
 * stands ahead of the ciphertext, finds a RecipientInfo that fits a certificate and opens the
 * content key; later ones read the ciphertext piece by piece. Plain content is deciphered and
 * emitted as it comes, while authenticated content gathers in ciphertext_ until its tag has been
 * read. Both paths end in Conclude, which checks the end of the message before the last plaintext
 * goes out. opener_ carries the cipher, the IV and the tag size from the header step to the later
 * ones.
 */
#include "asn1/der/der_node.h"
#include "cms/cms_engine.h"
#include "cms/oids.h"
#include "cms/smime/cms_dumper.h"
#include "cms/smime/envelope_stages.h"
#include "core/string_util.h"
#include "x509/distinguished_name.h"

namespace vellumark {
namespace {

using namespace der_tag;

constexpr std::string_view kCategory = "DECRYPT";

/// For a certificate that only points at a recipient, the serial number is enough.
bool PointsAt(const Certificate& certificate, const RecipientInfoRecord& recipient) {
  // The certificate gives its serial number as hex text, so the raw bytes of the recipient's are
  // encoded before the two are compared. A recipient named by its key identifier is matched by the
  // second test.
  return certificate.X509() &&
         (X509Codec::SerialNumbersEqual(
              certificate.GetSerialNumber(),
              StringUtil::HexEncode(recipient.serial_number, /*lower_case=*/true)) ||
          recipient.subject_key_identifier == KeyIdentifierOf(certificate));
}

}  // namespace

ByteString CmsEnvelopeDecryptor::EncryptionAlgorithmName(std::string_view oid, int key_bits) {
  const ContentCipher* cipher = ContentCipher::Find(oid);
  // The OID of RC2 does not tell the key size, so a second lookup by name adds it: 128 bits ask
  // for "RC2CBC128".
  if (cipher && cipher->rc2_version) cipher = ContentCipher::Find(Concat("RC2CBC", key_bits));
  return cipher && cipher->id != CryptoAlgorithmId::kRc4 ? cipher->name : oid;
}

Status CmsEnvelopeDecryptor::Fill() {
  const Status status = !started_         ? ReadHeader()
                        : auth_enveloped_ ? DecryptAuthenticated()
                                          : DecryptPiece();
  if (status == error::kDerIncomplete) return SetError(status, "No more data.");
  if (status == error::kBadCmsArmour) return SetError(status, "Invalid PEM data.");
  // A text that a deeper step has set is more exact than the general one below, so it stays.
  if (status.ok() || !last_error_text().empty()) return status;
  return ber_.last_error_text().empty() ? SetError(status, "Decrypt error.") : Adopt(status, ber_);
}

Status CmsEnvelopeDecryptor::ReadHeader() {
  started_ = true;
  ber_.set_log_target(log_target());
  if (upstream()) VM_TRY(ber_.AttachDecoded(*upstream()));
  ByteString type;
  VM_TRY(ber_.BeginConstructed(kSequence));
  VM_TRY(ber_.ReadOid(type));
  // The content type alone decides which way Fill reads the content; the cipher is held against it
  // once the key is open.
  auth_enveloped_ = type == oid::kAuthEnvelopedData;
  if (!auth_enveloped_ && type != oid::kEnvelopedData) {
    const ByteString text = Concat("Found PKCS7 ContentInfo type Oid: ", type);
    Log(2, text, kCategory);
    return SetError(error::kCmsFailure, text);
  }

  DerBuffer unused, recipients, algorithm;
  VM_TRY(ber_.BeginConstructed(Context(0)));
  VM_TRY(ber_.BeginConstructed(kSequence));
  VM_TRY(ber_.ReadElement(kInteger, unused));
  VM_TRY(ber_.ReadElement(kSet, recipients));
  VM_TRY(ber_.BeginConstructed(kSequence));
  VM_TRY(ber_.ReadElement(kOid, unused));
  VM_TRY(ber_.BeginConstructed(kSequence));
  VM_TRY(ber_.ReadElement(kOid, algorithm));
  uint8_t tag = 0;
  VM_TRY(ber_.PeekTag(tag));
  // A tag of 0 stands for absent parameters. RC2 and AES-GCM have a SEQUENCE here, the CBC modes
  // of AES and triple DES an OCTET STRING with the IV. The buffer gathers the OID and the
  // parameters, and is wrapped in a SEQUENCE again for header_.Parse.
  if (tag != 0) VM_TRY(ber_.ReadElement(tag == kSequence ? kSequence : kOctetString, algorithm));
  VM_TRY(ber_.EndConstructed());
  VM_TRY(header_.Parse(recipients, DerElement(kSequence, algorithm)));

  // The stream ends here without output and before any private key is used. A recipient whose
  // announcement fails does not keep the others from being announced.
  if (recipients_only) {
    const std::string_view name =
        use_algorithm_oids ? content_encryption_algorithm() : header_.AlgorithmName();
    for (const RecipientInfoRecord& recipient : header_.recipients) {
      if (listener) AnnounceRecipient(recipient, name, *listener).Ignore();
    }
    End();
    return Status::Ok();
  }
  VM_TRY(UnwrapContentKey());
  // Otherwise a changed content type would switch off the check of the tag.
  if (opener_.algorithm->is_aead() != auth_enveloped_)
    return SetError(error::kUnsupportedCipher, "Unable to decrypt message.");
  // The encrypted content is tagged [0] IMPLICIT, so this tag stands in place of that of an OCTET
  // STRING.
  return ber_.BeginOctets(ContextPrimitive(0));
}

Status CmsEnvelopeDecryptor::UnwrapContentKey() {
  const ObjectArray<RecipientInfoRecord>& recipients = header_.recipients;
  Log(1, "Initializing decryptor", kCategory);
  Log(2, Concat("RecipientInfo count: ", recipients.size()), kCategory);
  for (size_t i = 0; i < recipients.size(); ++i)
    CmsDumper(log_target(), kCategory).DumpRecipientInfo(recipients[i], i);
  Log(2, Concat("ContentEncryptionAlg: ", CmsDumper::OidAndName(header_.algorithm.oid), ' '),
      kCategory);
  if (recipients.empty())
    return SetError(error::kCannotDecryptMessage, "No RecipientInfos specified");

  // The first match decides, in the order of the message: if its key cannot be opened, that status
  // is returned and no later recipient is tried.
  for (size_t i = 0; i < recipients.size(); ++i) {
    if (listener) AnnounceRecipient(recipients[i], header_.algorithm.oid, *listener).Ignore();
    // Here the certificate that matches and the one that holds the key differ: key_certificate
    // only selects the recipient, and the last of recipient_certificates supplies the private key.
    if (!recipient_certificates.empty() && PointsAt(key_certificate, recipients[i]))
      return OpenFor(i, key_certificate, recipient_certificates.back());
    for (const Certificate& certificate : recipient_certificates) {
      if (EnvelopeOpener::Names(recipients[i], certificate))
        return OpenFor(i, certificate, certificate);
    }
  }
  return SetError(error::kNoDecryptionKey, "Could not locate a suitable decryption certificate.");
}

Status CmsEnvelopeDecryptor::OpenFor(size_t index, const Certificate& match,
                                     const Certificate& key_holder) {
  const RecipientInfoRecord& recipient = header_.recipients[index];
  const std::string_view key = recipient.encrypted_key;
  Log(1, Concat("RecipientInfo ", index, " Matched"), kCategory);
  Log(1, Concat("Matched Issuer      : ", X509Codec::NormalizeDistinguishedName(match.GetIssuer())),
      kCategory);
  Log(1, Concat("Matched SerialNumber: ", match.GetSerialNumber()), kCategory);
  Log(1, Concat("Encryption algorithm: ", CmsDumper::OidAndName(header_.algorithm.oid)), kCategory);
  Log(3,
      Concat("EncryptedKey        : (", key.size(), " bytes)",
             StringUtil::HexEncode(key, /*lower_case=*/true)),
      kCategory);

  // Set before the key is opened, so oaep_used() also answers after a failure in Open.
  oaep_used_ = recipient.key_encryption_algorithm.oid == oid::kRsaOaep;
  opener_.require_oaep = require_oaep;
  VM_TRY(opener_.Open(header_, recipient, key_holder, this));
  // The key is masked, so that even the most detailed log does not reveal it.
  Log(3, "Decrypted secret key: ******", kCategory);
  return Status::Ok();
}

Status CmsEnvelopeDecryptor::DecryptPiece() {
  SymmetricCipher& cipher = *opener_.provider.cipher();
  ByteString piece, plaintext;
  VM_TRY(ber_.ReadOctets(piece));
  if (piece.empty()) return Conclude(cipher.ProcessFinal(ciphertext_, plaintext), plaintext);

  // The last block holds the padding, so it is left for the final call.
  ciphertext_.Append(piece);
  // The piece is not empty, so the subtraction cannot wrap. With 48 bytes held, 47 are offered; a
  // cipher with 16-byte blocks takes 32 and leaves 15 in rest, so 32 are removed and the last 16
  // wait for more input or the final call.
  const std::string_view offered = ciphertext_.view().substr(0, ciphertext_.size() - 1);
  std::string_view rest = offered;
  VM_TRY(cipher.ProcessPartial(rest, plaintext));
  ciphertext_.RemoveFirst(offered.size() - rest.size());
  Emit(plaintext);
  return Status::Ok();
}

Status CmsEnvelopeDecryptor::DecryptAuthenticated() {
  ByteString piece, plaintext;
  VM_TRY(ber_.ReadOctets(piece));
  ciphertext_.Append(piece);
  if (!piece.empty()) return Status::Ok();

  DerBuffer attributes, mac, unauthenticated;
  // This leaves EncryptedContentInfo. The authenticated attributes, the mac and the
  // unauthenticated attributes follow it in this fixed order, the first and the last being
  // optional.
  VM_TRY(ber_.EndConstructed());
  VM_TRY(ber_.ReadOptionalElement(Context(1), attributes));
  VM_TRY(ber_.ReadElement(kOctetString, mac));
  // unauthAttrs (RFC 5083 section 2.1) are not covered by the tag, and nothing here reads them.
  VM_TRY(ber_.ReadOptionalElement(Context(2), unauthenticated));
  // The cipher gets ciphertext and tag as one run and is told only tag_size. With a mac of 12
  // bytes and a tag_size of 16, four bytes of ciphertext would be counted to the tag.
  if (DerContent(mac).size() != static_cast<size_t>(opener_.tag_size)) {
    return SetError(error::kCannotDecryptMessage,
                    Concat("The mac has ", DerContent(mac).size(),
                           " bytes where the algorithm's parameters give ", opener_.tag_size, "."));
  }
  // The message carries the attributes under [1], but the tag is computed over them with the tag
  // of a SET, so the first byte is replaced before they become the additional data.
  if (!attributes.empty()) attributes[0] = kSet;
  ciphertext_.Append(DerContent(mac));

  SymmetricCipher& cipher = *opener_.provider.cipher();
  VM_TRY(cipher.InitAead(opener_.iv, opener_.tag_size, attributes));
  const Status status = cipher.DecryptAead(ciphertext_, plaintext);
  ciphertext_.Clear();
  return Conclude(status, plaintext);
}

// A wrong key and a stand-in for one must look the same to the sender (RFC 3218 section 2.3).
Status CmsEnvelopeDecryptor::Conclude(Status decryption, const ByteString& plaintext) {
  // Data missing or damaged after the ciphertext makes the read fail before the last plaintext is
  // emitted, which for authenticated content is all of it.
  VM_TRY(ber_.Finish());
  if (!decryption.ok() && !key_decryption_failed())
    return SetError(error::kCannotDecryptMessage, "Unable to decrypt message.");
  Emit(plaintext);
  End();
  return Status::Ok();
}

}  // namespace vellumark
