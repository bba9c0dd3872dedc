#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "net/connection_settings.h"
#include "net/firewall_tunnel.h"
#include "net/receive_buffer.h"
#include "net/socket_base.h"

struct addrinfo;

namespace vellumark {

/// One TCP connection to a remote host, directly or through a proxy tunnel, on a non-blocking
/// socket. Connecting, reading and writability are reported through the virtual event operations,
/// which the TLS layer above overrides; the waits of SocketBase drive them.
class TcpClient : public SocketBase {
 public:
  TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;
  ~TcpClient() override;

  /// The socket defaults: no connection settings are kept, the receive buffer holds 2048 bytes.
  virtual bool Reset();
  /// The socket settings of the connection settings: "Timeout" (seconds, or milliseconds with
  /// "TimeoutInMilliseconds"), "AbsoluteTimeout", "UseIPv6", "LocalHost", "LocalPort",
  /// "KerberosSPN", "FirewallTunnelDigestAuthURI" and "ProxyExceptionsList"; others go to the root.
  Status Config(const ConfigRequest& request) override;

  Status SetRemoteHost(std::string_view host);
  const ByteString& remote_host() const { return remote_host_; }
  Status SetRemotePort(int port);
  int remote_port() const { return remote_port_; }
  /// The address connected to, as text.
  const ByteString& GetRemoteHost() const { return remote_address_; }
  /// How connections are made. The client keeps its own until `UseConnectionSettings` lends it
  /// others, which stay borrowed until replaced (null returns to the own ones).
  void UseConnectionSettings(ConnectionSettings* settings) {
    settings_ = settings ? settings : &own_settings_;
  }
  ConnectionSettings& connection_settings() { return *settings_; }
  const ConnectionSettings& connection_settings() const { return *settings_; }

  FirewallTunnel& firewall() { return firewall_; }
  const FirewallTunnel& firewall() const { return firewall_; }

  /// With `connect`, starts the connection (through the tunnel when one is set) without waiting;
  /// OnConnected reports its end. Without, closes the socket.
  Status SetConnected(bool connect);
  /// The TCP link is up; a tunnel may still be under negotiation.
  bool tcp_connected() const { return tcp_connected_; }
  bool tunnel_pending() const { return firewall_.negotiating(); }
  bool ready_to_send() const { return ready_to_send_; }
  void set_ready_to_send(bool ready) { ready_to_send_ = ready; }

  int64_t socket_handle() const override { return socket_; }

  /// One send(). kNotConnected without a socket; kWouldBlock when the socket took fewer bytes than
  /// given, or none (`written` says how many), which arms the wait for writability. Other failures
  /// are errno values with their text.
  Status SendRaw(std::string_view data, size_t& written, bool from_tls = false);
  /// As SendRaw, for the plain connection.
  virtual Status Send(std::string_view data, size_t& written) { return SendRaw(data, written); }

  /// Closes the socket and forgets the connection.
  virtual void CloseSocket();

  /// Whether received bytes are read and handed on; turning it on hands on what waits.
  virtual Status SetAcceptData(bool accept);
  virtual bool GetAcceptData() const { return accept_data_; }
  /// Where received bytes are split into lines; empty for none.
  virtual Status SetEol(std::string_view eol);
  virtual std::string_view GetEol() const { return receive_buffer_.eol(); }
  virtual Status SetMaxLineLength(size_t length);
  virtual size_t GetMaxLineLength() const { return receive_buffer_.capacity(); }
  ReceiveBuffer& receive_buffer() { return receive_buffer_; }

  /// The read loop: recv() into the receive buffer and OnDataReceived for what it gives.
  virtual Status ProcessSocketInput(int event);

  Status OnSocketEvent(int source, int64_t socket, int64_t events) override;

  /// The events of the connection. The defaults do nothing.
  virtual Status OnConnected(Status /*error*/) { return Status::Ok(); }
  virtual Status OnDisconnected(Status /*error*/) { return Status::Ok(); }
  virtual Status OnDataReceived(std::string_view /*data*/, bool /*line_end*/) {
    return Status::Ok();
  }
  virtual Status OnReadyToSend() { return Status::Ok(); }

  /// The raw send of a tunnel request; a client that logs its requests overrides it.
  virtual Status SendFirewallRequest(std::string_view data);
  /// What the proxy answered, as it arrived; a client that logs it overrides this.
  virtual void OnFirewallResponse(std::string_view /*data*/) {}

 protected:
  /// A send or a receipt has succeeded: the deadline starts afresh, unless AbsoluteTimeout holds
  /// it where its start put it.
  void RestartTimeoutsAfterTraffic() {
    if (!settings_->absolute_timeout) RestartTimeouts();
  }

 private:
  /// Resolves `host` through NameLookup, within the deadline.
  Status LookUp(const ByteString& host, std::string_view service, const ::addrinfo& hints,
                std::shared_ptr<const ::addrinfo>& found);
  /// The connection to the next address of the name that takes one, without waiting.
  Status ConnectNext();
  /// For SOCKS 4, the IPv4 address of a target given by name, into socks4_target_.
  Status LookUpSocks4Target();
  /// Opens a socket and starts its connect, which the wait for kWaitConnected finishes.
  Status OpenSocket(const ::addrinfo& address);
  /// Binds to the local address and port of the settings, when they name one.
  Status BindLocal(int fd, int family);
  Status StartConnect();
  Status FinishConnect();
  /// The TCP link to the target is up, through the tunnel or not.
  Status LinkUp();
  Status HandleTunnelInput();
  Status Disconnected(Status error);
  /// Hands on the lines (or the chunk) the receive buffer holds.
  Status DeliverReceived();

  ByteString remote_host_;
  int remote_port_ = 0;
  ByteString remote_address_;
  /// The name's addresses while a connection is being made, and the next one to try.
  std::shared_ptr<const ::addrinfo> addresses_;
  const ::addrinfo* next_address_ = nullptr;
  ByteString socks4_target_;
  ConnectionSettings own_settings_;
  ConnectionSettings* settings_ = &own_settings_;
  FirewallTunnel firewall_;

  int socket_ = -1;
  bool connecting_ = false;
  bool tcp_connected_ = false;
  bool ready_to_send_ = false;
  bool accept_data_ = true;
  ReceiveBuffer receive_buffer_;
};

}  // namespace vellumark
