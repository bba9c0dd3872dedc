#include "tls/handshake/early_data_guard.h"

#include <gtest/gtest.h>

namespace vellumark {
namespace {

using Verdict = EarlyDataGuard::Verdict;

TEST(EarlyDataGuard, AdmitsAFreshClientHelloOnceAndNoCopyOfItLater) {
  EarlyDataGuard guard;
  constexpr int64_t t = 1'800'000'000'000;
  // Run in order: each row sees what the rows before it recorded.
  const struct {
    const char* name;
    const char* binder;
    int64_t client_age_ms, server_age_ms, now_ms;
    Verdict verdict;
  } kSteps[] = {
      {"fresh", "a", 5000, 5400, t, Verdict::kAdmitted},
      {"the same ClientHello a second later", "a", 5000, 6400, t + 1000, Verdict::kReplayed},
      {"another one, its age ahead by the whole window", "b", 15400, 5400, t, Verdict::kAdmitted},
      {"ahead by a millisecond more", "c", 15401, 5400, t, Verdict::kStale},
      {"behind by more than the window", "d", 0, 10001, t, Verdict::kStale},
      // Once the first binder is forgotten, its copy has aged past the window.
      {"the first one when its record is gone", "a", 5000, 5400 + 22001, t + 22001,
       Verdict::kStale},
      {"a stale one is not recorded", "c", 15400, 5400, t + 22001, Verdict::kAdmitted},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(guard.Admit(step.binder, step.client_age_ms, step.server_age_ms, step.now_ms),
              step.verdict);
  }
}

}  // namespace
}  // namespace vellumark
