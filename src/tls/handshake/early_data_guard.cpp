/*
 * Decides on early data in two steps: the ticket ages are compared first, then the binder is
 * looked up and recorded in one call.
 */
#include "tls/handshake/early_data_guard.h"

namespace vellumark {

EarlyDataGuard& EarlyDataGuard::Shared() {
  static EarlyDataGuard guard;
  return guard;
}

EarlyDataGuard::Verdict EarlyDataGuard::Admit(std::string_view binder, int64_t client_age_ms,
                                              int64_t server_age_ms, int64_t now_ms) {
  const int64_t skew = client_age_ms - server_age_ms;
  // Claimed and actual ages of 70000 and 59000 differ by 11000, so the ClientHello is stale and
  // its binder is not recorded.
  if (skew > kWindowMs || skew < -kWindowMs) return Verdict::kStale;

  switch (record_.Admit(binder, now_ms, now_ms + kRecordedMs)) {
    case ReplayRecord::Verdict::kFresh:
      return Verdict::kAdmitted;
    case ReplayRecord::Verdict::kSeen:
      return Verdict::kReplayed;
    case ReplayRecord::Verdict::kFull:
      break;
  }
  return Verdict::kFull;
}

void EarlyDataGuard::Clear() { record_.Clear(); }

}  // namespace vellumark
