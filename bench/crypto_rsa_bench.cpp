/*
 * Signs and verifies one fixed 32-byte hash at three RSA key sizes and sets each rate beside that
 * of openssl speed. A key is generated when its size is first asked for, then shared by the
 * signing and verifying benchmarks of that size.
 */
#include <map>

#include "crypto/pk/rsa_operations.h"
#include "openssl_rates.h"

namespace vellumark {
namespace {

constexpr std::string_view kHash = "thirty-two bytes, as SHA-256 has";

const RsaEngine& Engine(int bits) {
  static std::map<int, RsaOperations> keys;
  // Nothing is built for a size already present, and adding a size moves no other map entry, so
  // references returned earlier stay good.
  auto [entry, fresh] = keys.try_emplace(bits);
  if (fresh) {
    RsaKey key;
    entry->second.GenerateKey(bits, key).Ignore();
  }
  return entry->second.engine();
}

void RsaSign(benchmark::State& state, int bits) {
  const RsaEngine& engine = Engine(bits);
  const PeerTurn turn;
  for (auto _ : state) {
    ByteString signature;
    if (!engine.SignHash(kHash, "SHA256", signature).ok()) {
      state.SkipWithError("Signing failed.");
      break;
    }
  }
  ReportRatio(state, turn.OpensslRates("rsa" + std::to_string(bits)).sign);
}

void RsaVerify(benchmark::State& state, int bits) {
  const RsaEngine& engine = Engine(bits);
  ByteString signature;
  engine.SignHash(kHash, "SHA256", signature).Ignore();
  // Made after the signature, so that signing does not count towards the tenth of a second that
  // decides whether openssl runs again.
  const PeerTurn turn;
  for (auto _ : state) {
    bool valid = false;
    if (!engine.VerifyHash(kHash, "SHA256", signature, valid).ok() || !valid) {
      state.SkipWithError("Verification failed.");
      break;
    }
  }
  ReportRatio(state, turn.OpensslRates("rsa" + std::to_string(bits)).verify);
}

BENCHMARK_CAPTURE(RsaSign, 2048, 2048);
BENCHMARK_CAPTURE(RsaVerify, 2048, 2048);
BENCHMARK_CAPTURE(RsaSign, 3072, 3072);
BENCHMARK_CAPTURE(RsaVerify, 3072, 3072);
BENCHMARK_CAPTURE(RsaSign, 4096, 4096);
BENCHMARK_CAPTURE(RsaVerify, 4096, 4096);

}  // namespace
}  // namespace vellumark
