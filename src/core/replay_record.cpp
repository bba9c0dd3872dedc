/*
 * Remembers message keys until they expire, with a set for lookup and a queue for expiry, both
 * changed together under one mutex.
 */
#include "core/replay_record.h"

namespace vellumark {

ReplayRecord::Verdict ReplayRecord::Admit(std::string_view key, int64_t now_ms, int64_t until_ms) {
  const std::lock_guard lock(mutex_);
  while (!order_.empty() && order_.front().until_ms <= now_ms) {
    keys_.erase(order_.front().key);
    order_.pop_front();
  }
  std::string recorded(key);
  if (keys_.contains(recorded)) return Verdict::kSeen;
  // Tested after the expiry and the lookup, so a full record still answers kSeen for a key it
  // holds.
  if (keys_.size() >= max_keys_) return Verdict::kFull;
  keys_.insert(recorded);
  order_.push_back({until_ms, std::move(recorded)});
  return Verdict::kFresh;
}

void ReplayRecord::Clear() {
  const std::lock_guard lock(mutex_);
  order_.clear();
  keys_.clear();
}

}  // namespace vellumark
