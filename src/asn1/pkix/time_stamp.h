#pragma once

#include "asn1/pkix/certificate.h"
#include "asn1/pkix/general_name.h"

namespace vellumark {

// RFC 3161 section 2.4. The response and its token are in asn1/cms/time_stamp_token.h.

struct CAsnMessageImprint : CAsnObject<CAsnMessageImprint> {
  CAsnAlgorithmIdentifier hash_algorithm;
  ByteString hashed_message;

  bool IsEmpty() const { return hash_algorithm.IsEmpty() && hashed_message.empty(); }
  void Define(AsnFields& f);
};

struct CAsnTimeStampReq : CAsnObject<CAsnTimeStampReq> {
  int version = 1;
  CAsnMessageImprint message_imprint;
  ByteString req_policy;
  /// 0 when absent.
  int64_t nonce = 0;
  bool cert_req = false;
  CAsnExtensions extensions;

  bool IsEmpty() const { return message_imprint.IsEmpty(); }
  void Define(AsnFields& f);
};

struct CAsnPKIStatusInfo : CAsnObject<CAsnPKIStatusInfo> {
  /// A PKIStatus, 0 being granted; -1 until set.
  int status = -1;
  StringArray status_string;
  ByteString fail_info;

  bool IsEmpty() const { return status == -1; }
  void Define(AsnFields& f);
};

struct CAsnAccuracy : CAsnObject<CAsnAccuracy> {
  int seconds = 0;
  int millis = 0;
  int micros = 0;

  bool IsEmpty() const { return seconds == 0 && millis == 0 && micros == 0; }
  void Define(AsnFields& f);
};

struct CAsnTSTInfo : CAsnObject<CAsnTSTInfo> {
  int version = 1;
  ByteString policy;
  CAsnMessageImprint message_imprint;
  ByteString serial_number;
  ByteString gen_time;
  CAsnAccuracy accuracy;
  bool ordering = false;
  ByteString nonce;
  CAsnGeneralName tsa;
  CAsnExtensions extensions;

  bool IsEmpty() const {
    return policy.empty() || message_imprint.IsEmpty() || serial_number.empty() || gen_time.empty();
  }
  void Define(AsnFields& f);
};

}  // namespace vellumark
