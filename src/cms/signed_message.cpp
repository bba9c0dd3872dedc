/*
 * Reads, compares and writes the parts of a CMS SignedData message. On the way in,
 * ParseSignedMessage unwraps the ContentInfo and ParseSignedData decodes what it holds; on the way
 * out, EncodeSignedMessage does the reverse. Between the two, helpers look up attributes, name
 * signers, collect certificates and give the bytes that a signature covers. Those bytes come from
 * the stored signed_attrs_encoding and not from the decoded attributes, so a change to the
 * attributes counts only after EncodeAttributes has renewed that encoding.
 */
#include "cms/signed_message.h"

#include <algorithm>
#include <vector>

#include "asn1/der/der_buffer.h"
#include "asn1/der/der_fields.h"
#include "asn1/der/der_node.h"
#include "cms/oids.h"
#include "x509/distinguished_name.h"
#include "x509/signed_data.h"

namespace vellumark {
namespace {

using namespace der_tag;

// The shared empty set has static lifetime, so a reference can be returned even when the signer
// has no attributes. Otherwise the reference points into the signer and lasts no longer than it
// does.
const CAsnAttributes& AttributesOf(const Boxed<CAsnAttributes>& attributes) {
  static const CAsnAttributes kNone;
  return attributes ? *attributes : kNone;
}

}  // namespace

// A missing attribute gives an empty view and no error, so a caller that must tell it from an
// empty value has to use Find itself.
std::string_view FindAttributeValue(const CAsnAttributes& attributes, std::string_view oid) {
  const CAsnAttribute* attribute = attributes.Find(oid);
  return attribute ? attribute->values.GetItem(0) : "";
}

// Sorts the caller's attributes in place, so their order may differ afterwards; out is replaced
// only when both steps succeed.
Status EncodeAttributes(CAsnAttributes& attributes, uint8_t tag, ByteString& out) {
  CAsnBuilder builder(nullptr);
  VM_TRY(attributes.SortByEncoding());
  VM_TRY(attributes.Build(builder, tag));
  out = builder.GetOutput();
  return Status::Ok();
}

Status CmsIdentifier::Parse(std::string_view der) {
  // Whatever is not a SEQUENCE is taken as a key identifier, and its tag is not looked at further.
  if (!der.starts_with(kSequence)) {
    subject_key_identifier.AppendHex(DerContent(der));
    return Status::Ok();
  }
  DerFields fields;
  std::string_view name, serial;
  VM_TRY(fields.Open(der));
  // The name is kept with its header, byte for byte, for comparing; of the serial number only the
  // content is kept. Content octets 01 A3 become "01a3". The hexadecimal is appended, so Parse
  // expects a fresh object.
  VM_TRY(fields.ReadEncoded(name));
  VM_TRY(fields.ReadContent(serial));
  serial_number.AppendHex(serial);
  issuer_der = name;
  return X509Codec::NameDerToText(name, issuer);
}

// Joins the fields as the certificate itself encodes them, so the issuer matches it exactly, with
// no second encoding that might choose other string types.
ByteString CmsIdentifier::EncodeIssuerAndSerial(const X509Certificate& certificate) {
  return DerElement(kSequence,
                    Concat(certificate.tbs.issuer_encoded, certificate.tbs.serial_encoded));
}

bool CmsIdentifier::Names(const X509Certificate& certificate) const {
  return X509Codec::IsIssuerAndSerialOf(issuer_der, serial_number, certificate);
}

// The pointer leads into the given array and is good only while that array keeps its elements in
// place. Entries without an X.509 certificate are passed over.
const Certificate* CmsIdentifier::FindIn(const ObjectArray<Certificate>& certificates) const {
  for (const Certificate& certificate : certificates) {
    if (certificate.X509() && Names(*certificate.X509())) return &certificate;
  }
  return nullptr;
}

const CAsnAttributes& SignedAttributes(const CAsnSignerInfo& signer) {
  return AttributesOf(signer.signed_attrs);
}

const CAsnAttributes& UnsignedAttributes(const CAsnSignerInfo& signer) {
  return AttributesOf(signer.unsigned_attrs);
}

// The set is created on first use. SignedBytes does not read it, so an existing signature stays
// valid after an addition.
Status AddUnsignedAttribute(CAsnSignerInfo& signer, std::string_view oid, std::string_view value) {
  CAsnAttributes& attributes =
      signer.unsigned_attrs ? *signer.unsigned_attrs : signer.unsigned_attrs.emplace();
  attributes.Add(oid, value);
  return attributes.SortByEncoding();
}

ByteString SignedBytes(const CAsnSignerInfo& signer) {
  ByteString bytes = signer.signed_attrs_encoding;
  // The SignerInfo stores the attributes under [0], but the signature covers them under SET, so A0
  // becomes 31. Both tags take one octet, which leaves the length and the content as they were.
  if (!bytes.empty()) bytes[0] = kSet;
  return bytes;
}

ByteString DerSignedBytes(const CAsnSignerInfo& signer) {
  DerNode set;
  if (signer.signed_attrs_encoding.empty() || !set.ParseHeader(signer.signed_attrs_encoding).ok()) {
    return {};
  }
  // The views point into the signer's stored encoding, so sorting moves no attribute bytes; they
  // are copied only when the content is joined below.
  std::vector<std::string_view> elements;
  for (std::string_view rest = set.content; !rest.empty();) {
    DerNode element;
    if (!element.ParseHeader(rest).ok()) return {};
    elements.push_back(element.encoded);
    rest.remove_prefix(element.encoded.size());
  }
  // X.690 11.6: ascending as octet strings, a shorter one padded with zero octets at its end.
  std::ranges::stable_sort(elements, [](std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    if (const int order = a.substr(0, common).compare(b.substr(0, common)); order != 0) {
      // string_view compares char, which may be signed; octets are compared unsigned.
      const auto mismatch = std::ranges::mismatch(AsBytes(a), AsBytes(b));
      return *mismatch.in1 < *mismatch.in2;
    }
    // Here the shorter element is a prefix of the longer. 31 05 comes before 31 05 01, but ties
    // with 31 05 00, whose extra octet equals the padding; the stable sort then keeps their order.
    const std::string_view longer = a.size() > b.size() ? a : b;
    const bool rest_is_zero = longer.find_first_not_of('\0', common) == std::string_view::npos;
    return !rest_is_zero && a.size() < b.size();
  });
  ByteString content;
  for (const std::string_view element : elements) content.Append(element);
  return DerElement(kSet, content);
}

CmsIdentifier IdentifierOf(const CAsnSignerInfo& signer) {
  CmsIdentifier identifier;
  identifier.Parse(signer.sid.encoded).Ignore();
  return identifier;
}

std::optional<std::string_view> ContentOf(const CAsnSignedData& message) {
  const CAsnEncapsulatedContentInfo& info = message.encap_content_info;
  // attached_empty tells content that is present with no bytes from content that is left out; both
  // have an empty e_content.
  if (info.e_content.empty() && !info.attached_empty) return std::nullopt;
  return info.e_content.view();
}

Status AppendCertificates(const CAsnSignedData& message, ObjectArray<Certificate>& out) {
  for (const CAsnCertificateChoices& choice : message.certificates) {
    const std::string_view der = choice.encoded;
    // Other choices, such as attribute certificates, are skipped and are not an error. If a later
    // entry fails to parse, the certificates appended before it stay in out.
    if (ByteAt(der, 0) != kSequence && ByteAt(der, 0) != Context(0)) continue;
    CertificateChoiceRecord record;
    VM_TRY(X509Codec::ParseCertificateChoice(der, record));
    out.emplace_back(std::move(record.extended_certificate
                                   ? record.extended_certificate->info.certificate
                                   : record.certificate));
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
  // The content field is optional, so [0] is entered only when something follows the type.
  if (!fields.empty()) VM_TRY(fields.Enter(Context(0), wrapper));
  content = wrapper.Peek();
  return Status::Ok();
}

// Builds outwards in place: content X becomes [0]{X}, then the type is put before it, then a
// SEQUENCE goes around both. The type must be inserted between the two wraps, or it would land
// inside [0] or outside the SEQUENCE.
Status WrapContentInfo(std::string_view type, DerBuffer& content) {
  DerBuffer head;
  VM_TRY(head.AppendOid(type));
  content.Wrap(Context(0));
  content.Insert(0, head);
  content.Wrap(kSequence);
  return Status::Ok();
}

Status ParseSignedData(std::string_view der, CAsnSignedData& out) {
  CAsnSignedData parsed;
  VM_TRY(parsed.FromDer(der));
  // Every signer's identifier is read once here and thrown away, so that a bad one refuses the
  // message; IdentifierOf ignores its own status on the strength of this. out is untouched on
  // failure.
  for (const CAsnSignerInfo& signer : parsed.signer_infos) {
    CmsIdentifier identifier;
    VM_TRY(identifier.Parse(signer.sid.encoded));
  }
  out = std::move(parsed);
  return Status::Ok();
}

Status ParseSignedMessage(std::string_view der, CAsnSignedData& out) {
  ByteString type;
  std::string_view content;
  VM_TRY(ParseContentInfo(der, type, content));
  return type == oid::kSignedData ? ParseSignedData(content, out) : error::kNoSignature;
}

Status EncodeSignedMessage(const CAsnSignedData& message, ByteString& out) {
  ByteString signed_data;
  VM_TRY(message.ToDer(signed_data));
  DerBuffer der;
  der.Append(signed_data);
  VM_TRY(WrapContentInfo(oid::kSignedData, der));
  out = std::move(der);
  return Status::Ok();
}

}  // namespace vellumark
