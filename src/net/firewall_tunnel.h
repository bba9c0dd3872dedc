#pragma once

#include <cstdint>
#include <string_view>

#include "core/inline_string.h"
#include "net/tunnel_authenticator.h"

namespace vellumark {

/// The kinds of proxy tunnel. The numbers are those of the C interface.
enum class FirewallType : int {
  kNone = 0,
  kTunnel = 1,
  kSocks4 = 2,
  kSocks5 = 3,
  kTunnelNtlm = 4,
  kTunnelNegotiate = 5,
  kTunnelDigest = 6,
  kSocks4a = 10,
};

/// The proxy through which a connection is made, and the exchange that opens the tunnel: an HTTP
/// CONNECT request (RFC 9110 section 9.3.6) with Basic, Digest, NTLM or Negotiate proxy
/// authentication, SOCKS 4 or 4A, or SOCKS 5 (RFC 1928) with user and password (RFC 1929). The
/// socket sends what Begin and Consume give and feeds back every byte the proxy answers until the
/// exchange is done.
class FirewallTunnel {
 public:
  static constexpr size_t kMaxTextLength = 255;

  /// Also sets the default port when none is set: 80 for the HTTP kinds, 1080 for SOCKS.
  void SetType(FirewallType type);
  FirewallType type() const { return type_; }
  bool active() const { return type_ != FirewallType::kNone && !host_.empty(); }
  void SetHost(std::string_view host) { host_.Assign(host.substr(0, kMaxTextLength)); }
  const ByteString& host() const { return host_; }
  void SetPort(int port) { port_ = port; }
  int port() const { return port_; }
  void SetUser(std::string_view user) { user_.Assign(user.substr(0, kMaxTextLength)); }
  const ByteString& user() const { return user_; }
  void SetPassword(std::string_view password) {
    password_.Assign(password.substr(0, kMaxTextLength));
  }
  const ByteString& password() const { return password_; }
  void SetDigestUri(std::string_view uri) { digest_uri_.Assign(uri.substr(0, kMaxTextLength)); }
  void SetUserAgent(std::string_view agent) { user_agent_.Assign(agent); }
  /// Answers the Digest, NTLM and Negotiate challenges; without one those kinds are refused.
  void set_authenticator(TunnelAuthenticator* authenticator) { authenticator_ = authenticator; }

  /// Hosts that are reached without the proxy, separated by ";" or ",": a name or address, "*." and
  /// a domain for all names under it, either with ":" and a port, or "<local>" for names without a
  /// dot. Letter case does not count.
  void SetExceptions(std::string_view list) { exceptions_.Assign(list); }
  /// Whether the exceptions list excludes the target from the proxy.
  bool ProxyBypass(std::string_view host, int port, std::string_view scheme) const {
    return ProxyBypass(exceptions_, host, port, scheme);
  }
  /// The same for a list kept elsewhere, in the form of SetExceptions.
  static bool ProxyBypass(std::string_view exceptions, std::string_view host, int port,
                          std::string_view scheme);

  /// A request to the proxy, or its answer, as a log shows it: the Proxy-Authorization value (as
  /// MaskAuthorization hides it) and the password of a SOCKS 5 login (RFC 1929) are masked, and
  /// bytes below 0x20 other than CR and LF, and bytes from 0x80, are written as "0x" and two
  /// lower-case hexadecimal digits.
  ByteString LogText(std::string_view data) const;
  /// The same bytes with the credentials masked and nothing else changed, for a dump.
  ByteString Masked(std::string_view data) const;

  bool negotiating() const { return stage_ != Stage::kIdle && stage_ != Stage::kDone; }
  bool done() const { return stage_ == Stage::kDone; }
  void Cancel() { stage_ = Stage::kIdle; }

  /// The first request to the proxy, for the target host and port. On failure `error_text` says
  /// why.
  Status Begin(std::string_view host, int port, ByteString& request, ByteString& error_text);
  /// Takes the proxy's answer, appending to `request` what must be sent next. Bytes the proxy sent
  /// beyond its answer are the target's and end up in `rest`. On failure `error_text` says why.
  Status Consume(std::string_view input, ByteString& request, ByteString& rest,
                 ByteString& error_text);

 private:
  enum class Stage {
    kIdle,
    kHttpReply,
    kSocks4Reply,
    kSocks5Method,
    kSocks5Auth,
    kSocks5Reply,
    kDone
  };

  /// A CONNECT request; for the authenticated kinds with the answer to `challenge`.
  Status AppendConnect(std::string_view challenge, ByteString& request, ByteString& error_text);
  Status ConsumeHttp(ByteString& request, ByteString& rest, ByteString& error_text);
  /// After a 407: the next CONNECT on the same connection, once the answer's body has come.
  Status AnswerChallenge(std::string_view head, size_t head_size, ByteString& request,
                         ByteString& rest, ByteString& error_text);
  Status ConsumeSocks4(ByteString& rest, ByteString& error_text);
  Status ConsumeSocks5(ByteString& request, ByteString& rest, ByteString& error_text);
  void AppendSocks5Connect(ByteString& request) const;

  FirewallType type_ = FirewallType::kNone;
  ByteString host_;
  int port_ = 0;
  ByteString user_;
  ByteString password_;
  ByteString digest_uri_;
  ByteString user_agent_;
  ByteString exceptions_;
  /// The Proxy-Authorization value of the last CONNECT, which the log and dump texts hide.
  ByteString authorization_;
  TunnelAuthenticator* authenticator_ = nullptr;

  Stage stage_ = Stage::kIdle;
  ByteString target_host_;
  int target_port_ = 0;
  /// What the proxy has answered of the current step so far.
  ByteString answer_;
  /// The challenges answered in this exchange.
  int challenges_ = 0;
};

}  // namespace vellumark
