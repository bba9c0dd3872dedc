#pragma once

#include <algorithm>
#include <memory>

#include "core/containers.h"
#include "core/date_time.h"

namespace vellumark {

class CertificateRevocationList;
struct OcspResponse;
struct OcspSingleResponse;

// A CRL may be many megabytes, so validators and caches share one parsed copy.
using SharedCrl = std::shared_ptr<const CertificateRevocationList>;
using SharedOcspResponse = std::shared_ptr<const OcspResponse>;

/// How far the clocks of a responder or CA and ours may differ.
inline constexpr int64_t kClockSkew = 5 * DateTime::kMinute;

/// Whether revocation data made at `this_update` claims a time later than both the moment of the
/// validation and `now`, by more than the grace period and kClockSkew. RFC 6960 section 4.2.2.1
/// and RFC 5280 section 6.3.3 call such data unreliable.
inline bool IsFromTheFuture(DateTime this_update, DateTime moment, DateTime now,
                            int grace_seconds) {
  return this_update.millis >
         std::max(moment, now).millis + grace_seconds * DateTime::kSecond + kClockSkew;
}

namespace ValidationHelpers {

/// Appends a CRL or an OCSP response unless one with the same encoding is present.
template <typename T>
void AppendUnique(ObjectArray<std::shared_ptr<const T>>& list, std::shared_ptr<const T> item) {
  const auto is_same = [&](const auto& other) {
    return other == item || other->encoded == item->encoded;
  };
  if (std::ranges::none_of(list, is_same)) list.push_back(std::move(item));
}

}  // namespace ValidationHelpers
}  // namespace vellumark
