#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "core/inline_string.h"
#include "net/connection_settings.h"

namespace vellumark {

class Certificate;
class ConfigurableObject;
class SocketHost;

/// Where a connection goes: to the target or to a plain HTTP proxy, with TLS or not, and through a
/// tunnel when one is named. The proxy's and the tunnel's addresses, and how the connection is
/// made (credentials, time-outs, TLS settings), the connection reads from the ConnectionSettings
/// it shares with the client, where they are set.
struct HttpEndpoint {
  /// The target of the URL.
  ByteString host;
  int port = 80;
  /// The connection goes to the plain HTTP proxy of the settings rather than to the target.
  bool via_proxy = false;
  bool tls = false;
  /// The host whose certificate TLS checks; that of the URL, also when a proxy carries the bytes.
  ByteString server_name;
  /// A tunnel to the host: 0 none, 1 an HTTP CONNECT (RFC 9110 9.3.6), 4, 5 and 6 the same with
  /// NTLM, Negotiate or Digest, 2 SOCKS 4, 3 SOCKS 5 (RFC 1928), 10 SOCKS 4A; the numbers of the
  /// firewall settings.
  int tunnel_type = 0;
  /// The tunnel is the proxy's, with the proxy's credentials; otherwise the firewall's.
  bool tunnel_through_proxy = false;
  const Certificate* client_certificate = nullptr;
  /// The application protocols that TLS offers (RFC 7301); "h2" for HTTP/2.
  ByteString alpn;

  /// The host and port that the socket connects to, through the tunnel when there is one.
  std::string_view ConnectHost(const ConnectionSettings& settings) const {
    return via_proxy ? settings.proxy.server.view() : host.view();
  }
  int ConnectPort(const ConnectionSettings& settings) const {
    return via_proxy ? settings.proxy.port : port;
  }
  /// Where the tunnel starts: the proxy for its own tunnel, else the firewall.
  std::string_view TunnelHost(const ConnectionSettings& settings) const {
    return tunnel_through_proxy ? settings.proxy.server.view() : settings.firewall.host.view();
  }
  int TunnelPort(const ConnectionSettings& settings) const {
    return tunnel_through_proxy ? settings.proxy.port : settings.firewall.port;
  }

  /// The same request of a connection; whether the addresses it went by still hold, the
  /// connection tells (HttpConnection::Reaches).
  bool operator==(const HttpEndpoint& other) const {
    return host.EqualsNoCase(other.host) && port == other.port && via_proxy == other.via_proxy &&
           tls == other.tls && tunnel_type == other.tunnel_type &&
           tunnel_through_proxy == other.tunnel_through_proxy && alpn == other.alpn;
  }
};

/// What TLS and the proxy tunnel report while a connection opens.
class HttpConnectionEvents {
 public:
  virtual Status OnTlsStatus(std::string_view text) = 0;
  /// A line for the client's log; level 1 informs, 2 and 3 are verbose.
  virtual void OnLog(int level, std::string_view text, std::string_view category) = 0;
  /// Hides the credentials that `data`, bytes about to be sent, carries, before a debug dump.
  virtual void MaskSecrets(ByteString& data) const = 0;
  /// `accept` holds the verdict of the certificate check, which the handler may change.
  virtual Status OnServerCertificate(std::string_view encoded, std::string_view subject,
                                     std::string_view issuer, std::string_view status,
                                     bool& accept) = 0;
  /// A connection begun by HttpConnection::Start is up (`code` ok) or has failed, with `text`
  /// saying why. Raised once the socket and TLS layers have returned from the event that ended the
  /// connect, never from inside them, so that the handler may send and wait on the connection.
  virtual void OnConnected(Status /*code*/, std::string_view /*text*/) {}

 protected:
  ~HttpConnectionEvents() = default;
};

/// The byte stream under the HTTP client. It waits on the caller's thread, bounded by the time-out
/// of its connection settings, and a failure leaves its text in `error_text`.
class HttpConnection {
 public:
  virtual ~HttpConnection() = default;

  virtual Status Open(const HttpEndpoint& endpoint, ByteString& error_text) = 0;
  /// Begins the connection without waiting for it: its end reaches the events' OnConnected, raised
  /// from DoEvents or from the host's run loop. It may also be up when this returns, which IsOpen
  /// tells, and then no event follows. A connection that cannot begin without waiting opens here.
  virtual Status Start(const HttpEndpoint& endpoint, ByteString& error_text) {
    return Open(endpoint, error_text);
  }
  /// Handles what the socket has ready, without waiting, as the host's run loop does when it
  /// reports the socket ready.
  virtual Status DoEvents() { return Status::Ok(); }
  virtual bool IsOpen() const = 0;
  /// Whether bytes came that no reader has taken yet.
  virtual bool HoldsUnreadData() const { return false; }
  /// Whether the open connection went by the proxy and tunnel addresses that the settings now
  /// give for `endpoint`, so that a changed proxy makes a new connection. A connection that
  /// cannot tell answers true.
  virtual bool Reaches(const HttpEndpoint& /*endpoint*/) const { return true; }
  virtual Status Send(std::string_view data, ByteString& error_text) = 0;
  /// Sends what the connection takes now, without waiting; `sent` says how much went. A
  /// connection that cannot tell sends it all.
  virtual Status SendNow(std::string_view data, size_t& sent, ByteString& error_text) {
    VM_TRY(Send(data, error_text));
    sent = data.size();
    return Status::Ok();
  }
  /// Appends what arrives next; sets `closed` once the peer has closed the connection.
  virtual Status Receive(ByteString& out, bool& closed, ByteString& error_text) = 0;
  using Consumer = std::function<Status(std::string_view)>;
  /// As Receive, but hands the bytes to `consume` as they arrive, without holding them. A failure
  /// of `consume` drops the rest of that wait's bytes and is returned.
  virtual Status ReceiveInto(const Consumer& consume, bool& closed, ByteString& error_text) {
    ByteString received;
    VM_TRY(Receive(received, closed, error_text));
    return received.empty() ? Status::Ok() : consume(received);
  }
  virtual void Close() = 0;
  /// Whether the peer closed a TLS connection without its close_notify, so that what came last
  /// may have been cut by whoever ended it (RFC 8446 section 6.1). A connection that cannot tell
  /// says false.
  virtual bool truncated() const { return false; }
  /// Takes in what has arrived, without waiting, so that a close by the peer is noticed before
  /// the connection is used again.
  virtual void Poll() {}
  /// Starts the time-out of the settings afresh, for a request on a connection already open.
  virtual void RestartTimeouts() {}
  /// A deadline that nothing the peer does moves: each wait of this connection, and of the
  /// connections it makes from now on, fails with "Timeout." once it has passed. The default
  /// time point for none.
  virtual void SetFinalDeadline(std::chrono::steady_clock::time_point /*deadline*/) {}
  /// Makes the wait under way, or the next, fail with kInterrupted. Safe from an event handler.
  virtual void Interrupt() = 0;
  /// The address of the peer the connection reached, as text; empty when unknown.
  virtual std::string_view remote_address() const { return {}; }
  /// The settings of the connection's own layers, which the client's table passes on; null for
  /// none.
  virtual ConfigurableObject* settings() { return nullptr; }
  /// The protocol that TLS agreed on; empty without one.
  virtual std::string_view alpn() const { return {}; }
  /// The line client's single-line mode: once a whole line has arrived, no more data is taken.
  /// The HTTP client switches it off as each response begins.
  virtual void set_single_line_mode(bool on) { single_line_mode_ = on; }
  virtual bool single_line_mode() const { return single_line_mode_; }
  /// Borrowed; null for none.
  virtual void set_events(HttpConnectionEvents* /*events*/) {}
  /// Borrowed; while one is set the connection waits in the host's run loop.
  virtual void UseSocketHost(SocketHost* /*host*/) {}
  /// How the connection is made. The connection keeps its own settings until
  /// `UseConnectionSettings` lends it others, borrowed until replaced (null returns to the own
  /// ones). The client reads and writes the same object.
  virtual void UseConnectionSettings(ConnectionSettings* settings) {
    settings_ = settings ? settings : &own_settings_;
  }
  ConnectionSettings& connection_settings() { return *settings_; }
  const ConnectionSettings& connection_settings() const { return *settings_; }
  bool owns_settings() const { return settings_ == &own_settings_; }

 private:
  ConnectionSettings own_settings_;
  ConnectionSettings* settings_ = &own_settings_;
  bool single_line_mode_ = false;
};

}  // namespace vellumark
