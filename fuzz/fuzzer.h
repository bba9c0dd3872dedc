#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

/// Each program is one source file, which includes this header and defines Fuzz. A refusal is a
/// fine answer to hostile input, so most results are dropped: the sanitizers are the judges.
namespace vellumark {

void Fuzz(std::string_view input);

/// Protects the seeds that scripts/fuzz-seeds makes.
inline constexpr std::string_view kSeedPassword = "password";

/// The file with the certificate and RSA key that signed the seeds, and for which some are
/// encrypted.
inline const char* IdentityFile() {
  const char* path = std::getenv("VELLUMARK_FUZZ_IDENTITY");
  return path ? path : "build/fuzz/seeds/identity.pem";
}

/// Reports a broken promise as a crash, so that the input is kept.
inline void Require(bool holds, const char* promise) {
  if (holds) return;
  std::fprintf(stderr, "Expected that %s.\n", promise);
  std::abort();
}

}  // namespace vellumark

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vellumark::Fuzz({reinterpret_cast<const char*>(data), size});
  return 0;
}
