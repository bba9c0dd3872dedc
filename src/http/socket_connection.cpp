#include "http/socket_connection.h"

#include "net/errors.h"

namespace vellumark {
namespace {

// The longest single wait; the socket's deadline bounds the whole.
constexpr int kWaitSliceMs = 200;

}  // namespace

Status SocketConnection::WaitOnce(ByteString& error_text) {
  if (const Status status = link_.Wait(kWaitSliceMs); !status.ok()) {
    error_text = link_.last_error_text();
    link_.CloseSocket();
    return status;
  }
  return Status::Ok();
}

Status SocketConnection::Open(const HttpEndpoint& endpoint, ByteString& error_text) {
  Close();
  link_.ClearInterrupted();
  link_.connect_done = false;
  link_.connect_result = Status::Ok();
  link_.closed = false;
  link_.received.Clear();
  link_.set_timeout_ms(endpoint.timeout_ms);
  link_.set_use_ipv6(endpoint.ipv6 ? 1 : 0);
  FirewallTunnel& tunnel = link_.firewall();
  if (endpoint.tunnel_type == 0) {
    tunnel.SetType(FirewallType::kNone);
  } else {
    tunnel.SetType(static_cast<FirewallType>(endpoint.tunnel_type));
    tunnel.SetHost(endpoint.tunnel_host);
    tunnel.SetPort(endpoint.tunnel_port);
    tunnel.SetUser(endpoint.tunnel_user);
    tunnel.SetPassword(endpoint.tunnel_password);
  }
  VM_TRY(link_.SetRemoteHost(endpoint.host));
  VM_TRY(link_.SetRemotePort(endpoint.port));
  if (const Status status = link_.SetConnected(true); !status.ok()) {
    error_text = link_.last_error_text();
    return status;
  }
  while (!link_.connect_done) VM_TRY(WaitOnce(error_text));
  if (!link_.connect_result.ok()) {
    error_text = link_.last_error_text();
    return link_.connect_result;
  }
  return Status::Ok();
}

bool SocketConnection::IsOpen() const { return link_.tcp_connected() && !link_.closed; }

Status SocketConnection::Send(std::string_view data, ByteString& error_text) {
  while (!data.empty()) {
    size_t written = 0;
    const Status status = link_.Send(data, written);
    data.remove_prefix(written);
    if (status == error::kWouldBlock) {
      while (!link_.ready_to_send() && !link_.closed) VM_TRY(WaitOnce(error_text));
      continue;
    }
    if (!status.ok()) {
      error_text = link_.last_error_text();
      return status;
    }
  }
  return Status::Ok();
}

Status SocketConnection::Receive(ByteString& out, bool& closed, ByteString& error_text) {
  while (link_.received.empty() && !link_.closed) VM_TRY(WaitOnce(error_text));
  out.Append(link_.received);
  link_.received.Clear();
  closed = link_.closed;
  return Status::Ok();
}

void SocketConnection::Close() { link_.CloseSocket(); }

}  // namespace vellumark
