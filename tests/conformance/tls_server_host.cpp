// A TLS server on the library's engine, for conformance suites that play a client against a server:
// it listens on 127.0.0.1, serves each connection on a thread of its own, answers each request (the
// application data up to a blank line, as an HTTP/1.0 client sends it) with a small response, and
// answers the client's close_notify with its own.
//
//   tls_server_host --certificate key-and-chain.pem [--port N] [--versions 1.0,1.1,1.2,1.3]
//                   [--client-ca ca.pem] [--request-client-certificate] [--max-early-data N]
//
// The first line of its output is the port it listens on. It runs until it is killed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "certs/certificate.h"
#include "tls/handshake/server_handshake.h"
#include "tls/handshake/session_cache.h"
#include "tls/tls_engine.h"

namespace vellumark {
namespace {

struct HostOptions {
  std::string certificate_store;
  std::string client_ca;
  int port = 0;
  int protocols = 0x3C00;
  int max_early_data = 0;
  bool request_client_certificate = false;
};

/// The response to each request: small, and an answer that a client playing an HTTP client
/// recognises.
constexpr std::string_view kResponse =
    "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nok\n";

class ConnectionOwner final : public TlsEngineOwner {
 public:
  ConnectionOwner(int fd, TlsEngine& engine) : fd_(fd), engine_(engine) {}

  Status OnTlsError(Status, std::string_view) override { return Status::Ok(); }
  Status OnTlsStatus(std::string_view) override { return Status::Ok(); }
  Status OnTlsServerCertificate(const ByteString&, const Certificate&, int, std::string_view,
                                bool&) override {
    return Status::Ok();
  }
  Status SendForEngine(std::string_view data, size_t& written) override {
    for (written = 0; written < data.size();) {
      const ssize_t sent = ::send(fd_, data.data() + written, data.size() - written, MSG_NOSIGNAL);
      if (sent <= 0) return error::kWriteFailed;
      written += static_cast<size_t>(sent);
    }
    return Status::Ok();
  }
  Status OnTlsFailure(Status code, std::string_view) override { return code; }
  Status OnTlsHandshakeDone() override { return Status::Ok(); }
  Status OnTlsData(std::string_view data) override {
    // Only the blank line that ends the headers matters, which may come split across records; the
    // clients end lines with CR LF or with LF alone, so CRs are left out and one byte is kept.
    for (const char c : data) {
      if (c == '\r') continue;
      if (c == '\n' && last_ == '\n') {
        answers_owed_ += 1;
        last_ = 0;
      } else {
        last_ = c;
      }
    }
    return Status::Ok();
  }
  void SetNegotiatedVersion(std::string_view) override {}
  void SetNegotiatedCipher(std::string_view) override {}
  void SetNegotiatedCipherSuite(std::string_view) override {}
  void SetNegotiatedKeyExchange(std::string_view) override {}

  /// Answers the requests that came since the last call; one that came as TLS 1.3 early data is
  /// answered once the handshake is done.
  Status Answer() {
    for (; answers_owed_ > 0; --answers_owed_) {
      if (engine_.state() != kTlsEstablished || engine_.phase() == kPhaseClosed) break;
      size_t accepted = 0;
      VM_TRY(engine_.Send(kResponse, accepted));
    }
    return Status::Ok();
  }

 private:
  int fd_;
  TlsEngine& engine_;
  char last_ = 0;
  int answers_owed_ = 0;
};

/// The TLS 1.0 to 1.2 sessions of the process, as one server keeps them across its connections:
/// each connection's engine starts with a copy and leaves its own behind, so that a later
/// connection may resume them (RFC 5246 section 7.3).
struct SharedSessions {
  std::mutex lock;
  TlsSessionCache cache;
};

SharedSessions& Sessions() {
  static SharedSessions sessions;
  return sessions;
}

void Serve(int fd, const HostOptions& options, const Certificate& certificate) {
  TlsEngine engine;
  ConnectionOwner owner(fd, engine);
  engine.LoadSettings(&owner, TlsRole::kServer);
  engine.own_settings().enabled_protocols = options.protocols;
  engine.own_settings().max_early_data_size = options.max_early_data;
  engine.own_certificate() = certificate;
  if (!options.client_ca.empty()) engine.SetCaCertFilePaths(options.client_ca);
  engine.settings().request_client_certificate = options.request_client_certificate;
  auto handshake = std::make_unique<ServerHandshake>(engine);
  TlsSessionCache& cache = handshake->session_cache();
  {
    const std::lock_guard guard(Sessions().lock);
    cache.Assign(Sessions().cache);
  }
  engine.SetHandshake(std::move(handshake));
  Status status = engine.StartHandshake();
  char buffer[16384];
  // A client that goes silent is let go after a minute; the suites wait far less for an answer.
  while (status.ok() && engine.phase() != kPhaseClosed) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 60000) != 1) break;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    status = engine.ProcessInput({buffer, static_cast<size_t>(got)});
    if (status.ok()) status = owner.Answer();
  }
  // Closing forgets a session whose resumption did not complete (RFC 5246 section 7.2.2).
  engine.Close(Status::Ok(), true).Ignore();
  {
    const std::lock_guard guard(Sessions().lock);
    Sessions().cache.Clear();
    Sessions().cache.Assign(cache);
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

bool ParseOptions(int argc, char** argv, HostOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    const bool has_value = i + 1 < argc;
    if (name == "--certificate" && has_value) {
      FILE* file = std::fopen(argv[++i], "rb");
      if (!file) return false;
      char chunk[4096];
      for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        options.certificate_store.append(chunk, got);
      }
      std::fclose(file);
    } else if (name == "--port" && has_value) {
      options.port = std::atoi(argv[++i]);
    } else if (name == "--max-early-data" && has_value) {
      options.max_early_data = std::atoi(argv[++i]);
    } else if (name == "--client-ca" && has_value) {
      options.client_ca = argv[++i];
    } else if (name == "--request-client-certificate") {
      options.request_client_certificate = true;
    } else if (name == "--versions" && has_value) {
      const std::string_view versions = argv[++i];
      options.protocols = 0;
      if (versions.find("1.0") != std::string_view::npos) options.protocols |= 0x00C0;
      if (versions.find("1.1") != std::string_view::npos) options.protocols |= 0x0300;
      if (versions.find("1.2") != std::string_view::npos) options.protocols |= 0x0C00;
      if (versions.find("1.3") != std::string_view::npos) options.protocols |= 0x3000;
    } else {
      return false;
    }
  }
  return !options.certificate_store.empty() && options.protocols != 0;
}

int Run(int argc, char** argv) {
  HostOptions options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(
        stderr,
        "usage: %s --certificate key-and-chain.pem [--port N] [--versions 1.0,1.1,1.2,1.3] "
        "[--client-ca ca.pem] [--request-client-certificate] [--max-early-data N]\n",
        argv[0]);
    return 2;
  }
  Certificate certificate;
  if (!certificate.Load(options.certificate_store, "", "*", cstAuto).ok() ||
      !certificate.HasPrivateKey()) {
    std::fprintf(stderr, "the certificate and its private key do not load\n");
    return 1;
  }

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(options.port));
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  while (true) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::thread(Serve, fd, std::cref(options), std::cref(certificate)).detach();
  }
}

}  // namespace
}  // namespace vellumark

int main(int argc, char** argv) { return vellumark::Run(argc, argv); }
