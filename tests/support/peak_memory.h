#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "support/tools.h"

namespace vellumark::test {

/// How far the process's resident memory rose above its size at construction, at its peak: the
/// kernel's high-water mark (VmHWM) is reset to the present size (clear_refs, Linux 4.0) and read
/// back. Under the sanitizers the figure means little, so it is not taken there: AddressSanitizer
/// keeps shadow memory and holds freed blocks in quarantine, and ThreadSanitizer's shadow makes a
/// 32 MiB body read as some 160 MiB of growth.
class PeakGrowth {
 public:
  PeakGrowth() {
    if (kUnderSanitizer) return;
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    start_ = Field("VmRSS:");
    measurable_ = clear.good() && start_ > 0 && Field("VmHWM:") >= start_;
  }

  bool measurable() const { return measurable_; }
  /// Bytes above the size at construction. The kernel's counters lag by a few pages a thread, so a
  /// small growth may read as none.
  int64_t bytes() const { return std::max<int64_t>(Field("VmHWM:") - start_, 0); }

  /// A field of /proc/self/status in bytes; 0 when it cannot be read.
  static int64_t Field(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with(name)) return std::stoll(line.substr(name.size())) * 1024;
    }
    return 0;
  }

 private:
  int64_t start_ = 0;
  bool measurable_ = false;
};

/// What a hostile peer or input may make the process grow by, beyond what it was asked to hold
/// (docs/security.md).
inline constexpr int64_t kHostileGrowthBound = int64_t{64} << 20;

/// Holds the growth to that bound and records the figure in the test's XML report, as
/// peak_growth_bytes or, for one case of several, peak_growth_bytes_<name>.
inline void ExpectHostileGrowthBounded(const PeakGrowth& growth, const std::string& name = "") {
  if (!growth.measurable()) return;
  const int64_t bytes = growth.bytes();
  testing::Test::RecordProperty(name.empty() ? "peak_growth_bytes" : "peak_growth_bytes_" + name,
                                std::to_string(bytes));
  EXPECT_LT(bytes, kHostileGrowthBound);
}

}  // namespace vellumark::test
