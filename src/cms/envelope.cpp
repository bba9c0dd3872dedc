/*
 * Makes and recovers the content key of an encrypted CMS message and sets up the cipher that runs
 * under it. When sealing, a random key and IV are drawn, the key is wrapped with RSA for each
 * certificate, and the encoded fields that precede the encrypted content are left in two buffers.
 * When opening, a header is parsed first, a recipient is matched to a certificate, and the
 * unwrapped key starts the cipher. Both directions rely on one table of ciphers for key sizes, IV
 * sizes and the form of the parameters. The content itself is processed later, through the
 * provider that each side leaves initialised.
 */
#include "cms/envelope.h"

#include <utility>

#include "asn1/der/der_fields.h"
#include "cms/oids.h"
#include "cms/signed_data_builder.h"
#include "core/owned_object.h"
#include "core/string_util.h"
#include "x509/oid_names.h"
#include "x509/pkcs12_crypto.h"

namespace vellumark {
namespace {

using namespace der_tag;
using Id = CryptoAlgorithmId;

constexpr std::string_view kOaepLabelOid = "1.2.840.113549.1.1.9";

// The three RC2 rows share an OID and differ in their last number, which stands for the key size
// in the parameters: 58 for 128 bits, 120 for 64, 160 for 40. Rows that omit it hold 0, meaning
// that no such version is written or expected. An IV size of 0 marks a cipher that takes no IV.
// Order matters, because a search by OID stops at the first RC2 row.
constexpr ContentCipher kCiphers[] = {
    {"RC2CBC128", oid::kRc2Cbc, Id::kRc2, 16, 8, 58},
    {"RC2CBC64", oid::kRc2Cbc, Id::kRc2, 8, 8, 120},
    {"RC2CBC40", oid::kRc2Cbc, Id::kRc2, 5, 8, 160},
    {"AESCBC128", oid::kAes128Cbc, Id::kAes, 16, 16},
    {"AESCBC192", oid::kAes192Cbc, Id::kAes, 24, 16},
    {"AESCBC256", oid::kAes256Cbc, Id::kAes, 32, 16},
    {"AESGCM128", "2.16.840.1.101.3.4.1.6", Id::kAesGcm, 16, 12},
    {"AESGCM192", "2.16.840.1.101.3.4.1.26", Id::kAesGcm, 24, 12},
    {"AESGCM256", "2.16.840.1.101.3.4.1.46", Id::kAesGcm, 32, 12},
    {"3DES", oid::kDesEde3Cbc, Id::kTripleDes, 24, 8},
    {"DES", oid::kDesCbc, Id::kDes, 8, 8},
    {"RC4", oid::kRc4, Id::kRc4, 16, 0},
};

Status InitCipher(const ContentCipher& cipher, std::string_view key, std::string_view iv,
                  CipherDirection direction, CryptoProvider& provider) {
  // AES-GCM has an IV but must not be padded, and RC4 has no IV at all, so only the CBC rows get
  // PKCS#7 padding.
  const bool is_block_cipher = !cipher.is_aead() && cipher.iv_size > 0;
  return provider.InitCipher(cipher.id, key, iv, direction, CipherMode::kDefault,
                             is_block_cipher ? PaddingMode::kPkcs7 : PaddingMode::kDefault);
}

ByteString EncodeParameters(const ContentCipher& cipher, std::string_view iv) {
  // The shape follows the row: RC2CBC128 gives SEQUENCE { 58, IV }, AES-GCM gives SEQUENCE {
  // nonce, 16 }, the other CBC ciphers a bare OCTET STRING, and RC4 nothing. ReadIv takes these
  // forms apart again.
  DerBuffer der;
  if (cipher.rc2_version) der.AppendInt32(cipher.rc2_version);
  if (!iv.empty()) der.AppendPrimitive(iv, kOctetString);
  if (cipher.is_aead()) der.AppendInt32(kEnvelopeTagSize);
  if (cipher.rc2_version || cipher.is_aead()) der.Wrap(kSequence);
  return der;
}

/// The aes-ICVlen of GCMParameters (RFC 5084 section 3.2): the bytes of the tag after the nonce,
/// 12 when the parameters leave it out; 0 when it cannot be read.
int ReadTagSize(std::string_view parameters) {
  DerFields fields;
  if (!fields.Open(parameters).ok() || !fields.Skip().ok()) return 0;
  if (fields.empty()) return 12;
  int size = 0;
  // Anything after the integer also gives 0, which the caller's range check of 12 to 16 then
  // refuses.
  return fields.NextTag() == kInteger && fields.ReadInt(size).ok() && fields.empty() ? size : 0;
}

std::string_view ReadIv(const ContentCipher& cipher, std::string_view parameters) {
  DerFields fields;
  if (cipher.iv_size == 0) return {};
  // Without a SEQUENCE the parameters are the IV itself, as for AES-CBC and 3DES.
  if (!parameters.starts_with(kSequence)) return DerContent(parameters);
  // RC2 puts its version before the IV, while AES-GCM starts with the nonce, so only a leading
  // INTEGER is skipped. The length is left for the caller to check.
  if (fields.Open(parameters).ok() && fields.NextTag() == kInteger) fields.Skip().Ignore();
  return DerContent(fields.Peek());
}

// RFC 4055 section 4.1.
Status AppendKeyAlgorithm(bool use_oaep, const OaepParams& oaep, DerBuffer& out) {
  if (!use_oaep)
    return X509Codec::EncodeAlgorithmIdentifier({.oid = oid::kRsaEncryption}, out, true);
  const std::string_view hash = X509Codec::HashOidFromName(oaep.hash_name);
  const std::string_view mask_hash = X509Codec::HashOidFromName(oaep.mgf_hash_name);
  DerBuffer parameters, part;
  // SHA-1 is the default for both hashes, and DER leaves defaults out. With SHA256 as the hash and
  // SHA1 for the mask, field 0 is written and field 1 is not.
  if (hash != oid::kSha1) {
    VM_TRY(X509Codec::EncodeAlgorithmIdentifier({.oid = hash}, part, true));
    // The exchange empties `part`, so that the next field does not start with the bytes of this
    // one.
    parameters.AppendPrimitive(std::exchange(part, {}), Context(0));
  }
  if (mask_hash != oid::kSha1) {
    VM_TRY(AppendMgf1Algorithm(mask_hash, part));
    parameters.AppendPrimitive(std::exchange(part, {}), Context(1));
  }
  VM_TRY(X509Codec::EncodeAlgorithmIdentifier({kOaepLabelOid, DerElement(kOctetString, oaep.label)},
                                              part, true));
  parameters.AppendPrimitive(part, Context(2));
  return X509Codec::EncodeAlgorithmIdentifier({oid::kRsaOaep, DerElement(kSequence, parameters)},
                                              out, true);
}

Status AppendRecipient(const Certificate& certificate, std::string_view key,
                       const EnvelopeOptions& options, DerBuffer& out) {
  const KeyTransport& transport = options.transport;
  const ByteString label = StringUtil::HexDecode(transport.oaep_params);
  // An empty hash means SHA1, and an empty mask hash follows the first: "SHA256" alone selects
  // SHA256 for both.
  const std::string_view hash = transport.oaep_hash.empty() ? "SHA1" : transport.oaep_hash.view();
  const OaepParams oaep = {label, hash,
                           transport.oaep_mgf_hash.empty() ? hash : transport.oaep_mgf_hash.view()};
  RsaKey rsa;
  CryptoProvider provider;
  ByteString wrapped;
  // The RSA work comes before the first write, so a certificate whose key cannot be used adds
  // nothing to `out`.
  VM_TRY(certificate.X509()->public_key().GetRsaKey(rsa, /*public_only=*/true));
  VM_TRY(provider.SetRsaKey(rsa));
  VM_TRY(provider.RsaEncrypt(key, wrapped, transport.use_oaep, oaep));

  out.BeginConstructed(kSequence);
  // RFC 5652 ties this version to the way the recipient is named: 2 for a key identifier, 0 for
  // issuer and serial number.
  out.AppendInt32(options.by_key_identifier ? 2 : 0);
  out.Append(options.by_key_identifier
                 ? DerElement(ContextPrimitive(0), KeyIdentifierOf(certificate))
                 : CmsIdentifier::EncodeIssuerAndSerial(*certificate.X509()));
  VM_TRY(AppendKeyAlgorithm(transport.use_oaep, oaep, out));
  out.AppendPrimitive(wrapped, kOctetString);
  out.EndConstructed();
  return Status::Ok();
}

Status DecryptKey(const RecipientInfoRecord& recipient, const RsaKey& rsa, ByteString& key) {
  CryptoProvider provider;
  VM_TRY(provider.SetRsaKey(rsa));
  // The message's own algorithm OID chooses between OAEP and PKCS#1 v1.5. The hashes are parsed as
  // OIDs but handed to the provider by name.
  return provider.RsaDecrypt(recipient.encrypted_key, key,
                             recipient.key_encryption_algorithm.oid == oid::kRsaOaep,
                             {recipient.oaep_label, X509Codec::OidToName(recipient.oaep_hash.oid),
                              X509Codec::OidToName(recipient.oaep_mask_hash.oid)});
}

}  // namespace

const ContentCipher* ContentCipher::Find(std::string_view name_or_oid) {
  for (const ContentCipher& cipher : kCiphers) {
    // The RC2 OID always yields RC2CBC128, whatever key size the message uses.
    // EnvelopeOpener::Open allows for this by accepting other key lengths for RC2.
    if (EqualsNoCase(cipher.name, name_or_oid) || cipher.oid == name_or_oid) return &cipher;
  }
  return nullptr;
}

// RFC 5280 section 4.2.1.2.
ByteString KeyIdentifierOf(const Certificate& certificate) {
  ByteString identifier = StringUtil::HexDecode(certificate.GetSubjectKeyIdentifier()), bits;
  DerFields info;
  // The fallback steps over the algorithm in the encoded public key and hashes only the contents
  // of the BIT STRING. If that fails too, the result is empty.
  if (identifier.empty() && certificate.X509() &&
      info.Open(certificate.X509()->tbs.public_key_encoded).ok() && info.Skip().ok() &&
      info.ReadBitString(bits).ok()) {
    identifier = Digest::Hash(DigestAlgorithm::kSha1, bits);
  }
  return identifier;
}

Status EnvelopeSealer::Open(const ObjectArray<Certificate>& recipients,
                            const EnvelopeOptions& options, ConfigurableObject* owner) {
  // The row found here fixes the lengths of the IV and key drawn below, so an unknown name must
  // end the call first.
  algorithm = ContentCipher::Find(options.algorithm);
  if (!algorithm) {
    return ReportError(owner, error::kUnsupportedCipher,
                       Concat("Unsupported encryption algorithm \" ", options.algorithm, " \"."));
  }
  ByteString key;
  VM_TRY(X509Codec::RandomBytes(algorithm->iv_size, iv));
  VM_TRY(X509Codec::RandomBytes(algorithm->key_size, key));

  // An AuthEnvelopedData has version 0 however its recipients are named, hence the exception for
  // AES-GCM.
  head.AppendInt32(options.by_key_identifier && !algorithm->is_aead() ? 2 : 0);
  head.BeginConstructed(kSet);
  for (size_t i = 0; i < recipients.size(); ++i) {
    if (!recipients[i].X509())
      return ReportError(owner, error::kNoCertificate, Concat("Certificate ", i + 1, " was null"));
    if (recipients[i].GetKeyKind() == AsymmetricKey::Kind::kDsa) {
      return ReportError(owner, error::kUnsupportedCipher,
                         "The encryption certificate is a DSA certificate and cannot be used for "
                         "encryption. Please specify an RSA certificate.");
    }
    // Every recipient gets the same content key, so one that cannot be served fails the whole
    // call.
    if (!AppendRecipient(recipients[i], key, options, head).ok())
      return ReportError(owner, error::kCmsFailure, "Unable to encrypt data");
  }
  head.EndConstructed();

  VM_TRY(content_head.AppendOid(oid::kData));
  VM_TRY(X509Codec::EncodeAlgorithmIdentifier({algorithm->oid, EncodeParameters(*algorithm, iv)},
                                              content_head, !iv.empty()));
  return InitCipher(*algorithm, key, iv, CipherDirection::kEncrypt, provider);
}

Status EnvelopeHeader::Parse(std::string_view recipient_infos, std::string_view algorithm_der) {
  DerFields list;
  if (!recipient_infos.starts_with(kSet)) return error::kDerMalformed;
  VM_TRY(list.Open(recipient_infos));
  for (const std::string_view der : list) {
    // Key transport entries are plain SEQUENCEs. Other kinds of RecipientInfo carry a context tag
    // and end the parse with kDerMalformed.
    if (!der.starts_with(kSequence)) return error::kDerMalformed;
    // Records are added to those already in `recipients`, so each message needs a fresh header.
    VM_TRY(Pkcs7ContentInfo::ParseRecipientInfo(der, recipients.emplace_back()));
  }
  return X509Codec::ParseAlgorithmIdentifier(algorithm_der, algorithm);
}

std::string_view EnvelopeHeader::AlgorithmName() const {
  DerFields parameters;
  int version = 0;
  if (algorithm.oid == oid::kRc2Cbc && parameters.Open(algorithm.parameters).ok())
    parameters.ReadInt(version).Ignore();
  for (const ContentCipher& cipher : kCiphers) {
    // For ciphers other than RC2 the version stays 0 and matches their rows. An RC2 version of 120
    // gives "RC2CBC64"; one outside the table falls through to the OID, as RC4 does.
    if (cipher.oid == algorithm.oid && cipher.rc2_version == version && cipher.id != Id::kRc4)
      return cipher.name;
  }
  return algorithm.oid;
}

bool EnvelopeOpener::Names(const RecipientInfoRecord& recipient, const Certificate& certificate) {
  if (!certificate.X509()) return false;
  // A recipient names its certificate in one way only, so a key identifier, when present, decides
  // alone.
  if (!recipient.subject_key_identifier.empty())
    return recipient.subject_key_identifier == KeyIdentifierOf(certificate);
  return X509Codec::IsIssuerAndSerialOf(
      recipient.issuer_der, StringUtil::HexEncode(recipient.serial_number, /*lower_case=*/true),
      *certificate.X509());
}

const RecipientInfoRecord* EnvelopeOpener::FindRecipient(const EnvelopeHeader& header,
                                                         const Certificate& certificate) {
  for (const RecipientInfoRecord& recipient : header.recipients) {
    // The pointer refers to an element of `header.recipients`, so the header must outlive it and
    // stay unchanged.
    if (Names(recipient, certificate)) return &recipient;
  }
  return nullptr;
}

Status EnvelopeOpener::Open(const EnvelopeHeader& header, const RecipientInfoRecord& recipient,
                            const Certificate& certificate, ConfigurableObject* owner) {
  const auto refuse = [owner](std::string_view text) {
    return ReportError(owner, error::kCannotDecryptMessage, text);
  };
  algorithm = ContentCipher::Find(header.algorithm.oid);
  if (!algorithm)
    return ReportError(owner, error::kUnsupportedCipher, "Unable to decrypt message.");
  iv = ReadIv(*algorithm, header.algorithm.parameters);
  // The row sets the exact length: 16 for AES-CBC, 8 for 3DES, 0 for RC4.
  if (iv.size() != algorithm->iv_size) {
    return refuse(
        algorithm->is_aead()
            ? ByteString("Length of initialization vector for AES-GCM must be 12.")
            : Concat("Length of initialization vector must be ", algorithm->iv_size, '.'));
  }
  if (algorithm->is_aead()) {
    tag_size = ReadTagSize(header.algorithm.parameters);
    if (tag_size < 12 || tag_size > 16) {
      return refuse("The tag length of AES-GCM must be 12 to 16 bytes (RFC 5084 section 3.2).");
    }
  }

  const std::string_view transport = recipient.key_encryption_algorithm.oid;
  const bool is_oaep = transport == oid::kRsaOaep;
  if (!is_oaep && transport != oid::kRsaEncryption) {
    return ReportError(owner, error::kUnsupportedCipher,
                       Concat("Unrecognized secret key encryption algorithm (OID: ", transport,
                              "). Please use RSA."));
  }
  // `require_oaep` has to be set before this call.
  if (!is_oaep && require_oaep) return refuse("S/MIME message was not encrypted with RSAES-OAEP.");
  RsaKey rsa;
  if (!certificate.GetKey() || !certificate.GetKey()->GetRsaKey(rsa, /*public_only=*/false).ok() ||
      !rsa.HasPrivateKey()) {
    return ReportError(owner, error::kNoDecryptionKey, "No private key.");
  }

  ByteString key, stand_in;
  // The substitute key is drawn before decryption and whatever its outcome, so that a failed block
  // does not stand out by extra work.
  VM_TRY(X509Codec::RandomBytes(algorithm->key_size, stand_in));
  const Status status = DecryptKey(recipient, rsa, key);
  // OAEP failures are reported at once. Only a failed PKCS#1 v1.5 block goes on with the
  // substitute.
  if (!status.ok() && is_oaep) return refuse(Concat("Unable to decrypt message.", status.code()));
  // RC2 and RC4 accept keys of varying length, so their size proves nothing. For AESCBC256, a
  // 16-byte key counts as failed, and key_bits is then 256 from the 32-byte substitute.
  const bool has_any_size = algorithm->id == Id::kRc2 || algorithm->id == Id::kRc4;
  key_decryption_failed =
      !status.ok() || key.empty() || (!has_any_size && key.size() != algorithm->key_size);
  key_bits = static_cast<int>((key_decryption_failed ? stand_in : key).size() * 8);
  if (!InitCipher(*algorithm, key_decryption_failed ? stand_in : key, iv, CipherDirection::kDecrypt,
                  provider)
           .ok()) {
    return ReportError(owner, error::kUnsupportedCipher, "Unable to decrypt message.");
  }
  // Success here does not mean that the key was right: the caller must still consult
  // `key_decryption_failed` after processing the content.
  return Status::Ok();
}

}  // namespace vellumark
