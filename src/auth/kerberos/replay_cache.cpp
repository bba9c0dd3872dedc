#include "auth/kerberos/replay_cache.h"

namespace vellumark {

ReplayCache& ReplayCache::Shared() {
  static ReplayCache cache;
  return cache;
}

ReplayCache::Verdict ReplayCache::Admit(std::string_view key, int64_t now_ms) {
  return record_.Admit(key, now_ms, now_ms + kRecordedMs);
}

void ReplayCache::Clear() { record_.Clear(); }

}  // namespace vellumark
