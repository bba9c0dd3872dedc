#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Only the functions that use optional instructions are compiled for them, so the rest of the
// library runs on any processor. On ARM, clang can do that from version 16 on.
#if defined(__x86_64__)
#define VM_X86_KERNELS
#elif defined(__AARCH64EL__) && defined(__ARM_FEATURE_CRYPTO)
#define VM_ARM_KERNELS
#define VM_ARM_CRYPTO_TARGET
#elif defined(__AARCH64EL__) && (!defined(__clang__) || __clang_major__ >= 16)
#define VM_ARM_KERNELS
#define VM_ARM_CRYPTO_TARGET [[gnu::target("+crypto")]]
#endif

namespace vellumark::platform {

/// The optional instructions of x86-64 and ARMv8 that the library has code for.
struct CpuFeatures {
  /// Compares of 16 bytes at once: SSE2, which every x86-64 processor has.
  bool byte_vectors = false;
  bool aes = false;
  /// PCLMULQDQ or PMULL.
  bool carryless_multiply = false;
  bool sha1 = false;
  bool sha256 = false;
  /// VAES and VPCLMULQDQ on the 256-bit registers of AVX2: two blocks an instruction.
  bool wide_aes = false;
  /// AVX2 on registers that the system saves, with the rotations of BMI2.
  bool avx2 = false;
  /// MULX of BMI2, with ADCX and ADOX of ADX: products and two carry chains side by side.
  bool multiply_carry = false;
  /// VPMADD52LUQ and VPMADD52HUQ of AVX-512 IFMA, with AVX-512F and VL, on registers that the
  /// system saves (the opmask and all of ZMM0 to ZMM31): products of 52-bit lanes, eight at once.
  bool multiply_52 = false;
};

/// Whether this build holds code for these instructions at all.
#if defined(VM_X86_KERNELS) || defined(VM_ARM_KERNELS)
inline constexpr bool kHasCpuKernels = true;
#else
inline constexpr bool kHasCpuKernels = false;
#endif

/// Asks the processor once; later calls are cheap.
CpuFeatures GetCpuFeatures();

/// Makes GetCpuFeatures report nothing, so that a test can run the portable code.
void HideCpuFeaturesForTesting(bool hide);
/// Makes GetCpuFeatures report no 256-bit kernels, so that a test can run the 128-bit ones.
void HideWideFeaturesForTesting(bool hide);
/// Makes GetCpuFeatures report `multiply_carry` even where the processor does not: for a test under
/// an emulator, such as valgrind, that runs the instructions but does not announce them.
void AssumeMultiplyCarryForTesting(bool assume);
/// Makes GetCpuFeatures report no `multiply_52`, so that a test can run the code beside it.
void HideMultiply52ForTesting(bool hide);

/// Records which code a kernel chose for this process, and why, as a line for the debug log. Each
/// line is kept once, in order, and not copied: `line` is a literal. The kernels' few choices fit;
/// past sixteen lines, more are not kept.
void NoteKernelChoice(std::string_view line);
/// The lines noted since the last call, for the next line of a debug log to carry.
std::vector<std::string> TakeKernelChoices();

}  // namespace vellumark::platform
