#include "crypto/pk/rsa_operations.h"
#include "openssl_rates.h"

namespace vellumark {
namespace {

constexpr std::string_view kHash = "thirty-two bytes, as SHA-256 has";

const RsaEngine& Engine() {
  static const RsaOperations rsa = [] {
    RsaOperations generated;
    RsaKey key;
    generated.GenerateKey(2048, key).Ignore();
    return generated;
  }();
  return rsa.engine();
}

void Rsa2048Sign(benchmark::State& state) {
  const RsaEngine& engine = Engine();
  for (auto _ : state) {
    ByteString signature;
    if (!engine.SignHash(kHash, "SHA256", signature).ok()) {
      state.SkipWithError("Signing failed.");
      break;
    }
  }
  ReportRatio(state, OpensslRates("rsa2048").sign);
}

void Rsa2048Verify(benchmark::State& state) {
  const RsaEngine& engine = Engine();
  ByteString signature;
  engine.SignHash(kHash, "SHA256", signature).Ignore();
  for (auto _ : state) {
    bool valid = false;
    if (!engine.VerifyHash(kHash, "SHA256", signature, valid).ok() || !valid) {
      state.SkipWithError("Verification failed.");
      break;
    }
  }
  ReportRatio(state, OpensslRates("rsa2048").verify);
}

BENCHMARK(Rsa2048Sign);
BENCHMARK(Rsa2048Verify);

}  // namespace
}  // namespace vellumark
