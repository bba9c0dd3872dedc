/*
 * Lists the fields of encrypted CMS contents in their encoded order, for parsing and building
 * alike, so moving a call changes the format both ways.
 */
#include "asn1/cms/enveloped_data.h"

namespace vellumark {

using namespace der_tag;

void CAsnOriginatorInfo::Define(AsnFields& f) {
  f.Optional(certs, Context(0));
  f.Optional(crls, Context(1));
}

void CAsnEncryptedContentInfo::Define(AsnFields& f) {
  f.Oid(content_type);
  f.Object(content_encryption_algorithm);
  // The content is optional; its absence is no error.
  if (!f.Has(kAnyTag, !encrypted_content.empty())) return;
  const uint8_t tag = f.NextTag();
  if (f.reading() ? tag == Context(0) || !(tag & kConstructed) : primitive_form) {
    return f.Segments(encrypted_content, ContextPrimitive(0));
  }
  // When reading, this refuses any other constructed element.
  f.Element(Context(0), [&] { f.Octets(encrypted_content); });
}

void CAsnEnvelopedData::Define(AsnFields& f) {
  f.Integer(version);
  f.Optional(originator_info, Context(0));
  f.Object(recipient_infos, kSet);
  // Skipped recipients parse as empty objects. Dropping them spares callers the check, but
  // building the message again omits them.
  if (f.reading()) std::erase_if(recipient_infos, [](const auto& info) { return info.IsEmpty(); });
  f.Object(encrypted_content_info);
  f.Optional(unprotected_attrs, Context(1));
}

void CAsnEncryptedData::Define(AsnFields& f) {
  f.Integer(version);
  f.Object(encrypted_content_info);
}

}  // namespace vellumark
