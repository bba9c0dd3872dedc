#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>

#include "http/http_client.h"
#include "http/socket_connection.h"
#include "support/peer_process.h"
#include "support/pki.h"

namespace vellumark::test {
namespace {

constexpr int64_t kBodySize = int64_t{100} << 20;

/// nginx on loopback serving a 100 MB file over HTTP, and over TLS 1.3 with h2 and HTTP/1.1.
struct Server {
  Server() {
    pki.IssueCa("root");
    pki.Issue("server", {KeyKind::kP256, "root", "subjectAltName=IP:127.0.0.1\n"});
    // nginx's workers read as another user.
    pki.Run("mkdir -p www && head -c " + std::to_string(kBodySize) +
            " /dev/urandom > www/body && chmod -R a+rX .");
    plain_port = FreePort();
    tls_port = FreePort();
    pki.Write("nginx.conf",
              "pid nginx.pid;\nerror_log error.log;\nevents {}\nhttp {\n"
              "  access_log off;\n  server {\n    listen 127.0.0.1:" +
                  std::to_string(plain_port) +
                  ";\n    listen 127.0.0.1:" + std::to_string(tls_port) +
                  " ssl;\n    ssl_protocols TLSv1.3;\n"
                  "    ssl_certificate server.pem;\n"
                  "    ssl_certificate_key server.key;\n    root www;\n  }\n}\n");
    std::string why;
    if (!nginx.StartOnPort({"/usr/sbin/nginx", "-p", pki.path(), "-c", pki.Path("nginx.conf"), "-g",
                            "daemon off;"},
                           pki.path(), plain_port, why)) {
      error = why;
    }
  }
  std::string Url(bool tls) const {
    return std::string(tls ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(tls ? tls_port : plain_port) + "/body";
  }

  Pki pki;
  PeerProcess nginx;
  int plain_port = 0;
  int tls_port = 0;
  std::string error;
};

/// Counts what it is given and keeps none of it.
class Sink : public DataStream {
 public:
  int64_t Read(std::span<char>) override { return 0; }
  int64_t Write(std::string_view data) override {
    size += static_cast<int64_t>(data.size());
    return static_cast<int64_t>(data.size());
  }
  int64_t Seek(int64_t, SeekOrigin) override { return 0; }
  int64_t GetSize() override { return size; }
  int64_t size = 0;
};

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void Download(benchmark::State& state, bool tls, bool http2) {
  static Server server;
  if (!server.error.empty()) {
    state.SkipWithError(server.error.c_str());
    return;
  }
  auto connection = std::make_unique<SocketConnection>();
  connection->tls_settings().server_ca_certs = server.pki.Path("root.pem");
  connection->tls_settings().enabled_protocols |= 0x3000;
  HttpClient client(std::move(connection));
  if (http2) client.request().http_version = "2.0";
  const long peak_before = PeakKilobytes();
  // The least CPU time of the runs of each side, as the other benchmarks take it: the machine is
  // shared, and a slow run says more about the neighbours than about the code.
  double ours = 1e9;
  for (auto _ : state) {
    Sink sink;
    client.set_response_stream(&sink);
    const double start = CpuSeconds();
    const Status status = client.Get(server.Url(tls));
    ours = std::min(ours, CpuSeconds() - start);
    if (!status.ok() || sink.size != kBodySize)
      state.SkipWithError(client.last_error_text().c_str());
  }
  double curl_seconds = 1e9;
  for (int run = 0; run < 3; ++run) {
    const double start = ChildCpuSeconds();
    server.pki.Run("curl -s " + std::string(tls ? "--cacert root.pem " : "") +
                   (http2 ? "--http2 " : "--http1.1 ") + "-o /dev/null " + server.Url(tls));
    curl_seconds = std::min(curl_seconds, ChildCpuSeconds() - start);
  }
  state.counters["cpu_s"] = ours;
  state.counters["curl_cpu_s"] = curl_seconds;
  // The goal: at most 1, and a peak that does not grow with the body.
  state.counters["cpu_vs_curl"] = ours / curl_seconds;
  state.counters["peak_growth_kb"] = static_cast<double>(PeakKilobytes() - peak_before);
}

BENCHMARK_CAPTURE(Download, http11, false, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Download, http11_tls13, true, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(Download, http2_tls13, true, true)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vellumark::test
