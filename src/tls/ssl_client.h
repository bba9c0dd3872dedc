#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "net/receive_buffer.h"
#include "net/tcp_client.h"
#include "tls/tls_engine.h"
#include "tls/tls_owner.h"
#include "tls/tls_settings.h"

namespace vellumark {

struct PlatformHolder;

/// The TLS layer of the connection chain TcpClient <- SslClient <- LineClient: a switch that turns
/// TLS on or off per connection, the choice of the provider (the library's own TlsEngine, or the
/// platform's), the start of the handshake as soon as the TCP link is up, and decrypted data handed
/// on as DataIn split into lines. With TLS off every operation is the TcpClient one.
///
/// The event operations (Fire...) do nothing here; the clients built on it raise their events.
class SslClient : public TcpClient, protected TlsEngineOwner {
 public:
  SslClient();
  ~SslClient() override;

  Status Config(const ConfigRequest& request) override;
  bool Reset() override;

  /// TLS settings, as Config reads them.
  TlsSettings& tls_settings() { return connection_settings().tls; }
  const TlsSettings& tls_settings() const { return connection_settings().tls; }
  TlsEngine& engine() { return engine_; }
  bool use_ssl() const { return use_ssl_; }
  /// Switches TLS on or off for the next connection.
  virtual Status SetUseSsl(bool on);
  /// Applies SSLProvider to the provider selector; 202 for a value outside 0 to 2.
  Status SelectSslProvider();
  bool internal_engine() const { return tls_settings().provider_selector != 0; }

  /// Connects (TLS starts by itself once the link is up) or, with `connect` false, closes; `error`
  /// is the cause reported on a close.
  Status SetConnected(bool connect, Status error = Status::Ok());
  /// With TLS, true once the handshake has completed.
  bool IsConnected() const;
  /// Through TLS when on: kNotConnected before the handshake has completed or after a close;
  /// kWouldBlock with `sent` saying what was taken.
  Status Send(std::string_view data, size_t& sent) override;
  /// A graceful close of TLS alone; the TCP link stays.
  Status ShutdownSsl();
  /// Whether the peer's close_notify ended the last TLS session. A connection that closed without
  /// it may have lost what came last to whoever cut it (RFC 8446 section 6.1).
  bool close_notify_received() const {
    return internal_engine() ? engine_.close_notify_received() : platform_close_notify_;
  }

  Status SetAcceptData(bool accept) override;
  bool GetAcceptData() const override;
  Status SetEol(std::string_view eol) override;
  std::string_view GetEol() const override;
  Status SetMaxLineLength(size_t length) override;
  size_t GetMaxLineLength() const override;

  /// The comma-separated application protocols to offer; "h2" for HTTP/2.
  void SetAlpnProtocols(std::string_view list) { alpn_protocols_.Assign(list); }
  const ByteString& alpn_protocols() const { return alpn_protocols_; }
  const ByteString& negotiated_alpn() const { return negotiated_alpn_; }
  void ClearReceivedAlpn() { negotiated_alpn_.Clear(); }
  const NegotiatedParameters& negotiated() const { return negotiated_; }
  /// The server certificate last presented.
  const Certificate& server_certificate() const { return server_certificate_; }
  /// Accepted without the check when the presented certificate equals it (PEM or base64).
  void SetAcceptedServerCertificate(std::string_view text) { accepted_server_certificate_ = text; }

  /// The data path of the engine and of the platform provider: split into lines and DataIn.
  Status DeliverDecryptedData(std::string_view data);

  /// The platform provider's state: 12 idle, 13 the TCP connect under way, 1 connected, 4 and 5 a
  /// write waiting for the socket, 10 and 11 the handshake waiting for it.
  int platform_state() const { return platform_state_; }
  /// The server certificate as the platform path last saw it (base64 or PEM).
  const ByteString& platform_server_certificate() const { return platform_server_certificate_; }
  /// Read by the clients built on this one before they connect; nothing here changes it.
  uint8_t tls_connect_mode() const { return tls_connect_mode_; }
  void set_tls_connect_mode(uint8_t mode) { tls_connect_mode_ = mode; }

  // The socket's events.
  Status OnConnected(Status error) override;
  Status OnDisconnected(Status error) override;
  Status OnDataReceived(std::string_view data, bool line_end) override;
  Status OnReadyToSend() override;
  Status ProcessSocketInput(int event) override;
  void CloseSocket() override;

 protected:
  /// With `to_event`, FireError; otherwise the text followed by the code becomes the last error.
  Status ReportFailure(bool to_event, std::string_view text, Status code);
  /// Loads the certificate into the server-certificate field, then FireSSLServerAuthentication.
  void ReportServerCertificate(std::string_view encoded, std::string_view subject,
                               std::string_view issuer, std::string_view status, bool& accept);
  void ReportConnectionStatus(std::string_view description, Status code);
  void ReportConnected(Status code);
  void ReportDisconnected(Status code);

  // Events, empty here.
  virtual void FireError(Status /*code*/, std::string_view /*text*/) {}
  virtual void FireConnected(Status /*code*/, std::string_view /*text*/) {}
  virtual void FireDisconnected(Status /*code*/, std::string_view /*text*/) {}
  virtual void FireConnectionStatus(std::string_view /*description*/, Status /*code*/,
                                    std::string_view /*text*/) {}
  virtual Status FireDataIn(std::string_view /*data*/, bool /*line_end*/) { return Status::Ok(); }
  virtual void FireReadyToSend() {}
  virtual void FireSSLStatus(std::string_view /*text*/) {}
  virtual void FireSSLServerAuthentication(std::string_view /*encoded*/,
                                           std::string_view /*subject*/,
                                           std::string_view /*issuer*/, std::string_view /*status*/,
                                           bool& /*accept*/) {}

  // The engine's owner callbacks.
  Status OnTlsError(Status code, std::string_view text) override;
  Status OnTlsStatus(std::string_view text) override;
  Status OnTlsServerCertificate(const ByteString& encoded, const Certificate& certificate,
                                int status, std::string_view status_text, bool& accept) override;
  Status SendForEngine(std::string_view data, size_t& written) override;
  Status OnTlsFailure(Status code, std::string_view text) override;
  Status OnTlsHandshakeDone() override;
  Status OnTlsData(std::string_view data) override;
  void SetNegotiatedVersion(std::string_view text) override { negotiated_.version = text; }
  void SetNegotiatedCipher(std::string_view text) override { negotiated_.cipher = text; }
  void SetNegotiatedCipherSuite(std::string_view text) override { negotiated_.cipher_suite = text; }
  void SetNegotiatedKeyExchange(std::string_view text) override { negotiated_.key_exchange = text; }
  void SetNegotiatedKeySizes(int key_bits, int key_exchange_bits) override {
    negotiated_.key_bits = key_bits;
    negotiated_.key_exchange_bits = key_exchange_bits;
  }

 private:
  /// The settings load: the engine reads the connection's TLS settings in place.
  Status StartEngine();
  /// Ready to send once the protected bytes that wait in the engine have left; while they cannot,
  /// the socket's next readiness tries again.
  Status FlushThenReadyToSend();
  Status CheckSslProtocols();
  Status CheckCipherSuites(ByteString& error_text) const;

  // The platform provider.
  Status CreatePlatformContext();
  Status ConfigurePlatformContext();
  Status RunPlatformHandshake();
  /// 1 lets the handshake go on, 0 ends it.
  bool CheckPlatformServerCertificate();
  Status PlatformReceive();
  Status PlatformSend(std::string_view data, size_t& sent);
  Status ClosePlatform();
  Status AbortPlatform(bool quiet);
  void ResetPlatform();
  bool HasNoPlatformContext() const;
  Status SetConnectedPlatform(bool connect, Status error);

  TlsEngine engine_;
  bool use_ssl_ = false;
  ByteString alpn_protocols_;
  ByteString negotiated_alpn_;
  ReceiveBuffer data_buffer_;
  ByteString overflow_;
  size_t overflow_offset_ = 0;
  bool accept_data_ = true;
  bool delivering_ = false;
  NegotiatedParameters negotiated_;
  Certificate server_certificate_;
  ByteString accepted_server_certificate_;
  size_t sent_count_ = 0;

  std::unique_ptr<PlatformHolder> platform_;
  int platform_state_ = 12;
  bool platform_handshake_pending_ = true;
  /// Set while the platform path closes the socket, so that the events of that close are ignored.
  bool closing_ = false;
  bool platform_close_notify_ = false;
  ByteString platform_server_certificate_;
  ByteString certificate_status_;
  uint8_t tls_connect_mode_ = 3;
};

}  // namespace vellumark
