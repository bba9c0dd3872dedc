#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "core/inline_string.h"

namespace vellumark {

class HashDrbg;

/// The process-wide choice of generator: this value takes every byte from the system, any other
/// takes them from a Hash_DRBG that the system seeds.
inline constexpr int kRandomModePlatform = 1;
inline std::atomic<int> RandomMode{kRandomModePlatform};

/// Random bytes for keys, nonces, salts and padding. When the system's generator fails, the
/// operations give kFailed: there is no weaker source to fall back on. Safe to share between
/// threads.
class RandomSource {
 public:
  RandomSource();
  /// A copy shares nothing with the original, or the two would give the same bytes.
  RandomSource(const RandomSource&);
  RandomSource& operator=(const RandomSource&) { return *this; }
  ~RandomSource();

  /// The source of the whole process.
  static RandomSource& Shared();

  Status Fill(MutableByteSpan out);
  Status FillNonZero(MutableByteSpan out);
  /// Sets `out` to `count` random bytes; a failure leaves it empty.
  Status Generate(size_t count, StringBase& out);

 private:
  std::mutex mutex_;
  std::unique_ptr<HashDrbg> drbg_;
};

}  // namespace vellumark
