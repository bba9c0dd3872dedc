/*
 * Times certificate validation in two hard cases, a CRL with 100,000 entries and a path through
 * 1,000 issuers of the same name, against one `openssl verify` run on the same files. For each
 * case a struct makes the certificates in its constructor and stores the CPU time of openssl's
 * run. The benchmark function keeps that struct as a static, so the costly setup happens once,
 * outside the timed loop. It then divides its own mean CPU time by the stored one, so a ratio
 * below 1 means less CPU than openssl.
 */
#include <benchmark/benchmark.h>

#include <cstdio>

#include "support/fake_downloader.h"
#include "validation/certificate_validator.h"
#include "x509/certificate_creation.h"

namespace vellumark::test {
namespace {

/// A certificate whose CA has revoked 100,000 others.
struct LargeCrl {
  LargeCrl() {
    // The same string goes into the leaf's CRL point and to `network.Serve`, so the two must stay
    // identical for the validator's request to match what is served.
    const std::string url = "http://ca.test/large.crl";
    pki.IssueCa("ca");
    pki.Issue("leaf", {KeyKind::kP256, "ca", CrlPoint(url), "", ""});
    std::string index;
    for (unsigned i = 1; i <= 100'000; ++i) {
      char line[96];
      // The multiplier is odd, so the product modulo 2^32 differs for each `i` and no serial
      // repeats, while the order is scattered: 1 gives 7A9E3779B1 and 2 gives 7A3C6EF362. The
      // longest line takes 60 characters, well within the buffer.
      std::snprintf(line, sizeof line, "R\t491231000000Z\t240105120000Z\t7A%08X\tunknown\t/CN=%u\n",
                    i * 2654435761u, i);
      index += line;
    }
    pki.Write("ca.index", index);
    network.Serve(url, pki.Crl("ca"));

    // The clock starts after the CRL is made, so that the children which build it are not charged
    // to openssl's verification.
    const double start = ChildCpuSeconds();
    pki.Run("openssl verify -CAfile ca.pem -crl_check -CRLfile ca.crl leaf.pem");
    openssl_seconds = ChildCpuSeconds() - start;
  }

  RevocationPki pki;
  FakeDownloader network;
  double openssl_seconds = 0;
};

void ValidateAgainstLargeCrl(benchmark::State& state, bool cached) {
  // Shared by the downloaded and the cached row, which therefore divide by the same openssl time.
  // Being static, it also outlives each validator that holds a pointer to its network.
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
    // The status is dropped because the verdict decides: anything but `cvrValid` marks the run as
    // failed, so a quick failure cannot pass for a good time.
    validator.Validate(&leaf, nullptr, moment, verdict, error_text).Ignore();
    if (verdict.result != cvrValid) state.SkipWithError(error_text.c_str());
  };

  // One validation before the clock starts takes the first-use costs out of the mean. Clearing the
  // URL list afterwards leaves only the timed loop's requests in `downloads`, which is a total
  // over the iterations, not a mean.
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

/// A root, 1,000 intermediates that share one name but each have a key of their own and no key
/// identifiers, and a leaf under the last of them: only signatures tell the issuer.
struct SameNamedIntermediates {
  SameNamedIntermediates() {
    const X509Extension ca[] = {
        {"2.5.29.19", true, FromHex("04 05 30 03 01 01 ff")},
        {"2.5.29.15", true, X509Codec::EncodeKeyUsage(key_usage::kCertificateSigning)}};
    AsymmetricKey root_key, key;
    X509Codec::GenerateKey("ECDSA_P256", 0, root_key).Ignore();
    X509Certificate made;
    X509Codec::CreateCertificate(root_key, {.subject = "CN=root", .extensions = {ca[0], ca[1]}},
                                 made)
        .Ignore();
    root = Certificate(made);
    pki.Write("root.pem", Pem(made));
    std::string bundle;
    // Each round overwrites `key`, so after the loop it holds the key of the last intermediate,
    // serial 1999. The leaf below is signed with it, which makes that one its only true issuer;
    // reusing `key` in between would break the path.
    for (int i = 0; i < 1000; ++i) {
      X509Codec::GenerateKey("ECDSA_P256", 0, key).Ignore();
      const std::string serial = std::to_string(1000 + i);
      X509Codec::CreateCertificate(key,
                                   {.subject = "CN=ca",
                                    .serial_hex = serial,
                                    .issuer = "CN=root",
                                    .issuer_key = &root_key,
                                    .extensions = {ca[0], ca[1]}},
                                   made)
          .Ignore();
      intermediates.emplace_back(made);
      bundle += Pem(made);
    }
    AsymmetricKey leaf_key;
    X509Codec::GenerateKey("ECDSA_P256", 0, leaf_key).Ignore();
    X509Codec::CreateCertificate(
        leaf_key, {.subject = "CN=leaf", .issuer = "CN=ca", .issuer_key = &key}, made)
        .Ignore();
    leaf = Certificate(made);
    pki.Write("leaf.pem", Pem(made));
    pki.Write("intermediates.pem", bundle);

    // openssl takes the first issuer of the right name and does not back up, so it fails here;
    // what it spends on that is still the measure.
    const double start = ChildCpuSeconds();
    // `Try` hands back the exit code, so a failed verification is recorded here instead of ending
    // the setup.
    openssl_verifies =
        pki.Try("openssl verify -CAfile root.pem -untrusted intermediates.pem leaf.pem")
            .exit_code == 0;
    openssl_seconds = ChildCpuSeconds() - start;
  }

  // The newline after the END line lets the results be joined into one bundle, with each BEGIN on
  // a line of its own.
  static std::string Pem(const X509Certificate& certificate) {
    ByteString pem = "-----BEGIN CERTIFICATE-----\n";
    pem.AppendBase64(certificate.encoded, {.line_length = Base64Format::kPemLineLength});
    pem.Append("\n-----END CERTIFICATE-----\n");
    return std::string(pem.view());
  }

  Pki pki;
  Certificate root, leaf;
  ObjectArray<Certificate> intermediates;
  bool openssl_verifies = false;
  double openssl_seconds = 0;
};

void BuildPathAmongSameNamedIntermediates(benchmark::State& state) {
  static SameNamedIntermediates setup;
  CertValidator validator;
  validator.settings().trust_sources = tsManual;
  validator.settings().validation_policy = vpFullNoRevocation;
  validator.AddTrustedCertificate(setup.root);
  validator.AddKnownCertificates(setup.intermediates);
  // Nothing is validated before this clock starts, unlike in the CRL benchmark, so first-use costs
  // are part of the mean. For example, 6 CPU seconds over 3 iterations give 2, and beside 4 for
  // openssl the ratio is 0.5.
  const double start = CpuSeconds();
  for (auto _ : state) {
    DateTime moment;
    ChainVerdict verdict;
    ByteString error_text;
    validator.Validate(&setup.leaf, nullptr, moment, verdict, error_text).Ignore();
    if (verdict.result != cvrValid) state.SkipWithError(error_text.c_str());
  }
  const double seconds = (CpuSeconds() - start) / static_cast<double>(state.iterations());
  state.counters["seconds"] = seconds;
  state.counters["time_vs_openssl"] = seconds / setup.openssl_seconds;
  // Reported as 1 or 0, to show whether the openssl time beside it belongs to a completed
  // verification or to a failed one.
  state.counters["openssl_verifies"] = setup.openssl_verifies;
}

BENCHMARK(BuildPathAmongSameNamedIntermediates)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark::test
