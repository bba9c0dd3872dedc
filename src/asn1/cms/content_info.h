#pragma once

#include "asn1/cms/enveloped_data.h"
#include "asn1/cms/signed_data.h"

namespace vellumark {

/// A whole CMS message (RFC 5652 section 3). Parsing fills the one of the four contents that the
/// type names; building writes the first that is set.
struct CAsnContentInfo : CAsnObject<CAsnContentInfo> {
  ByteString content_type;
  /// The octets of id-data, segments joined.
  ByteString content;
  Boxed<CAsnSignedData> signed_data;
  Boxed<CAsnEnvelopedData> enveloped_data;
  Boxed<CAsnEncryptedData> encrypted_data;

  bool IsEmpty() const { return content_type.empty(); }
  void Define(AsnFields& f);
};

}  // namespace vellumark
