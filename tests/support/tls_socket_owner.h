#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <string>

#include "certs/certificate.h"
#include "net/errors.h"
#include "tls/tls_engine.h"

namespace vellumark::test {

/// The connection side of an engine that talks to a peer over one connected socket: it writes
/// whole to the socket and keeps what the engine reports, delivers and negotiates.
class SocketTlsOwner final : public TlsEngineOwner {
 public:
  explicit SocketTlsOwner(int fd) : fd_(fd) {}

  Status OnTlsError(Status code, std::string_view text) override {
    errors += std::to_string(code.code()) + " " + std::string(text) + "\n";
    return Status::Ok();
  }
  Status OnTlsStatus(std::string_view text) override {
    statuses += std::string(text) + "\n";
    return Status::Ok();
  }
  /// Leaves the engine's verdict standing unless `accept_any_peer` is set.
  Status OnTlsServerCertificate(const ByteString&, const Certificate& certificate, int status,
                                std::string_view, bool& accept) override {
    peer_subject = std::string(certificate.GetSubject().view());
    peer_status = status;
    if (accept_any_peer) accept = true;
    return Status::Ok();
  }
  Status SendForEngine(std::string_view data, size_t& written) override {
    if (hold_sends) {
      held += data;
      written = data.size();
      return Status::Ok();
    }
    return SendAll(data, written);
  }
  /// Writes what `hold_sends` kept back.
  Status SendHeld() {
    size_t written = 0;
    const Status status = SendAll(held, written);
    held.clear();
    return status;
  }
  Status OnTlsFailure(Status code, std::string_view text) override {
    failure = std::string(text);
    return code;
  }
  /// The server role's question; `choose_certificate` answers it when set.
  Status OnTlsCertificateRequest(TlsCertificateRequest& request) override {
    if (choose_certificate) choose_certificate(request);
    return Status::Ok();
  }
  Status OnTlsHandshakeDone() override {
    done = true;
    return Status::Ok();
  }
  Status OnTlsData(std::string_view data) override {
    received += data;
    if (engine && engine->receiving_early_data()) early_received += data;
    return Status::Ok();
  }
  void SetNegotiatedVersion(std::string_view text) override { version = text; }
  void SetNegotiatedCipher(std::string_view) override {}
  void SetNegotiatedCipherSuite(std::string_view text) override { suite = text; }
  void SetNegotiatedKeyExchange(std::string_view text) override { key_exchange = text; }

  std::string errors, statuses, received, version, suite, key_exchange, failure, peer_subject;
  /// What of `received` came as TLS 1.3 early data, when `engine` is set.
  std::string early_received;
  const TlsEngine* engine = nullptr;
  int peer_status = -1;
  bool done = false;
  bool accept_any_peer = false;
  /// Keeps what the engine sends in `held` until SendHeld, so that a caller can time the engine's
  /// own work apart from the socket's.
  bool hold_sends = false;
  std::string held;
  std::function<void(TlsCertificateRequest&)> choose_certificate;

 private:
  Status SendAll(std::string_view data, size_t& written) const {
    for (written = 0; written < data.size();) {
      const ssize_t sent = ::send(fd_, data.data() + written, data.size() - written, MSG_NOSIGNAL);
      if (sent <= 0) return error::kWriteFailed;
      written += static_cast<size_t>(sent);
    }
    return Status::Ok();
  }

  int fd_;
};

/// Waits up to `timeout_ms` for what the peer sends over `fd` and gives it to `engine`, whose
/// answer lands in `status`. False once the peer has closed the connection or it broke.
inline bool FeedFromSocket(TlsEngine& engine, int fd, int timeout_ms, Status& status) {
  pollfd readable{fd, POLLIN, 0};
  if (::poll(&readable, 1, timeout_ms) != 1) return true;
  char buffer[16384];
  const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
  if (got <= 0) return false;
  status = engine.ProcessInput({buffer, static_cast<size_t>(got)});
  return true;
}

/// Drives a client `engine`, loaded with `owner`, over `fd` for ten seconds at the most: the
/// handshake, `request` once it is done, then what the peer sends until it closes.
inline Status FetchOverTls(TlsEngine& engine, const SocketTlsOwner& owner, int fd,
                           std::string_view request) {
  Status status = engine.StartHandshake();
  bool asked = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (status.ok() && std::chrono::steady_clock::now() < deadline) {
    if (owner.done && !asked) {
      size_t accepted = 0;
      status = engine.Send(request, accepted);
      asked = true;
      continue;
    }
    if (!FeedFromSocket(engine, fd, 100, status)) break;
  }
  return status;
}

}  // namespace vellumark::test
