// Full handshakes a second of the server role, RSA-2048 and P-256, as openssl s_time counts them
// against this engine and, in the same run, against openssl s_server; and, since s_time's own
// client sets that pace, the handshakes a second of CPU that each server spent on them. And the CPU
// time of one full handshake of the client role against openssl s_server, the whole process's and
// that of the engine's own calls, beside openssl s_time's against the same server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "support/peer_process.h"
#include "support/pki.h"
#include "support/tls_socket_owner.h"
#include "tls/handshake/client_handshake.h"
#include "tls/handshake/server_handshake.h"
#include "tls/tls_engine.h"

namespace vellumark {
namespace {

int Listen(int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(listener);
    return -1;
  }
  port = ntohs(address.sin_port);
  return listener;
}

/// CPU seconds of one thread, or of one process by its id, as the scheduler counts them
/// (nanoseconds, the first field of schedstat).
double ScheduledSeconds(const std::string& schedstat) {
  std::ifstream in(schedstat);
  double nanoseconds = 0;
  in >> nanoseconds;
  return nanoseconds / 1e9;
}

/// Hands `process` what arrives on `fd` until `engine`'s handshake is done, `status` or a call's
/// answer fails, or nothing arrives for a second; returns the last answer.
template <typename Process>
Status ReadUntilEstablished(int fd, const TlsEngine& engine, Status status,
                            const Process& process) {
  while (status.ok() && engine.state() != kTlsEstablished) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 1000) != 1) break;
    char buffer[16384];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    status = process(std::string_view(buffer, static_cast<size_t>(got)));
  }
  return status;
}

/// Serves the connections one after the other until `stop`, each with a fresh engine; `cpu`
/// receives the thread's CPU seconds.
void Serve(int listener, const Certificate& certificate, const std::atomic<bool>& stop,
           double& cpu) {
  const std::string own = "/proc/self/task/" + std::to_string(::gettid()) + "/schedstat";
  const double start = ScheduledSeconds(own);
  while (!stop) {
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, 50) != 1) continue;
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    test::SocketTlsOwner owner(fd);
    TlsEngine engine;
    engine.LoadSettings(&owner, TlsRole::kServer);
    engine.own_certificate() = certificate;
    engine.SetHandshake(CreateServerHandshake(engine));
    ReadUntilEstablished(fd, engine, engine.StartHandshake(), [&](std::string_view input) {
      return engine.ProcessInput(input);
    }).Ignore();
    engine.Close(Status::Ok(), false).Ignore();
    ::close(fd);
  }
  cpu = ScheduledSeconds(own) - start;
}

struct Rate {
  double per_second = 0;
  double connections = 0;
};

/// Connections a second that `openssl s_time` makes to `port` in about two seconds; 0 when any
/// handshake failed, since s_time counts only the good ones.
Rate HandshakeRate(const test::TempDir& dir, int port, const std::string& options) {
  const auto start = std::chrono::steady_clock::now();
  const std::string out = dir.Run("openssl s_time -connect 127.0.0.1:" + std::to_string(port) +
                                  " -new -time 2 " + options + " 2>&1");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (out.find("ERROR") != std::string::npos) return {};
  const size_t at = out.rfind(" connections in ");
  if (at == std::string::npos) return {};
  const size_t begin = out.rfind('\n', at) + 1;
  const double connections = std::stod(out.substr(begin, at - begin));
  return {connections / seconds, connections};
}

void FullHandshakes(benchmark::State& state, test::KeyKind key, const std::string& options) {
  test::Pki pki;
  pki.Issue("server", {.key = key, .subject = "/CN=localhost"});
  Certificate certificate;
  certificate.Load(pki.Read("server.pem") + pki.Read("server.key"), "", "*", cstAuto).Ignore();

  for (auto _ : state) {
    int port = 0;
    const int listener = Listen(port);
    if (listener < 0) return state.SkipWithError("no port to listen on");
    std::atomic<bool> stop = false;
    double our_cpu = 0;
    std::thread server([&] { Serve(listener, certificate, stop, our_cpu); });
    const Rate ours = HandshakeRate(pki, port, options);
    stop = true;
    server.join();
    ::close(listener);

    // openssl s_server on a port that was free a moment ago, stopped by its process id.
    ::close(Listen(port));
    pki.Run("(openssl s_server -accept " + std::to_string(port) +
            " -cert server.pem -key server.key -quiet > /dev/null 2>&1 & echo $! > peer.pid)");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const pid_t peer = static_cast<pid_t>(std::stol(pki.Read("peer.pid")));
    const std::string peer_schedstat = "/proc/" + std::to_string(peer) + "/schedstat";
    const double peer_start = ScheduledSeconds(peer_schedstat);
    const Rate theirs = HandshakeRate(pki, port, options);
    const double their_cpu = ScheduledSeconds(peer_schedstat) - peer_start;
    ::kill(peer, SIGTERM);

    state.counters["handshakes_per_s"] = ours.per_second;
    state.counters["openssl_per_s"] = theirs.per_second;
    state.counters["vs_openssl"] = theirs.per_second > 0 ? ours.per_second / theirs.per_second : 0;
    // What each server could serve a second on one core, from the CPU it spent.
    const double our_capacity = our_cpu > 0 ? ours.connections / our_cpu : 0;
    const double their_capacity = their_cpu > 0 ? theirs.connections / their_cpu : 0;
    state.counters["cpu_handshakes_per_s"] = our_capacity;
    state.counters["openssl_cpu_handshakes_per_s"] = their_capacity;
    state.counters["cpu_vs_openssl"] = their_capacity > 0 ? our_capacity / their_capacity : 0;
  }
}

BENCHMARK_CAPTURE(FullHandshakes, Rsa2048Tls13, test::KeyKind::kRsa, "-tls1_3")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(FullHandshakes, P256Tls13, test::KeyKind::kP256, "-tls1_3")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(FullHandshakes, Rsa2048Tls12, test::KeyKind::kRsa,
                  "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(FullHandshakes, P256Tls12, test::KeyKind::kP256,
                  "-tls1_2 -cipher ECDHE-ECDSA-AES128-GCM-SHA256")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

/// CPU seconds of the calling thread.
double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

/// One full handshake of a fresh client engine with the default settings (the key shares of a
/// ClientHello included) and the chain checked against the CA file; false when it fails.
/// `engine_seconds` grows by the CPU time of the engine's own calls: what it sends is held back
/// and written after each call, so that connecting, waiting, the socket's calls and the kernel's
/// share of loopback stay out of it.
bool ClientHandshakeOnce(int port, const std::string& ca_file, int protocols,
                         double& engine_seconds) {
  const int fd = test::ConnectLoopback(port);
  if (fd < 0) return false;
  test::SocketTlsOwner owner(fd);
  owner.hold_sends = true;
  TlsEngine engine;
  const auto timed = [&](const auto& call) {
    const double start = ThreadCpuSeconds();
    Status status = call();
    engine_seconds += ThreadCpuSeconds() - start;
    if (status.ok()) status = owner.SendHeld();
    return status;
  };
  Status status = timed([&] {
    engine.LoadSettings(&owner, TlsRole::kClient);
    engine.own_settings().enabled_protocols = protocols;
    engine.SetHostName("localhost");
    engine.SetCaCertFilePaths(ca_file);
    engine.SetHandshake(std::make_unique<ClientHandshake>(engine));
    return engine.StartHandshake();
  });
  status = ReadUntilEstablished(fd, engine, status, [&](std::string_view input) {
    return timed([&] { return engine.ProcessInput(input); });
  });
  const bool done = status.ok() && engine.state() == kTlsEstablished && owner.peer_status == 0;
  owner.hold_sends = false;
  engine.Close(Status::Ok(), false).Ignore();
  ::close(fd);
  return done;
}

/// `version` is the server's choice; `protocols` the versions that the client offers.
void ClientHandshakes(benchmark::State& state, test::KeyKind key, const std::string& version,
                      int protocols) {
  test::Pki pki;
  pki.IssueCa("root");
  pki.Issue("server", {.key = key,
                       .issuer = "root",
                       .extensions = "subjectAltName=DNS:localhost\n",
                       .subject = "/CN=localhost"});
  const int port = test::FreePort();
  test::PeerProcess server;
  std::string why;
  // The server chooses the version, so that both clients make the same handshake.
  if (!server.StartOnPort({"openssl", "s_server", "-accept", std::to_string(port), "-cert",
                           "server.pem", "-key", "server.key", "-quiet", version},
                          pki.path(), port, why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  // The first handshake of a process pays for what it keeps (the CA file, the groups); a process
  // that makes one connection pays it too, so it is counted on its own.
  double engine_seconds = 0;
  double start = test::CpuSeconds();
  if (!ClientHandshakeOnce(port, pki.Path("root.pem"), protocols, engine_seconds)) {
    state.SkipWithError("the first handshake failed");
    return;
  }
  state.counters["first_ms"] = (test::CpuSeconds() - start) * 1e3;
  state.counters["first_engine_ms"] = engine_seconds * 1e3;
  constexpr int kHandshakes = 200;
  for (auto _ : state) {
    engine_seconds = 0;
    start = test::CpuSeconds();
    for (int i = 0; i < kHandshakes; ++i) {
      if (!ClientHandshakeOnce(port, pki.Path("root.pem"), protocols, engine_seconds)) {
        state.SkipWithError("a handshake failed");
        return;
      }
    }
    state.counters["cpu_ms"] = (test::CpuSeconds() - start) * 1e3 / kHandshakes;
    state.counters["engine_ms"] = engine_seconds * 1e3 / kHandshakes;
  }
  // openssl s_time's own client, each connection a full handshake with the same server.
  const double child_start = test::ChildCpuSeconds();
  const std::string out = pki.Run("openssl s_time -connect 127.0.0.1:" + std::to_string(port) +
                                  " -new -time 2 -CAfile root.pem 2>&1");
  const double child_seconds = test::ChildCpuSeconds() - child_start;
  const size_t at = out.rfind(" connections in ");
  if (at != std::string::npos && out.find("ERROR") == std::string::npos) {
    const size_t begin = out.rfind('\n', at) + 1;
    const double connections = std::stod(out.substr(begin, at - begin));
    state.counters["openssl_cpu_ms"] = child_seconds * 1e3 / connections;
    state.counters["vs_openssl"] = state.counters["cpu_ms"] / state.counters["openssl_cpu_ms"];
  }
}

// The client offers TLS 1.2 and 1.3 (0x3C00), and so makes the key shares of a TLS 1.3 ClientHello
// whichever the server chooses; the last rows offer TLS 1.2 alone (0x0C00), which makes none.
BENCHMARK_CAPTURE(ClientHandshakes, P256Tls13, test::KeyKind::kP256, "-tls1_3", 0x3C00)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(ClientHandshakes, Rsa2048Tls13, test::KeyKind::kRsa, "-tls1_3", 0x3C00)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(ClientHandshakes, P256Tls12, test::KeyKind::kP256, "-tls1_2", 0x3C00)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(ClientHandshakes, P256Tls12Only, test::KeyKind::kP256, "-tls1_2", 0x0C00)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(ClientHandshakes, Rsa2048Tls12Only, test::KeyKind::kRsa, "-tls1_2", 0x0C00)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vellumark
