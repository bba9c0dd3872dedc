#include "platform/cpu_features.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#if defined(__x86_64__)
#include <cpuid.h>
#elif defined(__aarch64__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace vellumark::platform {
namespace {

std::atomic<bool> hidden{false};
std::atomic<bool> wide_hidden{false};
std::atomic<bool> multiply_carry_assumed{false};
std::atomic<bool> multiply_52_hidden{false};

// The kernels' choices, kept as the literals they are: nothing here is built when the program
// starts or destroyed when it ends, so that a debug line written from another object's destructor
// at exit still finds them.
struct Choices {
  std::array<std::string_view, 16> lines;
  size_t count = 0;
  size_t taken = 0;
};
std::mutex choices_mutex;
constinit Choices choices;

#if defined(__x86_64__)
/// XCR0: which register states the system saves on a switch; bits 1 and 2 are XMM and YMM.
uint64_t ExtendedControl() {
  uint32_t low = 0, high = 0;
  asm("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return uint64_t{high} << 32 | low;
}
#endif

CpuFeatures Detect() {
  CpuFeatures features;
#if defined(__x86_64__)
  features.byte_vectors = true;
  unsigned a = 0, b = 0, c = 0, d = 0;
  // All of our x86 paths also shuffle and blend.
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1)) return features;
  features.aes = c & bit_AES;
  features.carryless_multiply = c & bit_PCLMUL;
  const bool saves_ymm = (c & bit_OSXSAVE) && (c & bit_AVX) && (ExtendedControl() & 6) == 6;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return features;
  features.sha1 = features.sha256 = b & bit_SHA;
  features.multiply_carry = (b & bit_BMI2) && (b & bit_ADX);
  features.avx2 = saves_ymm && (b & bit_AVX2) && (b & bit_BMI2);
  features.wide_aes = saves_ymm && (b & bit_AVX2) && (c & bit_VAES) && (c & bit_VPCLMULQDQ);
  // XCR0 bits 5 to 7: the opmask registers, the upper halves of ZMM0 to ZMM15 and ZMM16 to ZMM31.
  const bool saves_zmm = saves_ymm && (ExtendedControl() & 0xe6) == 0xe6;
  features.multiply_52 =
      saves_zmm && (b & bit_AVX512F) && (b & bit_AVX512VL) && (b & bit_AVX512IFMA);
#elif defined(__aarch64__) && defined(__linux__)
  const unsigned long capabilities = getauxval(AT_HWCAP);
  features.aes = capabilities & HWCAP_AES;
  features.carryless_multiply = capabilities & HWCAP_PMULL;
  features.sha1 = capabilities & HWCAP_SHA1;
  features.sha256 = capabilities & HWCAP_SHA2;
#elif defined(__aarch64__) && defined(__APPLE__)
  features = {.aes = true, .carryless_multiply = true, .sha1 = true, .sha256 = true};
#endif
  return features;
}

}  // namespace

CpuFeatures GetCpuFeatures() {
  static const CpuFeatures detected = Detect();
  if (hidden.load(std::memory_order_relaxed)) return {};
  CpuFeatures features = detected;
  features.wide_aes &= !wide_hidden.load(std::memory_order_relaxed);
  features.multiply_carry |= multiply_carry_assumed.load(std::memory_order_relaxed);
  features.multiply_52 &= !multiply_52_hidden.load(std::memory_order_relaxed);
  return features;
}

void HideCpuFeaturesForTesting(bool hide) { hidden = hide; }

void HideWideFeaturesForTesting(bool hide) { wide_hidden = hide; }

void AssumeMultiplyCarryForTesting(bool assume) { multiply_carry_assumed = assume; }

void HideMultiply52ForTesting(bool hide) { multiply_52_hidden = hide; }

void NoteKernelChoice(std::string_view line) {
  const std::lock_guard lock(choices_mutex);
  const auto noted = choices.lines.begin() + static_cast<ptrdiff_t>(choices.count);
  if (std::find(choices.lines.begin(), noted, line) != noted) return;
  if (choices.count < choices.lines.size()) choices.lines[choices.count++] = line;
}

std::vector<std::string> TakeKernelChoices() {
  const std::lock_guard lock(choices_mutex);
  std::vector<std::string> lines(choices.lines.begin() + static_cast<ptrdiff_t>(choices.taken),
                                 choices.lines.begin() + static_cast<ptrdiff_t>(choices.count));
  choices.taken = choices.count;
  return lines;
}

}  // namespace vellumark::platform
