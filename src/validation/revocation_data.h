#pragma once

#include <algorithm>
#include <memory>

#include "core/containers.h"

namespace vellumark {

class CertificateRevocationList;
struct OcspResponse;
struct OcspSingleResponse;

// A CRL may be many megabytes, so validators and caches share one parsed copy.
using SharedCrl = std::shared_ptr<const CertificateRevocationList>;
using SharedOcspResponse = std::shared_ptr<const OcspResponse>;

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
