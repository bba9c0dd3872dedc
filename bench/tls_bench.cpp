// A 100 MB download over TLS from openssl s_server on loopback, through the whole connection
// chain, beside openssl s_client fetching the same file from the same server. Times are CPU
// times; the heap that the connection holds while the data flows is reported beside them.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "support/peer_process.h"
#include "support/pki.h"
#include "tls/line_client.h"

namespace vellumark {
namespace {

constexpr int64_t kMegabyte = 1 << 20;
constexpr int64_t kFileSize = 100 * kMegabyte;

size_t HeapInUse() { return mallinfo2().uordblks; }

/// Counts what arrives and keeps none of it, noting the most heap in use meanwhile.
class Download : public LineClient {
 public:
  Status DataIn(std::string_view data, bool) override {
    received += static_cast<int64_t>(data.size());
    if (++calls % 64 == 0) peak_heap = std::max(peak_heap, HeapInUse());
    return Status::Ok();
  }
  int64_t received = 0;
  size_t peak_heap = 0;
  int64_t calls = 0;
};

/// The server options choose the version and suite.
void Fetch(benchmark::State& state, std::vector<std::string> server_options, int protocols) {
  test::Pki pki;
  pki.IssueCa("ca", "", test::KeyKind::kP256);
  pki.Issue("server", {.key = test::KeyKind::kRsa, .issuer = "ca", .subject = "/CN=localhost"});
  pki.Run("truncate -s " + std::to_string(kFileSize) + " file.bin");
  const int port = test::FreePort();
  test::PeerProcess server;
  std::string why;
  if (!server.StartOnPort(test::OpensslWwwServer(pki, port, "server", "", server_options),
                          pki.path(), port, why)) {
    return state.SkipWithError(why.c_str());
  }

  // One connection to warm up, so that what the process keeps once (suite lists, the CA bundle,
  // groups) does not count as the connection's.
  auto fetch = [&](Download& client, const char* path) {
    const bool fetched = client.SetUseSsl(true).ok() &&
                         client.DoConfig("CACertFilePaths=" + pki.Path("ca.pem")).ok() &&
                         client.DoConfig("SSLEnabledProtocols=" + std::to_string(protocols)).ok() &&
                         client.SetRemoteHost("localhost").ok() &&
                         client.SetRemotePort(port).ok() && client.Connect().ok() &&
                         client.SendData(std::string("GET /") + path + " HTTP/1.0\r\n\r\n").ok();
    while (fetched && client.socket_handle() >= 0 && client.Wait(50).ok()) {
    }
    return fetched;
  };
  {
    Download warm_up;
    if (!fetch(warm_up, "ca.pem")) return state.SkipWithError("the first connection failed");
  }
  double ours = 0;
  size_t connection_heap = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    const double start = test::CpuSeconds();
    Download client;
    const bool fetched = fetch(client, "file.bin");
    ours += test::CpuSeconds() - start;
    connection_heap =
        std::max(connection_heap, client.peak_heap - std::min(client.peak_heap, before));
    if (!fetched || client.received < kFileSize) state.SkipWithError("the download failed");
  }
  ours /= static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * kFileSize);

  const double peer_start = test::ChildCpuSeconds();
  pki.Run(
      "printf 'GET /file.bin HTTP/1.0\\r\\n\\r\\n' | openssl s_client -quiet -ign_eof "
      "-connect localhost:" +
      std::to_string(port) + " -CAfile ca.pem >/dev/null 2>&1");
  state.counters["vs_openssl"] = ours / (test::ChildCpuSeconds() - peer_start);
  state.counters["connection_kilobytes"] = static_cast<double>(connection_heap) / 1024;
}

BENCHMARK_CAPTURE(Fetch, tls13_aes128gcm, {"-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"},
                  0x3000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fetch, tls12_ecdhe_rsa_aes256gcm,
                  {"-tls1_2", "-cipher", "ECDHE-RSA-AES256-GCM-SHA384"}, 0x0C00)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark
