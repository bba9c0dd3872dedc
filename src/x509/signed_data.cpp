/*
 * Converts CMS SignedData and its parts between DER and records, with a parser and an encoder for
 * each part. Parsers take fields in order and know the optional ones by their tags; lists go
 * through ReadList and WriteList, which are given the function for one element. Signed attributes,
 * issuer and serial number are kept as their original bytes beside the decoded form. The encoder
 * prefers those bytes, so that what was signed is written back unchanged.
 */
#include "x509/signed_data.h"

#include "asn1/der/der_buffer.h"
#include "asn1/der/der_fields.h"
#include "asn1/der/oids.h"
#include "x509/distinguished_name.h"
#include "x509/time_text.h"

namespace vellumark::X509Codec {
namespace {

// RFC 5652 section 5.3.
constexpr int kIssuerAndSerialVersion = 1;
constexpr int kKeyIdentifierVersion = 3;

/// Reads the next field as a SET OF or SEQUENCE OF.
template <typename Record>
Status ReadList(DerFields& fields, Status (*parse)(std::string_view, Record&),
                ObjectArray<Record>& out) {
  DerFields list;
  VM_TRY(fields.Enter(list));
  // The record is added before it is parsed, so a failure leaves a partly filled one at the end of
  // the list.
  for (const std::string_view element : list) VM_TRY(parse(element, out.emplace_back()));
  return Status::Ok();
}

template <typename Record>
Status WriteList(uint8_t tag, Status (*encode)(const Record&, DerBuffer&),
                 const ObjectArray<Record>& list, DerBuffer& out) {
  // If an element fails, this one stays open, so `out` is of no use after an error.
  out.BeginConstructed(tag);
  for (const Record& record : list) VM_TRY(encode(record, out));
  out.EndConstructed();
  return Status::Ok();
}

// Fixes the last argument, to give the shape that WriteList expects of an encoder.
Status EncodeWithParameters(const AlgorithmIdentifier& algorithm, DerBuffer& out) {
  return EncodeAlgorithmIdentifier(algorithm, out, /*write_parameters=*/true);
}

// The three known types are stored decoded, without their DER header. A value of another type
// keeps its whole encoding. WriteAttributeValue relies on this split, so the two must change
// together.
Status ReadAttributeValue(DerFields& values, std::string_view type, ByteString& value) {
  if (type == oid::kContentType) return values.ReadOid(value);
  if (type == oid::kMessageDigest) return values.ReadContent(value);
  if (type == oid::kSigningTime) return ReadTimeText(values, value);
  return values.ReadEncoded(value);
}

Status WriteAttributeValue(std::string_view type, std::string_view value, DerBuffer& out) {
  if (type == oid::kContentType) return out.AppendOid(value);
  if (type == oid::kSigningTime) return TimeTextToDer(value, out);
  if (type == oid::kMessageDigest) {
    out.AppendPrimitive(value, der_tag::kOctetString);
  } else {
    // Already a complete element, header included.
    out.Append(value);
  }
  return Status::Ok();
}

Status ReadSignerIdentifier(DerFields& fields, SignerInfoRecord& out) {
  // The tag is checked as well as the version, so a version 3 signer that is named by issuer and
  // serial number is still read.
  if (out.version == kKeyIdentifierVersion && fields.NextTag() == der_tag::ContextPrimitive(0)) {
    return fields.ReadContent(out.subject_key_identifier);
  }
  // Peek does not move on, so the same field is entered again below to get the serial number's own
  // bytes.
  VM_TRY(ParseIssuerAndSerialNumber(fields.Peek(), out.issuer_der, out.issuer, out.serial_number));
  DerFields identifier;
  VM_TRY(fields.Enter(identifier));
  // Steps over the issuer, whose bytes were stored above.
  VM_TRY(identifier.Skip());
  return identifier.ReadEncoded(out.serial_der);
}

Status WriteSignerIdentifier(const SignerInfoRecord& signer, DerBuffer& out) {
  if (signer.version == kKeyIdentifierVersion && !signer.subject_key_identifier.empty()) {
    out.AppendPrimitive(signer.subject_key_identifier, der_tag::ContextPrimitive(0));
    return Status::Ok();
  }
  // Issuer and serial number are written with version 1 alone, so a version 3 record without a key
  // identifier is refused.
  if (signer.version != kIssuerAndSerialVersion) return error::kDerIncomplete;
  out.BeginConstructed(der_tag::kSequence);
  out.Append(signer.issuer_der);
  // The decoded name is encoded only when no original bytes were kept: encoding a name anew may
  // pick other string types and so change it.
  if (signer.issuer_der.empty()) VM_TRY(DnTextToDer(signer.issuer, out));
  out.Append(signer.serial_der);
  if (signer.serial_der.empty()) VM_TRY(out.AppendUnsignedInteger(signer.serial_number));
  out.EndConstructed();
  return Status::Ok();
}

Status ParseExtendedCertificate(std::string_view der, ExtendedCertificateRecord& out) {
  DerFields fields, info;
  VM_TRY(fields.Open(der));
  VM_TRY(fields.Enter(info));
  VM_TRY(info.ReadInt(out.info.version));
  std::string_view certificate;
  VM_TRY(info.ReadEncoded(certificate));
  VM_TRY(ParseCertificate(certificate, out.info.certificate));
  VM_TRY(ReadList(info, ParseExtension, out.info.attributes));
  VM_TRY(ReadAlgorithmIdentifier(fields, out.signature_algorithm));
  return fields.ReadBitString(out.signature);
}

Status EncodeExtendedCertificate(const ExtendedCertificateRecord& record, DerBuffer& out) {
  // The implicit [0] stands in place of the outer SEQUENCE tag; the SEQUENCE opened next is the
  // inner info.
  out.BeginConstructed(der_tag::Context(0));
  out.BeginConstructed(der_tag::kSequence);
  out.AppendInt32(record.info.version);
  VM_TRY(EncodeCertificate(record.info.certificate, out));
  VM_TRY(WriteList(der_tag::kSet, EncodeExtension, record.info.attributes, out));
  out.EndConstructed();
  VM_TRY(EncodeWithParameters(record.signature_algorithm, out));
  out.AppendBitString(record.signature);
  out.EndConstructed();
  return Status::Ok();
}

Status ReadEncapsulatedContent(DerFields& fields, SignedDataRecord& out) {
  DerFields info, wrapper;
  VM_TRY(fields.Enter(info));
  VM_TRY(info.ReadOid(out.content_type));
  // A detached signature has no content here, and `content` stays empty.
  if (info.empty()) return Status::Ok();
  VM_TRY(info.Enter(wrapper));
  // PKCS#7 allows content of any type, and signs its content octets (RFC 2315 section 9.3).
  const bool segmented = wrapper.NextTag() == (der_tag::kOctetString | der_tag::kConstructed);
  return segmented ? wrapper.ReadOctets(out.content) : wrapper.ReadContent(out.content);
}

Status WriteEncapsulatedContent(const SignedDataRecord& signed_data, DerBuffer& out) {
  out.BeginConstructed(der_tag::kSequence);
  VM_TRY(out.AppendOid(signed_data.content_type));
  // Empty content is left out altogether, so it reads back like a detached signature.
  if (!signed_data.content.empty()) {
    out.BeginConstructed(der_tag::Context(0));
    out.AppendPrimitive(signed_data.content, der_tag::kOctetString);
    out.EndConstructed();
  }
  out.EndConstructed();
  return Status::Ok();
}

}  // namespace

Status ParseAttribute(std::string_view der, AttributeRecord& out) {
  DerFields fields, values;
  VM_TRY(fields.Open(der));
  // The type must be known before the values, as it decides how they are decoded.
  VM_TRY(fields.ReadOid(out.oid));
  VM_TRY(fields.Enter(values));
  while (!values.empty()) {
    ByteString value;
    VM_TRY(ReadAttributeValue(values, out.oid, value));
    out.values.Append(value);
  }
  return Status::Ok();
}

Status EncodeAttribute(const AttributeRecord& attribute, DerBuffer& out) {
  out.BeginConstructed(der_tag::kSequence);
  VM_TRY(out.AppendOid(attribute.oid));
  out.BeginConstructed(der_tag::kSet);
  for (const ShortString& value : attribute.values) {
    VM_TRY(WriteAttributeValue(attribute.oid, value, out));
  }
  out.EndConstructed();
  out.EndConstructed();
  return Status::Ok();
}

Status ParseSignerInfo(std::string_view der, SignerInfoRecord& out) {
  out = {};
  DerFields fields;
  VM_TRY(fields.Open(der));
  // The five required fields: version, signer identifier, digest algorithm, signature algorithm
  // and signature. The two sets of attributes are optional.
  if (fields.size() < 5) return error::kDerIncomplete;
  VM_TRY(fields.ReadInt(out.version));
  VM_TRY(ReadSignerIdentifier(fields, out));
  VM_TRY(ReadAlgorithmIdentifier(fields, out.digest_algorithm));
  if (fields.NextTag() == der_tag::Context(0)) {
    // Kept before ReadList moves past the field. The signature covers these bytes, and encoding
    // the records again might not reproduce them.
    out.signed_attributes_der = fields.Peek();
    VM_TRY(ReadList(fields, ParseAttribute, out.signed_attributes));
  }
  VM_TRY(ReadAlgorithmIdentifier(fields, out.signature_algorithm));
  VM_TRY(fields.ReadContent(out.signature));
  if (fields.NextTag() != der_tag::Context(1)) return Status::Ok();
  return ReadList(fields, ParseAttribute, out.unsigned_attributes);
}

Status EncodeSignerInfo(const SignerInfoRecord& signer, DerBuffer& out) {
  out.BeginConstructed(der_tag::kSequence);
  out.AppendInt32(signer.version);
  VM_TRY(WriteSignerIdentifier(signer, out));
  VM_TRY(EncodeWithParameters(signer.digest_algorithm, out));
  // CMS signs the attributes under the SET tag but stores them under [0]. The first byte is
  // therefore replaced, 0x31 by 0xA0, and the length and content follow as they are. Bytes that
  // already begin with [0], as from ParseSignerInfo, come out the same.
  if (!signer.signed_attributes_der.empty()) {
    out.AppendChar(static_cast<char>(der_tag::Context(0)));
    out.Append(signer.signed_attributes_der.view().substr(1));
  } else if (!signer.signed_attributes.empty()) {
    VM_TRY(WriteList(der_tag::Context(0), EncodeAttribute, signer.signed_attributes, out));
  }
  VM_TRY(EncodeSignatureAlgorithm(signer.signature_algorithm, out));
  out.AppendPrimitive(signer.signature, der_tag::kOctetString);
  out.EndConstructed();
  return Status::Ok();
}

Status ParseCertificateChoice(std::string_view der, CertificateChoiceRecord& out) {
  if (der.empty()) return error::kDerIncomplete;
  if (ByteAt(der, 0) == der_tag::kSequence) return ParseCertificate(der, out.certificate);
  // A choice of another kind is no error: its record stays empty but keeps its place in the list.
  if (ByteAt(der, 0) != der_tag::Context(0)) return Status::Ok();
  return ParseExtendedCertificate(der, out.extended_certificate.emplace());
}

Status EncodeCertificateChoice(const CertificateChoiceRecord& choice, DerBuffer& out) {
  if (choice.has_certificate()) return EncodeCertificate(choice.certificate, out);
  // Nothing is written for an empty record, so a choice that was not understood when read is
  // dropped here.
  if (!choice.extended_certificate) return Status::Ok();
  return EncodeExtendedCertificate(*choice.extended_certificate, out);
}

Status ParseSignedData(std::string_view der, SignedDataRecord& out) {
  out = {};
  DerFields fields;
  VM_TRY(fields.Open(der));
  // The four required fields: version, digest algorithms, content and signers. Certificates and
  // CRLs may stand between the last two.
  if (fields.size() < 4) return error::kDerIncomplete;
  VM_TRY(fields.ReadInt(out.version));
  VM_TRY(ReadList(fields, ParseAlgorithmIdentifier, out.digest_algorithms));
  VM_TRY(ReadEncapsulatedContent(fields, out));
  if (fields.NextTag() == der_tag::Context(0)) {
    VM_TRY(ReadList(fields, ParseCertificateChoice, out.certificates));
  }
  if (fields.NextTag() == der_tag::Context(1)) {
    DerFields crls;
    VM_TRY(fields.Enter(crls));
    // CRLs are not parsed but kept as encoded elements, which EncodeSignedData appends as they
    // are.
    for (const std::string_view crl : crls) out.crls.Append(crl);
  }
  return ReadList(fields, ParseSignerInfo, out.signers);
}

Status EncodeSignedData(const SignedDataRecord& signed_data, DerBuffer& out) {
  out.BeginConstructed(der_tag::kSequence);
  out.AppendInt32(signed_data.version);
  VM_TRY(WriteList(der_tag::kSet, EncodeWithParameters, signed_data.digest_algorithms, out));
  VM_TRY(WriteEncapsulatedContent(signed_data, out));
  // The optional [0] and [1] fields are left out when empty, while the sets of digest algorithms
  // and signers are required and are written even with no elements.
  if (!signed_data.certificates.empty()) {
    VM_TRY(WriteList(der_tag::Context(0), EncodeCertificateChoice, signed_data.certificates, out));
  }
  if (!signed_data.crls.empty()) {
    out.BeginConstructed(der_tag::Context(1));
    for (const ShortString& crl : signed_data.crls) out.Append(crl);
    out.EndConstructed();
  }
  VM_TRY(WriteList(der_tag::kSet, EncodeSignerInfo, signed_data.signers, out));
  out.EndConstructed();
  return Status::Ok();
}

}  // namespace vellumark::X509Codec
