// Each comparison with `openssl speed` pairs one repetition of ours with one run of the peer
// (openssl_rates.h), so a ratio is worth quoting only as the median of several: the benchmarks
// run five times by default and show the aggregates alone. The command line or Google
// Benchmark's environment variables still choose otherwise; a flag given later wins.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::string repetitions = "--benchmark_repetitions=5";
  std::string aggregates = "--benchmark_display_aggregates_only=true";
  std::vector<char*> arguments{argv[0]};
  if (std::getenv("BENCHMARK_REPETITIONS") == nullptr) arguments.push_back(repetitions.data());
  if (std::getenv("BENCHMARK_DISPLAY_AGGREGATES_ONLY") == nullptr) {
    arguments.push_back(aggregates.data());
  }
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
