/*
 * Reads and builds the parts of a CMS SignedData, from the signed content and certificates to the
 * signers, with each Define serving both directions. Building is strict, while reading forgives
 * certificates and revocation entries that cannot be understood, by taking the element whole and
 * parsing it apart from the message. Bytes that a signature covers are kept beside their parsed
 * form, so that they can be written again unchanged. The Add methods append to the same lists that
 * reading fills.
 */
#include "asn1/cms/signed_data.h"

#include "asn1/der/oids.h"

namespace vellumark {

using namespace der_tag;

namespace {

// Signers have put other things under this obsolete tag, which must not cost the whole message.
void ReadV1AttributeCertificate(AsnFields& f, CAsnAttributeCertificateV1& certificate) {
  ByteString element;
  f.Any(element);
  CAsnParser parser(nullptr, element);
  // The status is dropped on purpose, so the fields read before a failure stay. The whole element
  // is stored after the parse, whatever became of it.
  certificate.Parse(parser, Context(1)).Ignore();
  certificate.encoded = element;
}

/// Reads `f`'s next element whole, and `read` over it; a failure there leaves `reset` to undo.
template <typename Read, typename Reset>
void ReadTolerantly(AsnFields& f, Read read, Reset reset) {
  ByteString element;
  f.Any(element);
  // Taking the element whole has moved `f` past it already, so only an element that `f` itself
  // cannot take fails the message. `inner` has its own status, and a failure in it ends here.
  if (!f.status().ok()) return;
  CAsnParser parser(nullptr, element);
  AsnFields inner(parser);
  read(inner);
  if (!inner.status().ok()) reset();
}

void DefineCertificateAlternatives(AsnFields& f, CAsnCertificateChoices& choice) {
  // When reading, tag [1] must be caught here, before the strict Optional for the same tag below.
  if (f.NextTag() == Context(1))
    return ReadV1AttributeCertificate(f, choice.v1_attr_cert.emplace());
  if (f.Optional(choice.extended_certificate, Context(0))) return;
  if (f.Optional(choice.v1_attr_cert, Context(1))) return;
  if (f.Optional(choice.v2_attr_cert, Context(2))) return;
  if (f.Optional(choice.other, Context(3))) return;
  if (!f.Otherwise(choice.certificate)) f.Fail(error::kDerEncode, "Empty CertificateChoices");
}

// Decodes the kept bytes again and compares the result with the attributes as they are now, so a
// change is noticed without a flag that callers would have to set.
bool IsEncodingOf(std::string_view encoding, const CAsnAttributes& attributes) {
  CAsnParser parser(nullptr, encoding);
  CAsnAttributes decoded;
  return decoded.Parse(parser, Context(0)).ok() && decoded.attributes == attributes.attributes;
}

}  // namespace

void CAsnIssuerAndSerialNumber::Define(AsnFields& f) {
  f.Object(issuer);
  f.LongInteger(serial_number);
}

void CAsnCertificateChoices::Define(AsnFields& f) {
  // Building has to report its errors, so only reading is tolerant. A failed read clears the whole
  // choice, or a half-read alternative would look like a good one.
  if (!f.reading()) return DefineCertificateAlternatives(f, *this);
  ReadTolerantly(
      f, [&](AsnFields& inner) { DefineCertificateAlternatives(inner, *this); },
      [&] { *this = {}; });
}

void CAsnOtherRevocationInfoFormat::Define(AsnFields& f) {
  f.Oid(other_rev_info_format);
  f.Any(other_rev_info);
}

void CAsnRevocationInfoChoice::Define(AsnFields& f) {
  // Only the [1] alternative can be built from its fields; a choice without it is an error here.
  if (!f.reading()) {
    if (!other) return f.Fail(error::kDerEncode, "RevocationInfoChoice must be specified.");
    return f.Object(other, Context(1));
  }
  // An element with another tag is passed over unparsed, and `other` stays null.
  if (f.NextTag() != Context(1)) return f.Skip();
  ReadTolerantly(
      f, [&](AsnFields& inner) { inner.Object(other, Context(1)); }, [&] { other.reset(); });
}

void CAsnSignerIdentifier::Define(AsnFields& f) {
  // The first alternative that applies ends the method, so when building with both set, the issuer
  // and serial number win over the key identifier.
  if (f.Optional(issuer_and_serial_number)) return;
  if (f.OptionalOctets(subject_key_identifier, ContextPrimitive(0))) return;
  if (f.Otherwise(issuer_and_serial_number)) return;
  f.Fail(error::kDerEncode, "SignerIdentifier must be specified.");
}

void CAsnSignerInfo::Define(AsnFields& f) {
  f.Integer(version);
  f.Object(sid);
  f.Object(digest_algorithm);
  // Encoding the attributes anew could give other bytes than those signed and break the signature,
  // so kept bytes that still decode to `signed_attrs` are written as they are. Reading, and
  // building changed or new attributes, take the other branch.
  if (!f.reading() && signed_attrs && IsEncodingOf(signed_attrs_encoding, *signed_attrs)) {
    f.Any(signed_attrs_encoding);
  } else {
    f.Capture(signed_attrs_encoding, [&] { f.Optional(signed_attrs, Context(0)); });
  }
  f.Object(signature_algorithm);
  f.Octets(signature);
  f.Optional(unsigned_attrs, Context(1));
}

const CAsnAttribute* CAsnSignerInfo::FindSignedAttribute(std::string_view oid) const {
  return signed_attrs ? signed_attrs->Find(oid) : nullptr;
}

const CAsnAttribute* CAsnSignerInfo::FindUnsignedAttribute(std::string_view oid) const {
  return unsigned_attrs ? unsigned_attrs->Find(oid) : nullptr;
}

void CAsnEncapsulatedContentInfo::Define(AsnFields& f) {
  f.Oid(e_content_type);
  // Building with `attached_empty` set writes an octet string of no octets, even if `tst_info` is
  // set.
  const bool has_octets = attached_empty || !e_content.empty();
  if (!f.Has(kAnyTag, has_octets || tst_info)) return;
  f.Element(Context(0), [&] {
    if (f.reading() || has_octets) return f.Segments(e_content);
    f.Element(kOctetString, [&] { f.Object(tst_info); });
  });
  if (!f.reading() || !f.status().ok()) return;
  // Reached only when the content element was there, so no octets now means attached but empty.
  // Detached content has returned above.
  attached_empty = e_content.empty();
  // Parsed from the joined octets, so it has to follow Segments. Unlike a bad certificate, a
  // TSTInfo that cannot be parsed fails the message.
  if (e_content_type == oid::kTstInfo) f.Check(tst_info.emplace().FromDer(e_content, f.owner()));
}

void CAsnSignedData::Define(AsnFields& f) {
  f.Integer(version);
  f.Object(digest_algorithms, kSet);
  f.Object(encap_content_info);
  f.Optional(certificates, Context(0));
  f.Optional(crls, Context(1));
  f.Object(signer_infos, kSet);
}

Status CAsnSignedData::AddCertificate(std::string_view der, ConfigurableObject* owner) {
  CAsnCertificate certificate;
  // Parsed into a local first: on failure VM_TRY returns before the list has grown.
  VM_TRY(certificate.FromDer(der, owner));
  certificates.emplace_back().certificate = std::move(certificate);
  return Status::Ok();
}

Status CAsnSignedData::AddCrl(std::string_view der, ConfigurableObject* owner) {
  CAsnCertificateList crl;
  VM_TRY(crl.FromDer(der, owner));
  // The parse serves as a check, and only the encoding is kept.
  crls.emplace_back().encoded = std::move(crl.encoded);
  return Status::Ok();
}

Status CAsnSignedData::AddCrl(const CAsnCertificateList& crl, ConfigurableObject* owner) {
  ByteString der;
  VM_TRY(crl.ToDer(der, owner));
  crls.emplace_back().encoded = std::move(der);
  return Status::Ok();
}

void CAsnSignedData::AddOcspResponse(std::string_view der) {
  // `encoded` stays empty in this entry, so IsCrl is false for it.
  CAsnOtherRevocationInfoFormat& other = crls.emplace_back().other.emplace();
  other.other_rev_info_format = kOcspRevocationInfoFormat;
  other.other_rev_info = der;
}

}  // namespace vellumark
