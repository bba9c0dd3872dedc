#include "platform/cpu_features.h"

#include <atomic>

#if defined(__x86_64__)
#include <cpuid.h>
#elif defined(__aarch64__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace vellumark::platform {
namespace {

std::atomic<bool> hidden{false};

CpuFeatures Detect() {
  CpuFeatures features;
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  // All of our x86 paths also shuffle and blend.
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1)) return features;
  features.aes = c & bit_AES;
  features.carryless_multiply = c & bit_PCLMUL;
  features.sha1 = features.sha256 = __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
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
  return hidden.load(std::memory_order_relaxed) ? CpuFeatures{} : detected;
}

void HideCpuFeaturesForTesting(bool hide) { hidden = hide; }

}  // namespace vellumark::platform
