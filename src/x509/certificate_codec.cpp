#include "asn1/der/der_buffer.h"
#include "asn1/der/der_fields.h"
#include "core/string_util.h"
#include "x509/certificate.h"
#include "x509/distinguished_name.h"
#include "x509/time_text.h"

namespace vellumark {
namespace {

Status ReadSerialNumber(DerFields& fields, TbsCertificate& out) {
  out.serial_encoded = fields.Peek();
  ByteString magnitude;
  VM_TRY(fields.ReadUnsignedInteger(magnitude));
  out.serial_hex.AppendHex(magnitude);
  return Status::Ok();
}

Status ReadName(DerFields& fields, ByteString& encoded, ByteString& text) {
  VM_TRY(fields.ReadEncoded(encoded));
  return X509Codec::NameDerToText(encoded, text);
}

Status ReadValidity(DerFields& fields, TbsCertificate& out) {
  DerFields validity;
  VM_TRY(fields.Enter(validity));
  VM_TRY(X509Codec::ReadTimeText(validity, out.not_before));
  return X509Codec::ReadTimeText(validity, out.not_after);
}

Status ReadExtensions(DerFields& fields, TbsCertificate& out) {
  // issuerUniqueID [1] and subjectUniqueID [2] (RFC 5280 4.1.2.8): IMPLICIT BIT STRINGs, kept for
  // the dumps; a constructed form, which DER does not allow, is passed over.
  while (fields.NextTag() == der_tag::ContextPrimitive(1) ||
         fields.NextTag() == der_tag::ContextPrimitive(2) ||
         fields.NextTag() == der_tag::Context(1)) {
    const uint8_t tag = fields.NextTag();
    if (tag == der_tag::Context(1)) {
      VM_TRY(fields.Skip());
      continue;
    }
    std::string_view content;
    VM_TRY(fields.ReadContent(content));
    // The first octet counts the unused bits of the last one.
    if (content.empty()) return error::kDerMalformed;
    (tag == der_tag::ContextPrimitive(1) ? out.issuer_unique_id : out.subject_unique_id) =
        content.substr(1);
  }
  if (fields.NextTag() != der_tag::Context(3)) return Status::Ok();

  DerFields wrapper, extensions;
  VM_TRY(fields.Enter(wrapper));
  VM_TRY(wrapper.Enter(extensions));
  for (const std::string_view extension : extensions) {
    out.raw_extensions.Append(extension);
    VM_TRY(X509Codec::ParseExtension(extension, out.extensions.emplace_back()));
  }
  return Status::Ok();
}

Status WriteExtensions(const ObjectArray<X509Extension>& extensions, DerBuffer& out) {
  if (extensions.empty()) return Status::Ok();
  out.BeginConstructed(der_tag::Context(3));
  out.BeginConstructed(der_tag::kSequence);
  for (const X509Extension& extension : extensions) {
    VM_TRY(X509Codec::EncodeExtension(extension, out));
  }
  out.EndConstructed();
  out.EndConstructed();
  return Status::Ok();
}

}  // namespace

Status X509Certificate::Parse() {
  DerFields fields;
  VM_TRY(fields.Open(encoded));
  if (fields.size() < 3) return error::kDerIncomplete;
  VM_TRY(fields.ReadEncoded(tbs_encoded));
  VM_TRY(X509Codec::ParseTbsCertificate(tbs_encoded, tbs));
  VM_TRY(X509Codec::ReadAlgorithmIdentifier(fields, signature_algorithm));
  return fields.ReadBitString(signature);
}

Status X509Codec::ParseCertificate(std::string_view der, X509Certificate& out) {
  DerNode node;
  if (!node.ParseHeader(der).ok()) return error::kDerIncomplete;
  out.encoded = node.encoded;
  return out.Parse();
}

Status X509Codec::ReadSubject(std::string_view der, std::string_view& encoded,
                              ByteString& subject_text) {
  DerNode node;
  if (!node.ParseHeader(der).ok()) return error::kDerIncomplete;
  encoded = node.encoded;
  DerFields certificate, tbs;
  VM_TRY(certificate.Open(encoded));
  VM_TRY(certificate.Enter(tbs));
  if (tbs.NextTag() & der_tag::kConstructed) VM_TRY(tbs.Skip());  // The version.
  for (int field = 0; field < 4; ++field) VM_TRY(tbs.Skip());  // Serial, algorithm, issuer, dates.
  ByteString subject_encoded;
  return ReadName(tbs, subject_encoded, subject_text);
}

Status X509Codec::EncodeCertificate(const X509Certificate& certificate, DerBuffer& out) {
  if (!certificate.encoded.empty()) {
    out.Append(certificate.encoded);
    return Status::Ok();
  }
  out.BeginConstructed(der_tag::kSequence);
  VM_TRY(EncodeTbsCertificate(certificate.tbs, out));
  VM_TRY(EncodeSignatureAlgorithm(certificate.signature_algorithm, out));
  out.AppendBitString(certificate.signature);
  out.EndConstructed();
  return Status::Ok();
}

Status X509Codec::ParseTbsCertificate(std::string_view der, TbsCertificate& out) {
  out = {};
  DerFields fields;
  VM_TRY(fields.Open(der));
  if (fields.NextTag() & der_tag::kConstructed) {
    DerFields version;
    VM_TRY(fields.Enter(version));
    VM_TRY(version.ReadInt(out.version));
  }
  VM_TRY(ReadSerialNumber(fields, out));
  VM_TRY(ReadAlgorithmIdentifier(fields, out.signature));
  VM_TRY(ReadName(fields, out.issuer_encoded, out.issuer_text));
  VM_TRY(ReadValidity(fields, out));
  VM_TRY(ReadName(fields, out.subject_encoded, out.subject_text));
  VM_TRY(fields.ReadEncoded(out.public_key_encoded));
  VM_TRY(ParsePublicKeyInfo(out.public_key_encoded, out.public_key_info));
  return ReadExtensions(fields, out);
}

Status X509Codec::EncodeTbsCertificate(const TbsCertificate& tbs, DerBuffer& out) {
  out.BeginConstructed(der_tag::kSequence);
  out.BeginConstructed(der_tag::Context(0));
  out.AppendInt32(tbs.version);
  out.EndConstructed();

  out.Append(tbs.serial_encoded);
  if (tbs.serial_encoded.empty()) {
    VM_TRY(out.AppendUnsignedInteger(StringUtil::HexDecode(tbs.serial_hex)));
  }
  VM_TRY(EncodeSignatureAlgorithm(tbs.signature, out));
  out.Append(tbs.issuer_encoded);
  if (tbs.issuer_encoded.empty()) VM_TRY(DnTextToDer(tbs.issuer_text, out));

  out.BeginConstructed(der_tag::kSequence);
  VM_TRY(TimeTextToDer(tbs.not_before, out));
  VM_TRY(TimeTextToDer(tbs.not_after, out));
  out.EndConstructed();

  VM_TRY(DnTextToDer(tbs.subject_text, out));
  VM_TRY(EncodePublicKeyInfo(tbs.public_key_info.key, out));
  if (!tbs.issuer_unique_id.empty()) {
    out.AppendBitString(tbs.issuer_unique_id, der_tag::ContextPrimitive(1));
  }
  if (!tbs.subject_unique_id.empty()) {
    out.AppendBitString(tbs.subject_unique_id, der_tag::ContextPrimitive(2));
  }
  VM_TRY(WriteExtensions(tbs.extensions, out));
  out.EndConstructed();
  return Status::Ok();
}

Status X509Codec::ParseIssuerAndSerialNumber(std::string_view der, ByteString& issuer_der,
                                             ByteString& issuer_text, ByteString& serial) {
  DerFields fields;
  VM_TRY(fields.Open(der));
  VM_TRY(ReadName(fields, issuer_der, issuer_text));
  return fields.ReadUnsignedInteger(serial);
}

}  // namespace vellumark
