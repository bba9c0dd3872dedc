/*
 * Maps a CMS ContentInfo to and from its encoding with one Define for both directions.
 */
#include "asn1/cms/content_info.h"

#include "asn1/der/oids.h"

namespace vellumark {

using namespace der_tag;

void CAsnContentInfo::Define(AsnFields& f) {
  // Contents of an earlier parse must not survive beside the new one.
  if (f.reading()) Reset();
  f.Oid(content_type);
  // Reading chooses by the type just read, building by the member that is set, so the caller must
  // make content_type agree.
  const auto holds = [&](std::string_view type, const auto& present) {
    return f.reading() ? content_type == type : static_cast<bool>(present);
  };
  f.Element(Context(0), [&] {
    if (holds(oid::kData, !content.empty())) return f.Segments(content);
    if (holds(oid::kSignedData, signed_data)) return f.Object(signed_data);
    if (holds(oid::kEnvelopedData, enveloped_data)) return f.Object(enveloped_data);
    if (holds(oid::kEncryptedData, encrypted_data)) return f.Object(encrypted_data);
    if (!f.reading()) return f.Fail(error::kDerEncode, "SignedData must be specified.");
    f.Fail(error::kDerMalformed, Concat("Unsupported ContentInfo.contentType ", content_type));
  });
}

}  // namespace vellumark
