/*
 * Keeps each CRL beside the encoded public key of its signer in one process-wide map, with one
 * mutex held during every store and lookup.
 */
#include "validation/crl/crl_cache.h"

#include <mutex>

namespace vellumark::CrlCache {
namespace {

struct Entry {
  SharedCrl crl;
  ByteString signer_key;
};

struct Cache {
  std::mutex mutex;
  HashMap<ByteString, Entry> entries;
};

Cache& Instance() {
  static Cache cache;
  return cache;
}

}  // namespace

void Store(std::string_view url, SharedCrl crl, const X509Certificate& signer) {
  Cache& cache = Instance();
  const std::lock_guard lock(cache.mutex);
  cache.entries.insert_or_assign(url, Entry{std::move(crl), signer.tbs.public_key_encoded});
}

SharedCrl Find(std::string_view url, const X509Certificate& signer) {
  Cache& cache = Instance();
  const std::lock_guard lock(cache.mutex);
  const auto found = cache.entries.find(url);
  if (found == cache.entries.end()) return nullptr;
  // A different certificate with the same key still gets the CRL; another key gets null, though
  // the entry stays in place.
  return found->second.signer_key == signer.tbs.public_key_encoded ? found->second.crl : nullptr;
}

}  // namespace vellumark::CrlCache
