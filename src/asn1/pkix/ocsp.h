#pragma once

#include "asn1/pkix/certificate.h"

namespace vellumark {

// The response of RFC 6960 section 4.2.

struct CAsnCertID : CAsnObject<CAsnCertID> {
  CAsnAlgorithmIdentifier hash_algorithm;
  ByteString issuer_name_hash;
  ByteString issuer_key_hash;
  ByteString serial_number;

  bool IsEmpty() const { return issuer_name_hash.empty(); }
  void Define(AsnFields& f);
};

struct CAsnRevokedInfo : CAsnObject<CAsnRevokedInfo> {
  ShortString revocation_time;
  /// A CRLReason; -1 when absent.
  int revocation_reason = -1;

  bool IsEmpty() const { return revocation_time.empty(); }
  void Define(AsnFields& f);
};

struct CAsnSingleResponse : CAsnObject<CAsnSingleResponse> {
  enum class CertStatus { kGood, kRevoked, kUnknown };

  CAsnCertID cert_id;
  CertStatus cert_status = CertStatus::kGood;
  CAsnRevokedInfo revoked_info;
  ShortString this_update;
  ShortString next_update;
  CAsnExtensions single_extensions;

  bool IsEmpty() const { return cert_id.IsEmpty(); }
  void Define(AsnFields& f);
};

struct CAsnResponseData : CAsnObject<CAsnResponseData> {
  int version = 0;
  /// The responder goes by one of these two.
  CAsnName responder_name;
  ByteString responder_key_hash;
  ShortString produced_at;
  ObjectArray<CAsnSingleResponse> responses;
  CAsnExtensions response_extensions;

  bool IsEmpty() const { return produced_at.empty(); }
  void Define(AsnFields& f);
};

struct CAsnBasicOCSPResponse : CAsnObject<CAsnBasicOCSPResponse> {
  CAsnResponseData tbs_response_data;
  CAsnAlgorithmIdentifier signature_algorithm;
  ByteString signature;
  /// Whole Certificate elements. They are not looked into here, so that one that a reader of
  /// certificates would take cannot cost the response.
  StringArray certs;
  /// The bytes that the responder signed.
  ByteString raw_tbs_response_data;
  ByteString raw_encoding;
  static constexpr auto kReceived = &CAsnBasicOCSPResponse::raw_encoding;

  bool IsEmpty() const { return raw_tbs_response_data.empty(); }
  void Define(AsnFields& f);
};

/// Only the basic response type can be read.
struct CAsnResponseBytes : CAsnObject<CAsnResponseBytes> {
  ByteString response_type;
  CAsnBasicOCSPResponse response;

  bool IsEmpty() const { return response_type.empty(); }
  void Define(AsnFields& f);
};

struct CAsnOCSPResponse : CAsnObject<CAsnOCSPResponse> {
  static constexpr uint8_t kTag = kAnyTag;
  static constexpr int kSuccessful = 0;

  /// -1 until set.
  int response_status = -1;
  CAsnResponseBytes response_bytes;
  /// As received. Building does not use it.
  ByteString raw_encoding;

  bool IsEmpty() const { return response_status == -1 && response_bytes.IsEmpty(); }
  void Define(AsnFields& f);

  ByteString GetStatusText() const;
};

}  // namespace vellumark
