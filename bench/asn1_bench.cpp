// Parses CRLs of many entries, beside `openssl crl`.

#include <benchmark/benchmark.h>

#include <string>

#include "asn1/pkix/crl.h"
#include "support/tools.h"

namespace vellumark {
namespace {

/// Every entry has a reason code. The signature is not a real one, as nothing verifies it.
ByteString MakeCrl(int64_t entries) {
  CAsnCertificateList crl;
  CAsnTBSCertList& list = crl.tbs_cert_list;
  list.version = 1;
  list.signature.algorithm = crl.signature_algorithm.algorithm = "1.2.840.10045.4.3.2";
  list.issuer.FromText("CN=Benchmark");
  list.this_update = DateTime::Now();
  for (int64_t i = 0; i < entries; ++i) {
    CAsnRevokedCertificate& entry = list.revoked_certificates.emplace_back();
    // The offset gives every serial number sixteen digits, so the entries are of equal size
    // whatever their count: with 400,000 of them the last is 1,000,000,000,399,999.
    entry.user_certificate = Concat(1'000'000'000'000'000 + i);
    entry.revocation_date = "240105123000Z";
    CAsnExtension& reason = entry.crl_entry_extensions.emplace_back();
    reason.extn_id = "2.5.29.21";
    // The DER of an ENUMERATED: tag 0x0A, length 1, value 1, which stands for keyCompromise.
    reason.extn_value = "\x0A\x01\x01";
  }
  crl.signature_value = ByteString(70, 's');
  ByteString der;
  crl.ToDer(der).Ignore();
  return der;
}

void ParseCrl(benchmark::State& state) {
  const ByteString der = MakeCrl(state.range(0));
  const double start = test::CpuSeconds();
  for (auto _ : state) {
    // A new list for each pass, so the time covers building the entries and freeing them as well
    // as reading the DER.
    if (!CAsnCertificateList().FromDer(der).ok()) state.SkipWithError("failed");
  }
  const double ours = (test::CpuSeconds() - start) / static_cast<double>(state.iterations());

  const test::TempDir dir;
  dir.Write("list.crl", der);
  constexpr int kPeerRuns = 5;
  // The peer's time is that of whole processes, start-up and reading the file included; a list of
  // many entries makes that share small. A ratio below one means that ours took less CPU time.
  const double peer_start = test::ChildCpuSeconds();
  for (int i = 0; i < kPeerRuns; ++i) dir.Run("openssl crl -inform DER -in list.crl -noout");
  state.counters["vs_openssl"] = ours / ((test::ChildCpuSeconds() - peer_start) / kPeerRuns);
}
BENCHMARK(ParseCrl)->Arg(25'000)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark
