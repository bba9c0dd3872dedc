#pragma once

#include "auth/proxy_tunnel_authenticator.h"
#include "http/http_connection.h"
#include "tls/line_client.h"

namespace vellumark {

/// An HttpConnection over the library's own TCP and TLS clients, through their proxy tunnel when
/// the endpoint names one.
class SocketConnection final : public HttpConnection {
 public:
  SocketConnection() { link_.UseConnectionSettings(&connection_settings()); }

  Status Open(const HttpEndpoint& endpoint, ByteString& error_text) override;
  Status Start(const HttpEndpoint& endpoint, ByteString& error_text) override;
  Status DoEvents() override;
  bool IsOpen() const override;
  bool HoldsUnreadData() const override { return !link_.received.empty() || link_.overflowed; }
  bool Reaches(const HttpEndpoint& endpoint) const override;
  Status Send(std::string_view data, ByteString& error_text) override;
  Status SendNow(std::string_view data, size_t& sent, ByteString& error_text) override;
  Status Receive(ByteString& out, bool& closed, ByteString& error_text) override;
  Status ReceiveInto(const Consumer& consume, bool& closed, ByteString& error_text) override;
  void Close() override;
  bool truncated() const override { return tls_ && !link_.close_notify_received(); }
  void Poll() override;
  void RestartTimeouts() override;
  void SetFinalDeadline(std::chrono::steady_clock::time_point deadline) override {
    link_.set_final_deadline(deadline);
  }
  void Interrupt() override { link_.Interrupt().Ignore(); }
  void set_events(HttpConnectionEvents* events) override { link_.events = events; }
  void set_single_line_mode(bool on) override { link_.set_single_line_mode(on); }
  bool single_line_mode() const override { return link_.single_line_mode(); }
  void UseSocketHost(SocketHost* host) override { link_.UseSocketHost(host); }
  std::string_view alpn() const override { return link_.negotiated_alpn(); }
  std::string_view remote_address() const override { return link_.GetRemoteHost(); }
  ConfigurableObject* settings() override { return &link_; }
  void UseConnectionSettings(ConnectionSettings* settings) override {
    HttpConnection::UseConnectionSettings(settings);
    link_.UseConnectionSettings(&connection_settings());
  }

  /// The TLS part of the connection settings.
  TlsSettings& tls_settings() { return connection_settings().tls; }

 private:
  /// What is held of a peer's bytes that nobody reads yet, as while a request is sent: a peer
  /// that sends without reading what it is sent cannot grow the process past it. Well above the
  /// HTTP/2 receive windows that the client offers by default (2 MiB).
  static constexpr size_t kMaxHeldUnread = size_t{16} << 20;

  /// Keeps what the connection reports until it is asked for. A line client for its settings
  /// (UseNTLMV2 reaches the tunnel's token generator); its data goes to this connection.
  class Link : public LineClient {
   public:
    explicit Link(SocketConnection& owner) : owner_(owner) {}

    void FireConnected(Status code, std::string_view /*text*/) override {
      connect_result = code;
      connect_done = true;
    }
    void FireDisconnected(Status /*code*/, std::string_view /*text*/) override { closed = true; }
    Status FireDataIn(std::string_view data, bool /*line_end*/) override {
      DebugDump("RECEIVE", data, false);
      if (!consumer) {
        // Past the bound the bytes are dropped; the wait's caller ends the connection.
        if (received.size() + data.size() > kMaxHeldUnread) {
          overflowed = true;
        } else {
          received.Append(data);
        }
      } else if (consumed.ok()) {
        // Straight from the socket's block to its reader, with no copy between.
        consumed = (*consumer)(data);
        delivered = true;
      }
      return Status::Ok();
    }
    // The tunnel's request and the proxy's answer, with the credentials masked.
    Status SendFirewallRequest(std::string_view data) override {
      if (events) events->OnLog(1, firewall().LogText(data), "FirewallRequest");
      DebugDump("SEND", firewall().Masked(data), false);
      return LineClient::SendFirewallRequest(data);
    }
    void OnFirewallResponse(std::string_view data) override {
      if (events) events->OnLog(1, firewall().LogText(data), "FirewallResponse");
      DebugDump("RECEIVE", data, false);
    }
    /// What goes through TLS, or the plain socket, as the application sees it.
    Status Send(std::string_view data, size_t& sent) override {
      const Status status = LineClient::Send(data, sent);
      if (sent > 0) DebugDump("SEND", data.substr(0, sent), true);
      return status;
    }
    /// A dump in the debug log, when its option asks for them; `mask` hides the client's
    /// credentials first.
    void DebugDump(std::string_view direction, std::string_view data, bool mask) const {
      const DebugLog* log = connection_settings().debug_log;
      if (!log || !log->dumps()) return;
      ByteString shown(data);
      if (mask && events) events->MaskSecrets(shown);
      log->Dump(direction, shown);
    }
    void FireSSLStatus(std::string_view text) override {
      if (events) events->OnTlsStatus(text).Ignore();
    }
    void FireSSLServerAuthentication(std::string_view encoded, std::string_view subject,
                                     std::string_view issuer, std::string_view status,
                                     bool& accept) override {
      if (events) events->OnServerCertificate(encoded, subject, issuer, status, accept).Ignore();
    }

    // A connect begun by Start ends here, after the socket and TLS layers have returned from the
    // event: the TLS engine raises its end from inside the handshake, where a handler that sends
    // and waits on the connection must not run.
    Status OnSocketEvent(int source, int64_t socket, int64_t ready) override {
      const Status status = LineClient::OnSocketEvent(source, socket, ready);
      if (!connecting_in_background) return status;
      if (status.ok() && !connect_done && socket_handle() >= 0) return status;
      connecting_in_background = false;
      Status code = connect_done ? connect_result : Status::Ok();
      if (code.ok() && !status.ok()) code = status;
      if (code.ok() && !connect_done) code = owner_.ClosedBeforeUp();
      owner_.ReportConnected(code);
      // What went wrong has gone to the handler.
      return Status::Ok();
    }

    HttpConnectionEvents* events = nullptr;
    /// Start began a connect that nobody waits for; its end goes to ReportConnected.
    bool connecting_in_background = false;
    Status connect_result;
    bool connect_done = false;
    bool closed = false;
    ByteString received;
    /// Set once `received` would pass its bound.
    bool overflowed = false;
    /// While set, data goes to it in place of `received`.
    const Consumer* consumer = nullptr;
    Status consumed;
    bool delivered = false;

   private:
    SocketConnection& owner_;
  };

  /// Everything of a connect up to the socket's start: the tunnel, TLS and the addresses.
  Status Begin(const HttpEndpoint& endpoint, ByteString& error_text);
  /// The connect has ended, in `link_.connect_result`.
  Status Connected(ByteString& error_text);
  /// The socket closed on the way without a word to the handler; the failure, with a text.
  Status ClosedBeforeUp();
  /// The end of a connect begun by Start, to the events' OnConnected; a failure closes first.
  void ReportConnected(Status code);

  /// One wait of the socket layer; a failure closes the connection, as does a peer whose unread
  /// bytes pass their bound.
  Status WaitOnce(ByteString& error_text);
  /// The peer's close, or one that the TLS layer made after the peer's close_notify and did not
  /// report.
  bool PeerClosed() const { return link_.closed || link_.socket_handle() < 0; }

  Link link_{*this};
  bool tls_ = false;
  /// Inside the socket layer's wait, whose events may ask for a close.
  bool waiting_ = false;
  bool close_pending_ = false;
  /// The tunnel's answers to a proxy's Digest, NTLM and Negotiate challenges.
  ProxyTunnelAuthenticator tunnel_auth_{link_};
};

}  // namespace vellumark
