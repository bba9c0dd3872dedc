#pragma once

namespace vellumark::platform {

/// The optional instructions of x86-64 and ARMv8 that the library has code for.
struct CpuFeatures {
  bool aes = false;
  /// PCLMULQDQ or PMULL.
  bool carryless_multiply = false;
  bool sha1 = false;
  bool sha256 = false;
};

/// Whether this build holds code for these instructions at all.
#if defined(__x86_64__) || defined(__AARCH64EL__)
inline constexpr bool kHasCpuKernels = true;
#else
inline constexpr bool kHasCpuKernels = false;
#endif

/// Asks the processor once; later calls are cheap.
CpuFeatures GetCpuFeatures();

/// Makes GetCpuFeatures report nothing, so that a test can run the portable code.
void HideCpuFeaturesForTesting(bool hide);

}  // namespace vellumark::platform
