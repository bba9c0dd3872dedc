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

/// The output of `openssl speed -mr -seconds 1` with these arguments, run once a process.
inline const std::string& OpensslSpeed(const std::string& arguments) {
  static std::map<std::string, std::string> outputs;
  auto [entry, fresh] = outputs.try_emplace(arguments);
  if (fresh) entry->second = test::TempDir().Run("openssl speed -mr -seconds 1 " + arguments);
  return entry->second;
}

/// Operations a second, which are the last two fields of the result line.
inline Rates OpensslRates(const std::string& algorithm) {
  const std::string& out = OpensslSpeed(algorithm);
  const size_t last = out.rfind(':');
  return {std::stod(out.substr(out.rfind(':', last - 1) + 1)), std::stod(out.substr(last + 1))};
}

inline void ReportRatio(benchmark::State& state, double openssl_rate) {
  state.counters["vs_openssl"] = {static_cast<double>(state.iterations()) / openssl_rate,
                                  benchmark::Counter::kIsRate};
}

}  // namespace vellumark
