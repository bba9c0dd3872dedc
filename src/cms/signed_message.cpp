#include "cms/signed_message.h"

#include "asn1/der/der_fields.h"
#include "certs/chain_helper.h"
#include "cms/oids.h"
#include "x509/distinguished_name.h"
#include "x509/signed_data.h"

namespace vellumark {
namespace {

using namespace der_tag;

Status ReadAttributes(DerFields& fields, CAsnAttributes& out) {
  CAsnParser parser(nullptr, fields.Peek());
  VM_TRY(out.Parse(parser, fields.NextTag()));
  return fields.Skip();
}

Status ReadSigner(DerFields& signers, CmsSigner& out) {
  DerFields fields;
  VM_TRY(signers.Enter(kSequence, fields));
  VM_TRY(fields.ReadInt(out.version));
  VM_TRY(fields.ReadEncoded(out.identifier_der));
  VM_TRY(out.identifier.Parse(out.identifier_der));
  VM_TRY(X509Codec::ReadAlgorithmIdentifier(fields, out.digest_algorithm));
  if (fields.NextTag() == Context(0)) {
    out.signed_attributes_der = fields.Peek();
    VM_TRY(ReadAttributes(fields, out.signed_attributes));
  }
  VM_TRY(X509Codec::ReadAlgorithmIdentifier(fields, out.signature_algorithm));
  VM_TRY(fields.ReadOctets(out.signature));
  return fields.NextTag() == Context(1) ? ReadAttributes(fields, out.unsigned_attributes)
                                        : Status::Ok();
}

Status ReadOptionalSet(DerFields& fields, uint8_t tag, StringArray& out) {
  if (fields.NextTag() != tag) return Status::Ok();
  DerFields items;
  VM_TRY(fields.Enter(items));
  for (const std::string_view item : items) out.Append(item);
  return Status::Ok();
}

void WriteOptionalSet(const StringArray& items, uint8_t tag, DerBuffer& out) {
  if (items.empty()) return;
  out.BeginConstructed(tag);
  for (const std::string_view item : items) out.Append(item);
  out.EndConstructed();
}

Status WriteAlgorithm(const AlgorithmIdentifier& algorithm, DerBuffer& out) {
  return X509Codec::EncodeAlgorithmIdentifier(algorithm, out, !algorithm.parameters.empty());
}

Status WriteSigner(const CmsSigner& signer, DerBuffer& out) {
  out.BeginConstructed(kSequence);
  out.AppendInt32(signer.version);
  out.Append(signer.identifier_der);
  VM_TRY(WriteAlgorithm(signer.digest_algorithm, out));
  out.Append(signer.signed_attributes_der);
  VM_TRY(WriteAlgorithm(signer.signature_algorithm, out));
  out.AppendPrimitive(signer.signature, kOctetString);
  ByteString attributes;
  if (!signer.unsigned_attributes.IsEmpty())
    VM_TRY(EncodeAttributes(signer.unsigned_attributes, Context(1), attributes));
  out.Append(attributes);
  out.EndConstructed();
  return Status::Ok();
}

}  // namespace

std::string_view FindAttributeValue(const CAsnAttributes& attributes, std::string_view oid) {
  const CAsnAttribute* attribute = attributes.Find(oid);
  return attribute ? attribute->values.GetItem(0) : "";
}

Status EncodeAttributes(CAsnAttributes attributes, uint8_t tag, ByteString& out) {
  CAsnBuilder builder(nullptr);
  VM_TRY(attributes.SortByEncoding());
  VM_TRY(attributes.Build(builder, tag));
  out = builder.GetOutput();
  return Status::Ok();
}

Status CmsIdentifier::Parse(std::string_view der) {
  if (!der.starts_with(kSequence)) {
    subject_key_identifier.AppendHex(DerContent(der));
    return Status::Ok();
  }
  DerFields fields;
  std::string_view name, serial;
  VM_TRY(fields.Open(der));
  VM_TRY(fields.ReadEncoded(name));
  VM_TRY(fields.ReadContent(serial));
  serial_number.AppendHex(serial);
  return X509Codec::NameDerToText(name, issuer);
}

ByteString CmsIdentifier::EncodeIssuerAndSerial(const X509Certificate& certificate) {
  return DerElement(kSequence,
                    Concat(certificate.tbs.issuer_encoded, certificate.tbs.serial_encoded));
}

bool CmsIdentifier::Names(const X509Certificate& certificate) const {
  return CertKeyUtil::SerialNumbersEqual(serial_number, certificate.GetSerialNumber()) &&
         CertKeyUtil::NamesEqual(issuer, certificate.tbs.issuer_text);
}

const Certificate* CmsIdentifier::FindIn(const ObjectArray<Certificate>& certificates) const {
  for (const Certificate& certificate : certificates) {
    if (certificate.X509() && Names(*certificate.X509())) return &certificate;
  }
  return nullptr;
}

ByteString CmsSigner::SignedBytes() const {
  ByteString bytes = signed_attributes_der;
  if (!bytes.empty()) bytes[0] = kSet;
  return bytes;
}

Status SignedMessage::Parse(std::string_view der) {
  *this = {};
  DerFields fields, list, wrapper;
  VM_TRY(fields.Open(der));
  VM_TRY(fields.ReadInt(version));
  VM_TRY(fields.Enter(kSet, list));
  while (!list.empty())
    VM_TRY(X509Codec::ReadAlgorithmIdentifier(list, digest_algorithms.emplace_back()));

  VM_TRY(fields.Enter(kSequence, list));
  VM_TRY(list.ReadOid(content_type));
  if (!list.empty()) VM_TRY(list.Enter(Context(0), wrapper));
  if (!wrapper.empty()) VM_TRY(wrapper.ReadOctets(content.emplace()));

  VM_TRY(ReadOptionalSet(fields, Context(0), certificates));
  VM_TRY(ReadOptionalSet(fields, Context(1), crls));
  VM_TRY(fields.Enter(kSet, list));
  while (!list.empty()) VM_TRY(ReadSigner(list, signers.emplace_back()));
  return Status::Ok();
}

Status SignedMessage::Encode(ByteString& out) const {
  DerBuffer der;
  der.AppendInt32(version);
  der.BeginConstructed(kSet);
  for (const AlgorithmIdentifier& algorithm : digest_algorithms)
    VM_TRY(WriteAlgorithm(algorithm, der));
  der.EndConstructed();

  der.BeginConstructed(kSequence);
  VM_TRY(der.AppendOid(content_type));
  if (content) der.AppendPrimitive(DerElement(kOctetString, *content), Context(0));
  der.EndConstructed();

  WriteOptionalSet(certificates, Context(0), der);
  WriteOptionalSet(crls, Context(1), der);
  der.BeginConstructed(kSet);
  for (const CmsSigner& signer : signers) VM_TRY(WriteSigner(signer, der));
  der.EndConstructed();
  der.Wrap(kSequence);
  VM_TRY(WrapContentInfo(oid::kSignedData, der));
  out = std::move(der);
  return Status::Ok();
}

Status SignedMessage::GetCertificates(ObjectArray<Certificate>& out) const {
  for (const std::string_view der : certificates) {
    if (ByteAt(der, 0) != kSequence && ByteAt(der, 0) != Context(0)) continue;
    CertificateChoiceRecord choice;
    VM_TRY(X509Codec::ParseCertificateChoice(der, choice));
    out.emplace_back(std::move(choice.extended_certificate
                                   ? choice.extended_certificate->info.certificate
                                   : choice.certificate));
  }
  return Status::Ok();
}

Status ParseContentInfo(std::string_view der, ByteString& type, std::string_view& content) {
  DerFields fields, wrapper;
  DerNode node;
  VM_TRY(node.ParseHeader(der));
  if (node.tag != kSequence) return error::kDerMalformed;
  VM_TRY(fields.OpenContent(node.content));
  VM_TRY(fields.ReadOid(type));
  if (!fields.empty()) VM_TRY(fields.Enter(Context(0), wrapper));
  content = wrapper.Peek();
  return Status::Ok();
}

Status WrapContentInfo(std::string_view type, DerBuffer& content) {
  DerBuffer head;
  VM_TRY(head.AppendOid(type));
  content.Wrap(Context(0));
  content.Insert(0, head);
  content.Wrap(kSequence);
  return Status::Ok();
}

Status ParseSignedMessage(std::string_view der, SignedMessage& out) {
  ByteString type;
  std::string_view content;
  VM_TRY(ParseContentInfo(der, type, content));
  return type == oid::kSignedData ? out.Parse(content) : error::kNoSignature;
}

}  // namespace vellumark
