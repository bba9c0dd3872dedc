#include "auth/kerberos/replay_cache.h"

namespace vellumark {

ReplayCache& ReplayCache::Shared() {
  static ReplayCache cache;
  return cache;
}

ReplayCache::Verdict ReplayCache::Admit(std::string_view key, int64_t now_ms) {
  const std::lock_guard lock(mutex_);
  while (!order_.empty() && order_.front().until_ms <= now_ms) {
    keys_.erase(order_.front().key);
    order_.pop_front();
  }
  std::string recorded(key);
  if (keys_.contains(recorded)) return Verdict::kReplayed;
  if (keys_.size() >= kMaxRecorded) return Verdict::kFull;
  keys_.insert(recorded);
  order_.push_back({now_ms + kRecordedMs, std::move(recorded)});
  return Verdict::kFresh;
}

void ReplayCache::Clear() {
  const std::lock_guard lock(mutex_);
  order_.clear();
  keys_.clear();
}

}  // namespace vellumark
