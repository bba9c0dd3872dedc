#include "tls/handshake/early_data_guard.h"

namespace vellumark {

EarlyDataGuard& EarlyDataGuard::Shared() {
  static EarlyDataGuard guard;
  return guard;
}

EarlyDataGuard::Verdict EarlyDataGuard::Admit(std::string_view binder, int64_t client_age_ms,
                                              int64_t server_age_ms, int64_t now_ms) {
  const int64_t skew = client_age_ms - server_age_ms;
  if (skew > kWindowMs || skew < -kWindowMs) return Verdict::kStale;

  const std::lock_guard lock(mutex_);
  while (!order_.empty() && order_.front().until_ms <= now_ms) {
    binders_.erase(order_.front().binder);
    order_.pop_front();
  }
  std::string key(binder);
  if (binders_.contains(key)) return Verdict::kReplayed;
  if (binders_.size() >= kMaxRecorded) return Verdict::kFull;
  binders_.insert(key);
  order_.push_back({now_ms + kRecordedMs, std::move(key)});
  return Verdict::kAdmitted;
}

void EarlyDataGuard::Clear() {
  const std::lock_guard lock(mutex_);
  order_.clear();
  binders_.clear();
}

}  // namespace vellumark
