/*
 * Describes a time-stamp response as a status followed by a token that may be missing, the token
 * being a CMS message whose received bytes have a field of their own.
 */
#pragma once

#include "asn1/cms/content_info.h"

namespace vellumark {

// RFC 3161 section 2.4.2.

/// A message whose SignedData holds a TSTInfo.
struct CAsnTimeStampToken : CAsnObject<CAsnTimeStampToken> {
  static constexpr uint8_t kTag = kAnyTag;

  CAsnContentInfo content_info;
  ByteString raw_encoding;
  static constexpr auto kReceived = &CAsnTimeStampToken::raw_encoding;

  bool IsEmpty() const { return content_info.IsEmpty(); }
  // The token adds no element of its own around the message.
  void Define(AsnFields& f) { f.Object(content_info); }
};

struct CAsnTimeStampResp : CAsnObject<CAsnTimeStampResp> {
  CAsnPKIStatusInfo status;
  CAsnTimeStampToken time_stamp_token;

  bool IsEmpty() const { return status.IsEmpty(); }
  void Define(AsnFields& f) {
    f.Object(status);
    // A response may carry a status alone; the token is then left empty.
    f.Optional(time_stamp_token, kAnyTag);
  }
};

}  // namespace vellumark
