#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/date_time.h"
#include "validation/ocsp/ocsp_cert_id.h"
#include "validation/revocation_data.h"

namespace vellumark {

using OcspCertStatus = CAsnSingleResponse::CertStatus;

/// What a responder says about one certificate.
struct OcspSingleResponse {
  /// As "yyyyMMddHHmmss" in UTC.
  ByteString GetRevocationTimeText() const;
  /// Whether it says "good" and had expired by `moment`, as a replayed answer would have.
  bool IsStaleGoodAt(DateTime moment) const {
    return status == OcspCertStatus::kGood && next_update && *next_update < moment;
  }
  /// Neither stale at `moment` nor made later than the moment and `now` by more than the grace
  /// period and kClockSkew: RFC 6960 section 4.2.2.1 calls an answer from the future unreliable.
  bool IsCurrentAt(DateTime moment, DateTime now, int grace_seconds) const {
    return !IsStaleGoodAt(moment) && !IsFromTheFuture(this_update, moment, now, grace_seconds);
  }
  /// For an answer fetched at `requested`: one without nextUpdate says only that nothing newer
  /// was known when it was made (RFC 6960 section 4.2.2.1), so it holds only when made for this
  /// request, not when it is an old one served again.
  bool IsFreshOffTheResponder(DateTime requested) const {
    return next_update || this_update.millis >= requested.millis - kClockSkew;
  }

  CAsnCertID cert_id;
  OcspCertStatus status = OcspCertStatus::kUnknown;
  DateTime revocation_time;
  /// A CRLReason; 0 when none is given.
  int revocation_reason = 0;
  DateTime this_update;
  std::optional<DateTime> next_update;
  CAsnExtensions extensions;
};

/// An OCSPResponse with its BasicOCSPResponse (RFC 6960 section 4.2.1).
struct OcspResponse {
  static constexpr int kSuccessful = 0;
  /// A real answer takes a few kilobytes, and parsed it takes some twenty times its size, so a
  /// larger one is refused unread, as one answering for more certificates than this. A responder
  /// answers for those asked about (RFC 6960 section 4.2.2.3), and this client asks about one.
  static constexpr size_t kMaxSize = size_t{2} << 20;
  static constexpr size_t kMaxSingleResponses = 1000;

  /// Fills an empty record. A response that is not successful gives kOcspFailed, as do the other
  /// failures that come with an `error_text`.
  Status Parse(std::string_view der, ByteString& error_text);

  /// The first answer about this certificate, or null.
  const OcspSingleResponse* FindSingleResponse(const X509Certificate& subject,
                                               const X509Certificate& issuer) const;
  bool MatchesResponderId(const X509Certificate& candidate) const;
  /// Checks that the response was signed with the key of `issuer`, or by a responder that `issuer`
  /// certified for it and that was valid at producedAt and at `moment`. That responder is carried
  /// in the response or is among `known`. `tolerant` recognises the responder's issuer by the key
  /// that signed it alone, without comparing the names as well.
  Status Verify(const X509Certificate& issuer, std::span<const X509Certificate> known,
                DateTime moment, ByteString& error_text, bool tolerant = false) const;

  ByteString encoded;
  int response_status = kSuccessful;
  /// One of these two is set: a distinguished name as text, or the SHA-1 of a key.
  std::optional<ByteString> responder_name;
  /// The responder's Name as DER, when it has one.
  ByteString responder_name_encoded;
  ByteString responder_key_hash;
  DateTime produced_at;
  ObjectArray<OcspSingleResponse> responses;
  CAsnExtensions extensions;

  /// The bytes that the responder signed.
  ByteString tbs_encoded;
  AlgorithmIdentifier signature_algorithm;
  ByteString signature;
  ObjectArray<X509Certificate> certificates;
};

}  // namespace vellumark
