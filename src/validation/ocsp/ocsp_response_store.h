#pragma once

#include <span>
#include <string_view>

#include "validation/ocsp/ocsp_response.h"

/// The OCSP responses that the process has downloaded and verified, by the URL of their responder.
/// Safe for threads.
namespace vellumark::OcspResponseStore {

struct Query {
  const X509Certificate& subject;
  const X509Certificate& issuer;
  /// Possible responders, beside the issuer and those that a response carries.
  std::span<const X509Certificate> known;
  DateTime moment;
  /// Seconds.
  int grace_period = 0;
  /// See OcspResponse::Verify.
  bool tolerant = false;
};

void Store(std::string_view url, SharedOcspResponse response);
/// FindInList over the responses of this URL.
SharedOcspResponse Find(std::string_view url, const Query& query);

/// The first response that speaks of the subject, is timely at the moment and verifies; or null.
SharedOcspResponse FindInList(std::span<const SharedOcspResponse> responses, const Query& query);

}  // namespace vellumark::OcspResponseStore
