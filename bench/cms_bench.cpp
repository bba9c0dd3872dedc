// Streams a message through the signing and the enveloping stages, beside `openssl cms -stream`.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "cms/smime/smime_builder.h"
#include "support/pki.h"

namespace vellumark {
namespace {

constexpr int64_t kMegabyte = 1 << 20;

class ZeroSource : public StreamStage {
 public:
  // The size must be at least one chunk, because Fill counts down before it compares with zero.
  // Whole chunks alone are sent, so a remainder would be dropped.
  explicit ZeroSource(int64_t size) : chunks_left_(size / static_cast<int64_t>(kStageChunkSize)) {}

 private:
  // The last chunk and the end are given in the same call. A source that has counted down cannot
  // start again, hence a new one for each pass of the benchmark.
  Status Fill() override {
    Emit(chunk_);
    if (--chunks_left_ == 0) End();
    return Status::Ok();
  }

  const ByteString chunk_{kStageChunkSize, '\0'};
  int64_t chunks_left_;
};

/// The argument is the size in megabytes.
void Stream(benchmark::State& state, SmimeLayers layers, const char* cipher, const char* peer) {
  const int64_t size = state.range(0) * kMegabyte;
  const test::Pki pki;
  pki.Issue("me");
  SmimeBuilder builder;
  Certificate& me = builder.signers.emplace_back();
  if (!me.Load(pki.Read("me.pem") + pki.Read("me.key"), "", "*", cstAuto).ok())
    return state.SkipWithError("no certificate");
  // The one certificate, loaded with its private key, serves as signer and as recipient; `layers`
  // decides which role is used.
  builder.recipients.push_back(me);
  builder.detached_signature = false;
  builder.SetSignatureHashAlgorithm(oid::kSha256);
  builder.SetEncryptionAlgorithm(cipher);

  const double start = test::CpuSeconds();
  for (auto _ : state) {
    std::unique_ptr<StreamStage> chain = std::make_unique<ZeroSource>(size);
    // BuildMessage takes the chain by reference, and Drain then runs whatever it has left there to
    // the end.
    if (!builder.BuildMessage("", layers, chain).ok() || !chain->Drain().ok())
      state.SkipWithError("failed");
  }
  const double ours = (test::CpuSeconds() - start) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * size);

  pki.Run("truncate -s " + std::to_string(size) + " zeros");
  const double peer_start = test::ChildCpuSeconds();
  pki.Run(std::string("openssl cms -binary -stream -in zeros -outform DER -out /dev/null ") + peer);
  state.counters["vs_openssl"] = ours / (test::ChildCpuSeconds() - peer_start);
  // The peak is that of this process since it started, earlier benchmarks included, and leaves out
  // the openssl child.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_megabytes"] = static_cast<double>(usage.ru_maxrss) / 1024;
}

void Sizes(benchmark::internal::Benchmark* run) {
  // Two sizes a factor of ten apart show whether the peak memory grows with the message.
  run->Arg(10)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond);
}

// The option -nodetach makes the peer embed the content, as detached_signature = false does for
// ours.
BENCHMARK_CAPTURE(Stream, sign, {.sign = true}, "", "-sign -nodetach -signer me.pem -inkey me.key")
    ->Apply(Sizes);
BENCHMARK_CAPTURE(Stream, cbc, {.encrypt = true}, "AESCBC256", "-encrypt -aes256 me.pem")
    ->Apply(Sizes);
BENCHMARK_CAPTURE(Stream, gcm, {.encrypt = true}, "AESGCM256", "-encrypt -aes-256-gcm me.pem")
    ->Apply(Sizes);

}  // namespace
}  // namespace vellumark
