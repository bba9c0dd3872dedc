#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "support/tools.h"

namespace vellumark {

struct Rates {
  double sign;
  double verify;
};

/// Operations a second, which are the last two fields of the result line.
inline Rates OpensslRates(const std::string& algorithm) {
  static std::map<std::string, Rates> measured;
  if (!measured.contains(algorithm)) {
    const std::string out = test::TempDir().Run("openssl speed -mr -seconds 1 " + algorithm);
    const size_t last = out.rfind(':');
    measured[algorithm] = {std::stod(out.substr(out.rfind(':', last - 1) + 1)),
                           std::stod(out.substr(last + 1))};
  }
  return measured[algorithm];
}

inline void ReportRatio(benchmark::State& state, double openssl_rate) {
  state.counters["vs_openssl"] = {static_cast<double>(state.iterations()) / openssl_rate,
                                  benchmark::Counter::kIsRate};
}

}  // namespace vellumark
