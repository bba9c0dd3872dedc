#include "validation/ocsp/ocsp_response_store.h"

#include <mutex>

namespace vellumark::OcspResponseStore {
namespace {

struct Cache {
  std::mutex mutex;
  HashMap<ByteString, ObjectArray<SharedOcspResponse>> responses;
};

Cache& Instance() {
  static Cache cache;
  return cache;
}

/// An answer that was made after the moment tells about the moment too, unless it claims to come
/// from the future (RFC 6960 section 4.2.2.1). One without nextUpdate (RFC 5019 section 2.2.4)
/// holds while its thisUpdate is within the grace period of the moment.
bool IsTimely(const OcspSingleResponse& answer, const Query& query) {
  const int64_t grace = query.grace_period * DateTime::kSecond;
  if (IsFromTheFuture(answer.this_update, query.moment, DateTime::Now(), query.grace_period)) {
    return false;
  }
  return answer.this_update.millis >= query.moment.millis - grace ||
         (answer.next_update && query.moment <= *answer.next_update);
}

}  // namespace

void Store(std::string_view url, SharedOcspResponse response) {
  Cache& cache = Instance();
  const std::lock_guard lock(cache.mutex);
  ValidationHelpers::AppendUnique(cache.responses[url], std::move(response));
}

SharedOcspResponse Find(std::string_view url, const Query& query) {
  // A copy, so that no signature is verified under the lock.
  ObjectArray<SharedOcspResponse> responses;
  {
    Cache& cache = Instance();
    const std::lock_guard lock(cache.mutex);
    const auto found = cache.responses.find(url);
    if (found != cache.responses.end()) responses = found->second;
  }
  return FindInList(responses, query);
}

SharedOcspResponse FindInList(std::span<const SharedOcspResponse> responses, const Query& query) {
  for (const SharedOcspResponse& response : responses) {
    const OcspSingleResponse* answer = response->FindSingleResponse(query.subject, query.issuer);
    ByteString error_text;
    if (answer && IsTimely(*answer, query) &&
        response->Verify(query.issuer, query.known, query.moment, error_text, query.tolerant)
            .ok()) {
      return response;
    }
  }
  return nullptr;
}

}  // namespace vellumark::OcspResponseStore
