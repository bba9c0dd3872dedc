#include <benchmark/benchmark.h>

#include <cstdio>

#include "support/fake_downloader.h"
#include "validation/certificate_validator.h"

namespace vellumark::test {
namespace {

/// A certificate whose CA has revoked 100,000 others.
struct LargeCrl {
  LargeCrl() {
    const std::string url = "http://ca.test/large.crl";
    pki.IssueCa("ca");
    pki.Issue("leaf", {KeyKind::kP256, "ca", CrlPoint(url), "", ""});
    std::string index;
    for (unsigned i = 1; i <= 100'000; ++i) {
      char line[96];
      std::snprintf(line, sizeof line, "R\t491231000000Z\t240105120000Z\t7A%08X\tunknown\t/CN=%u\n",
                    i * 2654435761u, i);
      index += line;
    }
    pki.Write("ca.index", index);
    network.Serve(url, pki.Crl("ca"));

    const double start = ChildCpuSeconds();
    pki.Run("openssl verify -CAfile ca.pem -crl_check -CRLfile ca.crl leaf.pem");
    openssl_seconds = ChildCpuSeconds() - start;
  }

  RevocationPki pki;
  FakeDownloader network;
  double openssl_seconds = 0;
};

void ValidateAgainstLargeCrl(benchmark::State& state, bool cached) {
  static LargeCrl setup;
  Certificate ca, leaf;
  ca.SetEncoded(setup.pki.Read("ca.pem")).Ignore();
  leaf.SetEncoded(setup.pki.Read("leaf.pem")).Ignore();
  CertValidator validator;
  validator.SetServices(nullptr, &setup.network);
  validator.settings().trust_sources = tsManual;
  validator.settings().cache_revocation_info = cached;
  validator.AddTrustedCertificate(ca);
  const auto validate = [&] {
    DateTime moment;
    ChainVerdict verdict;
    ByteString error_text;
    validator.Validate(&leaf, nullptr, moment, verdict, error_text).Ignore();
    if (verdict.result != cvrValid) state.SkipWithError(error_text.c_str());
  };

  validate();
  setup.network.requested_urls.clear();
  const double start = CpuSeconds();
  for (auto _ : state) validate();
  const double seconds = (CpuSeconds() - start) / static_cast<double>(state.iterations());
  state.counters["downloads"] = static_cast<double>(setup.network.requested_urls.size());
  state.counters["time_vs_openssl"] = seconds / setup.openssl_seconds;
}

BENCHMARK_CAPTURE(ValidateAgainstLargeCrl, downloaded, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ValidateAgainstLargeCrl, cached, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark::test
