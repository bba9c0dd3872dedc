/*
 * Times signing, verification and key agreement on several curves and sets each against `openssl
 * speed`. Each benchmark prepares its keys and inputs outside the timed loop, takes a PeerTurn
 * just before it, and afterwards asks that turn for the peer's rates and hands the matching one to
 * ReportRatio. The captures at the end pair a curve with the peer's name for it; the two must
 * agree, or the ratio compares different work.
 */
#include <benchmark/benchmark.h>

#include "crypto/ec/ecc_engine.h"
#include "openssl_rates.h"

namespace vellumark {
namespace {

constexpr std::string_view kMessage = "twenty bytes of text";

EccEngine EngineWithNewKey(CurveId id) {
  EccEngine engine(id);
  EcKey key;
  // The key handed out is dropped, as the callers here work with the engine itself.
  engine.GetKey(false, key).Ignore();
  return engine;
}

void EcSign(benchmark::State& state, CurveId id, const char* peer) {
  const EccEngine engine = EngineWithNewKey(id);
  ByteString signature;
  const PeerTurn turn;
  for (auto _ : state) {
    if (!engine.SignData(kMessage, DigestAlgorithm::kSha256, signature).ok()) {
      // SkipWithError does not leave the loop by itself, so the break is needed.
      state.SkipWithError("Signing failed.");
      break;
    }
  }
  ReportRatio(state, turn.OpensslRates(peer).sign);
}

void EcVerify(benchmark::State& state, CurveId id, const char* peer) {
  const EccEngine engine = EngineWithNewKey(id);
  ByteString signature;
  engine.SignData(kMessage, DigestAlgorithm::kSha256, signature).Ignore();
  const PeerTurn turn;
  for (auto _ : state) {
    bool valid = false;
    // The status and `valid` are separate answers, and both must be good for the pass to count.
    if (!engine.VerifyData(kMessage, signature, DigestAlgorithm::kSha256, valid).ok() || !valid) {
      state.SkipWithError("Verification failed.");
      break;
    }
  }
  ReportRatio(state, turn.OpensslRates(peer).verify);
}

/// ECDH or X25519 with a peer's key, the raw secret as `openssl speed ecdh...` derives it.
void EcAgree(benchmark::State& state, CurveId id, const char* peer) {
  const EccEngine engine = EngineWithNewKey(id);
  EcKey peer_key;
  // The other side's key comes from a second engine on the same curve, as both sides of an
  // agreement must share one.
  EngineWithNewKey(id).GetKey(false, peer_key).Ignore();
  ByteString secret;
  const PeerTurn turn;
  for (auto _ : state) {
    if (!engine.AgreeWithKdf(peer_key, AgreementKdf::kRaw, {}, {}, {}, secret).ok()) {
      state.SkipWithError("Agreement failed.");
      break;
    }
  }
  // Its result line gives the rate first, then the time of one operation.
  ReportRatio(state, turn.OpensslRates(peer).sign);
}

BENCHMARK_CAPTURE(EcSign, P256, CurveId::kSecp256r1, "ecdsap256");
BENCHMARK_CAPTURE(EcVerify, P256, CurveId::kSecp256r1, "ecdsap256");
BENCHMARK_CAPTURE(EcSign, P384, CurveId::kSecp384r1, "ecdsap384");
BENCHMARK_CAPTURE(EcVerify, P384, CurveId::kSecp384r1, "ecdsap384");
BENCHMARK_CAPTURE(EcAgree, P256, CurveId::kSecp256r1, "ecdhp256");
BENCHMARK_CAPTURE(EcAgree, P384, CurveId::kSecp384r1, "ecdhp384");
BENCHMARK_CAPTURE(EcAgree, X25519, CurveId::kX25519, "ecdhx25519");
BENCHMARK_CAPTURE(EcSign, Ed25519, CurveId::kEd25519, "ed25519");
BENCHMARK_CAPTURE(EcVerify, Ed25519, CurveId::kEd25519, "ed25519");

}  // namespace
}  // namespace vellumark
