#pragma once

#include "asn1/cms/recipient_info.h"

namespace vellumark {

// RFC 5652 sections 6.1 and 8.

struct CAsnOriginatorInfo : CAsnObject<CAsnOriginatorInfo> {
  Boxed<ObjectArray<CAsnCertificateChoices>> certs;
  Boxed<ObjectArray<CAsnRevocationInfoChoice>> crls;

  void Define(AsnFields& f);
};

struct CAsnEncryptedContentInfo : CAsnObject<CAsnEncryptedContentInfo> {
  ByteString content_type;
  CAsnAlgorithmIdentifier content_encryption_algorithm;
  /// Segments joined.
  ByteString encrypted_content;
  /// When false the content is built as a constructed [0] of one segment. Parsing leaves it alone.
  bool primitive_form = true;

  bool IsEmpty() const { return content_type.empty(); }
  void Define(AsnFields& f);
};

struct CAsnEnvelopedData : CAsnObject<CAsnEnvelopedData> {
  int version = 0;
  Boxed<CAsnOriginatorInfo> originator_info;
  /// Without those of unknown kinds.
  ObjectArray<CAsnRecipientInfo> recipient_infos;
  CAsnEncryptedContentInfo encrypted_content_info;
  Boxed<CAsnAttributes> unprotected_attrs;

  void Define(AsnFields& f);
};

/// Its unprotected attributes are not read.
struct CAsnEncryptedData : CAsnObject<CAsnEncryptedData> {
  int version = 0;
  CAsnEncryptedContentInfo encrypted_content_info;

  void Define(AsnFields& f);
};

}  // namespace vellumark
