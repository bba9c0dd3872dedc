#pragma once

#include <string_view>

#include "validation/revocation_data.h"
#include "x509/certificate.h"

/// The CRLs that the process has downloaded and verified, one for each URL. Safe for threads.
namespace vellumark::CrlCache {

/// Replaces the entry of the URL. The signature of `crl` has been checked with the key of `signer`.
void Store(std::string_view url, SharedCrl crl, const X509Certificate& signer);

/// Null unless the URL has an entry that was verified with the key of `signer`.
SharedCrl Find(std::string_view url, const X509Certificate& signer);

}  // namespace vellumark::CrlCache
