#pragma once

#include <atomic>

namespace vellumark {

enum class CryptoImplementation {
  kLibrary,
  /// The system's own cryptography. No build has one, so asking for it gives kUnsupportedAlgorithm.
  kPlatform,
  /// Whatever DefaultImplementation says.
  kDefault,
};

// Settings of the whole process, beside RandomMode. The library only reads them.

/// Refuses the algorithms that FIPS 140 does not approve, with kFipsRefused, and sends the others
/// to the platform: the library's own code is not certified.
inline std::atomic<bool> FipsMode{false};
inline std::atomic<CryptoImplementation> DefaultImplementation{CryptoImplementation::kLibrary};

// Exceptions to FipsMode.
inline std::atomic<bool> FipsAllowTripleDes{false};
inline std::atomic<bool> FipsAllowPkcs1v15Encryption{true};
inline std::atomic<bool> FipsAllowSha1Signing{true};

}  // namespace vellumark
