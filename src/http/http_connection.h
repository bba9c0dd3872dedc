#pragma once

#include <functional>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

class Certificate;
class ConfigurableObject;
class SocketHost;

/// Where and how a connection is made: to the target or to a plain HTTP proxy, with TLS or not,
/// and through a tunnel when one is given.
struct HttpEndpoint {
  ByteString host;
  int port = 80;
  bool tls = false;
  bool ipv6 = false;
  /// The host whose certificate TLS checks; that of the URL, also when a proxy carries the bytes.
  ByteString server_name;
  /// A tunnel to the host: 0 none, 1 an HTTP CONNECT (RFC 9110 9.3.6), 2 SOCKS 4, 3 SOCKS 5
  /// (RFC 1928), 10 SOCKS 4A; the numbers of the firewall settings.
  int tunnel_type = 0;
  ByteString tunnel_host;
  int tunnel_port = 0;
  ByteString tunnel_user;
  ByteString tunnel_password;
  /// Milliseconds for each wait; 0 for none.
  int timeout_ms = 60000;
  const Certificate* client_certificate = nullptr;
  /// The application protocols that TLS offers (RFC 7301); "h2" for HTTP/2.
  ByteString alpn;

  bool operator==(const HttpEndpoint& other) const {
    return host.EqualsNoCase(other.host) && port == other.port && tls == other.tls &&
           tunnel_type == other.tunnel_type && tunnel_host.EqualsNoCase(other.tunnel_host) &&
           tunnel_port == other.tunnel_port && alpn == other.alpn;
  }
};

/// What TLS reports while a connection opens.
class HttpConnectionEvents {
 public:
  virtual Status OnTlsStatus(std::string_view text) = 0;
  /// `accept` holds the verdict of the certificate check, which the handler may change.
  virtual Status OnServerCertificate(std::string_view encoded, std::string_view subject,
                                     std::string_view issuer, std::string_view status,
                                     bool& accept) = 0;

 protected:
  ~HttpConnectionEvents() = default;
};

/// The byte stream under the HTTP client. It waits on the caller's thread, bounded by the
/// endpoint's time-out, and a failure leaves its text in `error_text`.
class HttpConnection {
 public:
  virtual ~HttpConnection() = default;

  virtual Status Open(const HttpEndpoint& endpoint, ByteString& error_text) = 0;
  virtual bool IsOpen() const = 0;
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
  /// Makes the wait under way, or the next, fail with kInterrupted. Safe from an event handler.
  virtual void Interrupt() = 0;
  /// The address of the peer the connection reached, as text; empty when unknown.
  virtual std::string_view remote_address() const { return {}; }
  /// The settings of the connection's own layers, which the client's table passes on; null for
  /// none.
  virtual ConfigurableObject* settings() { return nullptr; }
  /// The protocol that TLS agreed on; empty without one.
  virtual std::string_view alpn() const { return {}; }
  /// Borrowed; null for none.
  virtual void set_events(HttpConnectionEvents* /*events*/) {}
  /// Borrowed; while one is set the connection waits in the host's run loop.
  virtual void UseSocketHost(SocketHost* /*host*/) {}
};

}  // namespace vellumark
