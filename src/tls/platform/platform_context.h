#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/string_list.h"
#include "tls/tls_engine.h"

namespace vellumark {

/// The statuses of the platform's secure-transport interface that the provider relies on.
namespace platform_status {
inline constexpr int kSuccess = 0;
inline constexpr int kParam = -50;
inline constexpr int kIoError = -36;
inline constexpr int kNegotiation = -9801;
inline constexpr int kFatalAlert = -9802;
inline constexpr int kWouldBlock = -9803;
inline constexpr int kClosedGraceful = -9805;
inline constexpr int kClosedAbort = -9806;
/// The peer closed the connection without close_notify.
inline constexpr int kClosedNoNotify = -9816;
inline constexpr int kXCertChainInvalid = -9807;
inline constexpr int kInternal = -9810;
inline constexpr int kUnknownRootCert = -9812;
inline constexpr int kServerAuthCompleted = -9841;
inline constexpr int kHostNameMismatch = -9843;
}  // namespace platform_status

/// The socket of a platform context: asked for `length` bytes, each reports in `length` how many
/// it moved, and answers a platform status.
using PlatformReadFunc = int (*)(void* connection, char* data, size_t& length);
using PlatformWriteFunc = int (*)(void* connection, const char* data, size_t& length);

/// The platform's client-side stream context, as this system provides it: the library's own
/// TlsEngine in the client role behind the calls and statuses of the platform's interface. The
/// handshake, reads and writes are non-blocking: kWouldBlock asks the caller to wait for the
/// socket and call again.
class PlatformContext final : private TlsEngineOwner {
 public:
  PlatformContext();
  PlatformContext(const PlatformContext&) = delete;
  PlatformContext& operator=(const PlatformContext&) = delete;
  ~PlatformContext();

  int SetIoFuncs(PlatformReadFunc read, PlatformWriteFunc write);
  int SetConnection(void* connection);
  /// The handshake then stops once with kServerAuthCompleted, for the caller's own check of the
  /// server certificate, and goes on at the next call.
  void SetBreakOnServerAuth(bool on) { break_on_server_auth_ = on; }
  void SetBreakOnCertRequested(bool on) { break_on_cert_requested_ = on; }
  int SetPeerDomainName(std::string_view name);
  /// The client certificate with its key.
  int SetCertificate(const Certificate& identity);
  /// Suite ids in the order of preference; ids the engine does not know are dropped.
  int SetEnabledCiphers(std::span<const uint16_t> ids);
  /// Where the trust evaluation finds its roots.
  void SetCaBundlePaths(std::string_view paths) { ca_bundle_paths_ = paths; }

  int Handshake();
  int Read(char* data, size_t size, size_t& processed);
  int Write(const char* data, size_t size, size_t& processed);
  int Close();

  /// SSLProtocol values: 4 TLS 1.0, 7 TLS 1.1, 8 TLS 1.2, 10 TLS 1.3; 0 before the handshake.
  int NegotiatedProtocolVersion() const;
  int NegotiatedCipher() const;
  /// The server's certificates as DER, leaf first.
  const StringList& peer_certificates() const { return peer_certificates_; }

 private:
  /// Reads what the socket has and gives it to the engine; kWouldBlock when it has nothing.
  int Pump();

  Status OnTlsError(Status code, std::string_view text) override;
  Status OnTlsStatus(std::string_view) override { return Status::Ok(); }
  Status OnTlsServerCertificate(const ByteString& encoded, const Certificate& certificate,
                                int status, std::string_view status_text, bool& accept) override;
  Status SendForEngine(std::string_view data, size_t& written) override;
  Status OnTlsFailure(Status code, std::string_view) override { return code; }
  Status OnTlsHandshakeDone() override { return Status::Ok(); }
  Status OnTlsData(std::string_view data) override;
  void SetNegotiatedVersion(std::string_view text) override { version_text_ = text; }
  void SetNegotiatedCipher(std::string_view) override {}
  void SetNegotiatedCipherSuite(std::string_view text) override { suite_text_ = text; }
  void SetNegotiatedKeyExchange(std::string_view) override {}

  TlsEngine engine_;
  PlatformReadFunc read_ = nullptr;
  PlatformWriteFunc write_ = nullptr;
  void* connection_ = nullptr;
  bool break_on_server_auth_ = false;
  bool break_on_cert_requested_ = false;
  bool started_ = false;
  bool auth_break_due_ = false;
  bool closed_ = false;
  /// What a read answers once the session is closed.
  int closed_status_ = platform_status::kClosedGraceful;
  int failure_ = platform_status::kSuccess;
  ByteString peer_name_;
  ByteString ca_bundle_paths_;
  ByteString cipher_list_;
  Certificate identity_;
  StringList peer_certificates_;
  ByteString version_text_;
  ByteString suite_text_;
  ByteString plaintext_;
  size_t plaintext_offset_ = 0;
};

/// One platform connection, the context's connection reference.
struct PlatformHolder {
  std::unique_ptr<PlatformContext> context;
  int socket = 0;
  /// 1 when the last would-block came from reading, 2 from writing.
  int wait_direction = 1;
  /// A write the platform has taken but not yet sent.
  size_t pending_write = 0;
};

}  // namespace vellumark
