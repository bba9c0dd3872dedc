// Opens a PFX that openssl made with its defaults, beside `openssl pkcs12`.

#include <benchmark/benchmark.h>

#include <string>

#include "support/pki.h"
#include "x509/pkcs12_reader.h"

namespace vellumark {
namespace {

/// The argument is the iteration count. At openssl's default of 2048 its time is mostly that of
/// starting up; the larger count compares the key derivations.
void OpenPfx(benchmark::State& state) {
  const test::Pki pki;
  pki.Issue("signer");
  const std::string pfx = pki.Pfx("signer", "secret", "-iter " + std::to_string(state.range(0)));
  const double start = test::CpuSeconds();
  for (auto _ : state) {
    Pkcs12Reader reader;
    if (!X509Codec::ReadPfx(pfx, "secret", reader).ok()) state.SkipWithError("failed");
  }
  const double ours = (test::CpuSeconds() - start) / static_cast<double>(state.iterations());

  constexpr int kPeerRuns = 5;
  const double peer_start = test::ChildCpuSeconds();
  for (int i = 0; i < kPeerRuns; ++i) {
    pki.Run("openssl pkcs12 -in signer.pfx -passin pass:secret -nodes");
  }
  state.counters["vs_openssl"] = ours / ((test::ChildCpuSeconds() - peer_start) / kPeerRuns);
}
BENCHMARK(OpenPfx)->Arg(2048)->Arg(200'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark
