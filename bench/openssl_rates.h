#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <map>
#include <string>

#include "support/tools.h"

namespace vellumark {

struct Rates {
  double sign;
  double verify;
};

/// The CPU time of this thread, user and system, by the clock that Google Benchmark divides our
/// counts by.
inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

/// One turn of a comparison with `openssl speed`. Made just before a benchmark's loop, it runs the
/// peer just after it, so that every repetition sets our rate beside one of the peer's taken at
/// nearly the same moment, and the median of the repetitions' ratios is a median of pairs.
class PeerTurn {
 public:
  PeerTurn() : start_(ThreadCpuSeconds()) {}

  /// The output of `openssl speed -mr -seconds 1` with these arguments. A run of ours of less than
  /// a tenth of a second is one of the trials by which Google Benchmark sizes a run, and which it
  /// does not report unless --benchmark_min_time is set as low: it takes the last output instead.
  const std::string& Speed(const std::string& arguments) const {
    static std::map<std::string, std::string> outputs;
    auto [entry, fresh] = outputs.try_emplace(arguments);
    if (fresh || ThreadCpuSeconds() - start_ >= 0.1) {
      entry->second = test::TempDir().Run("openssl speed -mr -seconds 1 " + arguments);
    }
    return entry->second;
  }

  /// Operations a second, which are the last two fields of the result line.
  Rates OpensslRates(const std::string& algorithm) const {
    const std::string& out = Speed(algorithm);
    const size_t last = out.rfind(':');
    return {std::stod(out.substr(out.rfind(':', last - 1) + 1)), std::stod(out.substr(last + 1))};
  }

 private:
  double start_;
};

/// Our rate over the peer's. Both divide by CPU time: ours by the thread's, user and system, the
/// peer's by its user time, and a loop of arithmetic spends next to nothing in the system.
inline void ReportRatio(benchmark::State& state, double openssl_rate) {
  state.counters["vs_openssl"] = {static_cast<double>(state.iterations()) / openssl_rate,
                                  benchmark::Counter::kIsRate};
}

}  // namespace vellumark
