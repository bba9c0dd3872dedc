#pragma once

#include <cstdint>
#include <span>

namespace vellumark::platform {

/// Fills `out` from the system's generator. After a failure its bytes must not be used.
[[nodiscard]] bool GetEntropy(std::span<uint8_t> out);

/// Replaces the system's generator for the whole process, so that a test can make it fail. Null
/// brings the system's back.
using EntropyFunction = bool (*)(std::span<uint8_t>);
void SetEntropyFunctionForTesting(EntropyFunction function);

}  // namespace vellumark::platform
