#pragma once

#include <string>

#include "platform/cpu_features.h"
#include "support/expect.h"
#include "support/vectors.h"

namespace vellumark::test {

/// The bytes first, first + 1 and so on, modulo 256.
inline std::string Ramp(size_t size, size_t first = 0) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(first + i);
  return bytes;
}

/// Runs each test with the processor's instructions, as far as it has them, and without.
class OnBothPaths : public testing::TestWithParam<bool> {
 protected:
  OnBothPaths() { platform::HideCpuFeaturesForTesting(GetParam()); }
  ~OnBothPaths() override { platform::HideCpuFeaturesForTesting(false); }
};

#define INSTANTIATE_ON_BOTH_PATHS(suite)             \
  INSTANTIATE_TEST_SUITE_P(, suite, testing::Bool(), \
                           [](const auto& path) { return path.param ? "Portable" : "Native"; })

}  // namespace vellumark::test
