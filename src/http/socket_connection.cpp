#include "http/socket_connection.h"

#include <algorithm>
#include <utility>

#include "net/errors.h"
#include "tls/errors.h"

namespace vellumark {
namespace {

// The longest single wait; the socket's deadline bounds them all.
constexpr int kWaitSliceMs = 200;

}  // namespace

Status SocketConnection::WaitOnce(ByteString& error_text) {
  waiting_ = true;
  const Status status = link_.Wait(kWaitSliceMs);
  waiting_ = false;
  if (close_pending_) {
    close_pending_ = false;
    Close();
  }
  if (!status.ok()) {
    error_text = link_.last_error_text();
    link_.SetConnected(false).Ignore();
    return status;
  }
  if (link_.overflowed) {
    error_text = "The server sent more than 16 MiB while not reading the request.";
    link_.SetConnected(false).Ignore();
    return error::kNoBufferSpace;
  }
  return Status::Ok();
}

Status SocketConnection::Begin(const HttpEndpoint& endpoint, ByteString& error_text) {
  Close();
  link_.ClearInterrupted();
  link_.ClearError();
  link_.connect_done = false;
  link_.connect_result = Status::Ok();
  link_.closed = false;
  link_.overflowed = false;
  link_.received.Clear();
  tls_ = endpoint.tls;
  const ConnectionSettings& settings = link_.connection_settings();
  // A negative time-out is the client's asynchronous mode, whose connect has no deadline.
  link_.set_timeout_ms(std::max(settings.timeout_ms, 0));
  if (endpoint.client_certificate) link_.tls_settings().certificate = *endpoint.client_certificate;
  FirewallTunnel& tunnel = link_.firewall();
  tunnel.SetType(static_cast<FirewallType>(endpoint.tunnel_type));
  tunnel.set_authenticator(&tunnel_auth_);
  if (endpoint.tunnel_type != 0) {
    tunnel.SetHost(endpoint.TunnelHost(settings));
    tunnel.SetPort(endpoint.TunnelPort(settings));
    if (endpoint.tunnel_through_proxy) {
      tunnel.SetUser(settings.proxy.user);
      tunnel.SetPassword(settings.proxy.password);
    } else {
      tunnel.SetUser(settings.firewall.user);
      tunnel.SetPassword(settings.firewall.password);
    }
    tunnel.SetDigestUri(settings.firewall.digest_uri);
  }
  const auto failed = [&](Status status) {
    error_text = link_.last_error_text();
    return status;
  };
  if (const Status status = link_.SetUseSsl(endpoint.tls); !status.ok()) {
    error_text = link_.last_error_text().empty()
                     ? ByteString("Cannot enable SSL.")
                     : Concat("Cannot enable SSL: ", link_.last_error_text());
    return status;
  }
  link_.SetAlpnProtocols(endpoint.alpn);
  link_.ClearReceivedAlpn();
  if (const Status status = link_.SetRemoteHost(endpoint.ConnectHost(settings)); !status.ok()) {
    return failed(status);
  }
  if (const Status status = link_.SetRemotePort(endpoint.ConnectPort(settings)); !status.ok()) {
    return failed(status);
  }
  link_.RestartTimeouts();
  if (const Status status = link_.SetConnected(true); !status.ok()) return failed(status);
  return Status::Ok();
}

Status SocketConnection::ClosedBeforeUp() {
  if (link_.last_error_text().empty()) {
    link_.SetErrorText("Connection closed before it was established.");
  }
  return tls_ ? error::kTlsProtocol : error::kNotConnected;
}

Status SocketConnection::Connected(ByteString& error_text) {
  if (link_.connect_result.ok()) return Status::Ok();
  link_.SetConnected(false).Ignore();
  error_text = link_.last_error_text();
  return link_.connect_result;
}

Status SocketConnection::Open(const HttpEndpoint& endpoint, ByteString& error_text) {
  VM_TRY(Begin(endpoint, error_text));
  while (!link_.connect_done) {
    if (link_.socket_handle() < 0) {
      // Closed on the way without a word to the handler: waiting on would only reach the deadline.
      const Status status = ClosedBeforeUp();
      error_text = link_.last_error_text();
      return status;
    }
    VM_TRY(WaitOnce(error_text));
  }
  return Connected(error_text);
}

Status SocketConnection::Start(const HttpEndpoint& endpoint, ByteString& error_text) {
  VM_TRY(Begin(endpoint, error_text));
  // A connect to a near host may be over before the socket call returns.
  if (link_.connect_done) return Connected(error_text);
  if (link_.socket_handle() < 0) {
    const Status status = ClosedBeforeUp();
    error_text = link_.last_error_text();
    return status;
  }
  link_.connecting_in_background = true;
  return Status::Ok();
}

void SocketConnection::ReportConnected(Status code) {
  ByteString text("OK");
  if (!code.ok()) {
    text = link_.last_error_text();
    link_.SetConnected(false).Ignore();
  }
  // The handler runs outside any wait of this connection, whichever wait raised the event, so
  // that what it closes closes at once.
  const bool was_waiting = std::exchange(waiting_, false);
  if (link_.events) link_.events->OnConnected(code, text);
  waiting_ = was_waiting;
}

Status SocketConnection::DoEvents() {
  // Inside a wait of this connection, the wait handles the events itself.
  if (waiting_ || link_.socket_handle() < 0) return Status::Ok();
  return link_.WaitSocketEvents(0, link_.wait_flags());
}

bool SocketConnection::IsOpen() const { return link_.IsConnected() && !link_.closed; }

bool SocketConnection::Reaches(const HttpEndpoint& endpoint) const {
  const ConnectionSettings& settings = link_.connection_settings();
  const FirewallTunnel& tunnel = link_.firewall();
  return link_.remote_host().EqualsNoCase(endpoint.ConnectHost(settings)) &&
         link_.remote_port() == endpoint.ConnectPort(settings) &&
         (endpoint.tunnel_type == 0 || (tunnel.host().EqualsNoCase(endpoint.TunnelHost(settings)) &&
                                        tunnel.port() == endpoint.TunnelPort(settings)));
}

Status SocketConnection::Send(std::string_view data, ByteString& error_text) {
  while (!data.empty()) {
    size_t sent = 0;
    const Status status = link_.Send(data, sent);
    data.remove_prefix(sent);
    if (status == error::kWouldBlock) {
      if (link_.closed) return error::kNotConnected;
      VM_TRY(WaitOnce(error_text));
      continue;
    }
    if (!status.ok()) {
      error_text = link_.last_error_text();
      return status;
    }
  }
  return Status::Ok();
}

Status SocketConnection::SendNow(std::string_view data, size_t& sent, ByteString& error_text) {
  sent = 0;
  const Status status = link_.Send(data, sent);
  if (status == error::kWouldBlock) return link_.closed ? error::kNotConnected : Status::Ok();
  if (!status.ok()) error_text = link_.last_error_text();
  return status;
}

Status SocketConnection::Receive(ByteString& out, bool& closed, ByteString& error_text) {
  while (link_.received.empty() && !PeerClosed()) VM_TRY(WaitOnce(error_text));
  if (out.empty()) {
    std::swap(out, link_.received);
  } else {
    out.Append(link_.received);
  }
  link_.received.Clear();
  closed = PeerClosed();
  return Status::Ok();
}

Status SocketConnection::ReceiveInto(const Consumer& consume, bool& closed,
                                     ByteString& error_text) {
  if (!link_.received.empty()) {
    // What came before, while nobody was reading.
    ByteString held;
    std::swap(held, link_.received);
    closed = PeerClosed();
    return consume(held);
  }
  link_.consumer = &consume;
  link_.consumed = Status::Ok();
  link_.delivered = false;
  Status status;
  while (!link_.delivered && !PeerClosed() && status.ok()) status = WaitOnce(error_text);
  link_.consumer = nullptr;
  closed = PeerClosed();
  VM_TRY(link_.consumed);
  return status;
}

void SocketConnection::Poll() {
  if (!IsOpen()) return;
  waiting_ = true;
  const Status status = link_.Wait(0);
  waiting_ = false;
  close_pending_ = false;
  if (!status.ok()) Close();
}

void SocketConnection::RestartTimeouts() {
  link_.set_timeout_ms(std::max(link_.connection_settings().timeout_ms, 0));
  link_.RestartTimeouts();
}

void SocketConnection::Close() {
  // A connect that nobody waits for ends unreported.
  link_.connecting_in_background = false;
  if (waiting_) {
    // Asked from an event of the wait, while the socket and TLS layers are still handing over
    // what they read: the close follows as soon as they return.
    close_pending_ = true;
    return;
  }
  link_.SetConnected(false).Ignore();
  link_.received.Clear();
  link_.overflowed = false;
}

}  // namespace vellumark
