#include "x509/content_info.h"

#include "asn1/der/der_fields.h"
#include "asn1/der/oids.h"
#include "core/string_util.h"
#include "crypto/errors.h"
#include "crypto/provider/crypto_provider.h"

namespace vellumark {
namespace {

// RFC 5652 section 6.2.1.
constexpr int kIssuerAndSerialVersion = 0;
constexpr int kKeyIdentifierVersion = 2;

// RSAES-OAEP-params, RFC 4055 section 4.1.
Status ParseOaepParameters(std::string_view der, RecipientInfoRecord& out) {
  if (der.empty()) return Status::Ok();
  DerFields fields;
  VM_TRY(fields.Open(der));
  while (!fields.empty()) {
    const uint8_t tag = fields.NextTag();
    DerFields wrapper, function;
    VM_TRY(fields.Enter(wrapper));
    if (tag == der_tag::Context(0))
      VM_TRY(X509Codec::ReadAlgorithmIdentifier(wrapper, out.oaep_hash));
    if (tag != der_tag::Context(1) && tag != der_tag::Context(2)) continue;
    VM_TRY(wrapper.Enter(function));
    VM_TRY(function.Skip());
    VM_TRY(tag == der_tag::Context(1)
               ? X509Codec::ReadAlgorithmIdentifier(function, out.oaep_mask_hash)
               : function.ReadContent(out.oaep_label));
  }
  return Status::Ok();
}

}  // namespace

void Pkcs7ContentInfo::Reset() {
  content_type.Clear();
  content.Clear();
  enveloped_data.reset();
  signed_data.reset();
}

Status Pkcs7ContentInfo::Parse() {
  Reset();
  ByteString der = encoded;
  if (X509Codec::LooksLikeBase64(der)) VM_TRY(der.DecodeBase64());
  DerFields fields;
  VM_TRY(fields.Open(der));
  VM_TRY(fields.ReadOid(content_type));
  VM_TRY(fields.ReadContent(content));
  if (content_type == oid::kSignedData) {
    return X509Codec::ParseSignedData(content, signed_data.emplace());
  }
  if (content_type == oid::kEnvelopedData) {
    return ParseEnvelopedData(content, enveloped_data.emplace());
  }
  return Status::Ok();
}

Status Pkcs7ContentInfo::ParseEnvelopedData(std::string_view der, EnvelopedDataRecord& out) {
  DerFields fields, recipients, info, algorithm;
  VM_TRY(fields.Open(der));
  if (fields.size() != 3) return error::kDerIncomplete;
  VM_TRY(fields.ReadInt(out.version));
  VM_TRY(fields.Enter(recipients));
  for (const std::string_view recipient : recipients) {
    VM_TRY(ParseRecipientInfo(recipient, out.recipients.emplace_back()));
  }
  VM_TRY(fields.Enter(info));
  VM_TRY(info.ReadOid(out.content_type));
  VM_TRY(info.Enter(algorithm));
  VM_TRY(algorithm.ReadOid(out.content_encryption_algorithm));
  VM_TRY(algorithm.ReadContent(out.content_encryption_parameters));
  return info.ReadOctets(out.encrypted_content);
}

Status Pkcs7ContentInfo::ParseRecipientInfo(std::string_view der, RecipientInfoRecord& out) {
  DerFields fields;
  VM_TRY(fields.Open(der));
  if (fields.size() < 4) return error::kDerIncomplete;
  VM_TRY(fields.ReadInt(out.version));
  if (out.version == kIssuerAndSerialVersion) {
    VM_TRY(X509Codec::ParseIssuerAndSerialNumber(fields.Peek(), out.issuer_der, out.issuer,
                                                 out.serial_number));
  }
  VM_TRY(out.version == kKeyIdentifierVersion ? fields.ReadContent(out.subject_key_identifier)
                                              : fields.Skip());
  VM_TRY(X509Codec::ReadAlgorithmIdentifier(fields, out.key_encryption_algorithm));
  if (out.key_encryption_algorithm.oid == oid::kRsaOaep) {
    VM_TRY(ParseOaepParameters(out.key_encryption_algorithm.parameters, out));
  }
  return fields.ReadContent(out.encrypted_key);
}

Status Pkcs7ContentInfo::DecryptEnvelopedContent(const RsaKey& key, Pkcs7ContentInfo& info,
                                                 ByteString& out) {
  VM_TRY(info.Parse());
  if (!info.enveloped_data || info.enveloped_data->recipients.empty()) return error::kDerIncomplete;
  const EnvelopedDataRecord& envelope = *info.enveloped_data;
  if (envelope.content_encryption_algorithm != oid::kDesEde3Cbc) return error::kUnknownAlgorithm;

  CryptoProvider provider;
  ByteString content_key;
  VM_TRY(provider.SetRsaKey(key));
  VM_TRY(provider.RsaDecrypt(envelope.recipients[0].encrypted_key, content_key));
  VM_TRY(provider.InitCipher(CryptoAlgorithmId::kTripleDes, content_key,
                             envelope.content_encryption_parameters, CipherDirection::kDecrypt,
                             CipherMode::kCbc, PaddingMode::kPkcs7));
  out.Clear();
  return provider.cipher()->ProcessFinal(envelope.encrypted_content, out);
}

bool X509Codec::LooksLikeBase64(std::string_view text) {
  size_t digits = 0, padding = 0;
  for (const char c : text) {
    if (IsBlank(c)) continue;
    if (c == '=') {
      ++padding;
    } else if (padding == 0 && IsBase64Digit(c)) {
      ++digits;
    } else {
      return false;
    }
  }
  return digits > 0 && padding <= 2 && (digits + padding) % 4 == 0;
}

}  // namespace vellumark
