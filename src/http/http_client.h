#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "auth/auth_token_generator.h"
#include "auth/digest_authenticator.h"
#include "auth/kerberos/kerberos_client.h"
#include "core/configurable_object.h"
#include "core/file_handle.h"
#include "http/header_list.h"
#include "http/http2/http2_connection.h"
#include "http/http_connection.h"
#include "http/kerberos_log_client.h"
#include "http/platform/platform_http.h"
#include "http/response_reader.h"
#include "http/url.h"
#include "net/socket_base.h"

namespace vellumark {

/// How the server or a proxy is answered. The numbers are those of the settings.
enum class HttpAuthScheme : int {
  kBasic = 0,
  kDigest = 1,
  /// The Authorization value is sent as the caller gave it.
  kProprietary = 2,
  kNone = 3,
  kNtlm = 4,
  kNegotiate = 5,
  kOAuth = 6,
  kAutomatic = 7,
};

/// The state of one authentication exchange, with the server or with the proxy: the Digest
/// challenge and its counter, the token of the last NTLM or Negotiate challenge, and how many
/// challenges the current request has answered.
struct HttpAuthExchange {
  DigestAuthenticator digest;
  /// Base64, as the challenge gave it.
  ByteString challenge;
  int handshake_state = 0;

  void Reset() {
    digest.Reset();
    challenge.Clear();
    handshake_state = 0;
  }
};

/// What the client sends with each request, beside the URL and the body.
struct HttpRequestSettings {
  ByteString http_version = "1.1";
  ByteString user_agent;
  ByteString accept;
  ByteString accept_encoding = "gzip, deflate";
  bool allow_compression = true;
  ByteString from;
  ByteString if_modified_since;
  ByteString referer;
  ByteString pragma;
  ByteString range;
  /// Extra header lines, sent as they are.
  ByteString other_headers;
  ByteString content_type;
  bool keep_alive = false;
  bool absolute_uri = false;
  bool http_method_override = false;
  ByteString http_method;
  bool use_chunked_encoding = false;
  int chunk_size = 16384;
  /// A ready Cookie value that the next request sends in place of the cookie list, once.
  ByteString http_cookies;
  /// Gzip the body (RFC 1952) and say so with Content-encoding.
  bool compress = false;
  /// Hold the body back while an NTLM or Negotiate handshake has not answered its challenge, or a
  /// Digest one has no challenge yet.
  bool post_data_after_negotiate = true;
  /// A Digest value set before a challenge counts as an answer to one.
  bool reuse_digest = false;
};

/// The switches of the settings table that steer a request beside its headers, and those that
/// are kept and answered only.
struct HttpClientSwitches {
  /// Each request head and body goes to the Transfer event of direction 0 as it is sent.
  bool debug_trace = false;
  /// Keep the last request's body as sent.
  bool capture_request = false;
  /// Transfer events of direction 0 also for a request that sends no body.
  bool always_fire_start_transfer = false;
  bool interrupt_immediately = true;
  /// Action 4 keeps the scheme, host and port.
  bool preserve_connection = false;
  /// A caller's upload or response stream is closed once its transfer ends.
  bool close_stream_after_transfer = false;
  bool use_platform_client = false;
  bool use_idns = false;
  // Kept and answered only.
  int create_local_file_attributes = 0;
  bool use_win_inet = false;
  bool use_win_inet_cookies = true;
  bool read_content_length = false;
  bool fall_back_to_http_proxy = true;
  bool use_proxy_auto_config_url = true;
};

/// An HTTP/1.0 and HTTP/1.1 client (RFC 9110, RFC 9112). One request runs at a time, on the
/// caller's thread, and follows redirects and answers challenges as its settings say.
///
/// A negative Timeout is the asynchronous mode: SetAction only begins the connection and returns.
/// Once the connection is up, in DoEvents or in the host's run loop, the request goes and its
/// response is read with a time-out of ten seconds; its events arrive there, a failure as the
/// Error event, and the connection is closed after the response.
class HttpClient : public ConfigurableObject,
                   private HttpResponseListener,
                   private HttpConnectionEvents {
 public:
  /// The connection is owned; the listener borrowed.
  explicit HttpClient(std::unique_ptr<HttpConnection> connection,
                      HttpEventListener* listener = nullptr);
  ~HttpClient() override;

  /// The defaults of every setting, the embedded Kerberos client's included; the URL,
  /// credentials, headers, body and cookies stay.
  void Reset();

  Status Get(std::string_view url);
  Status Post(std::string_view url);
  /// 0 interrupts, 1 GET, 2 POST, 3 HEAD, 4 forgets the request data, 5 PUT, 6 DELETE, 7 PATCH.
  Status SetAction(int action);
  /// Stops the request under way; it ends with kInterrupted. A request whose connection is still
  /// being made in the asynchronous mode ends with no event.
  Status Interrupt() override;
  /// Handles what the connection has ready, without waiting. In the asynchronous mode a caller
  /// whose sockets do not wait in a host's run loop calls it until the request has ended.
  Status DoEvents() override;
  /// The settings table by name; a name it does not know goes to the connection, then the root.
  Status Config(const ConfigRequest& request) override;
  /// The level of the client's log lines; 2 and above also log the Kerberos packets.
  void SetLogLevel(int level) override;
  /// Stores the version and then checks it: kInvalidParameter for one other than "1.0", "1.1" or
  /// "2.0", which stays stored, and which the next request refuses again.
  Status SetHttpVersion(std::string_view version);
  HttpClientSwitches& switches() { return switches_; }
  /// Borrowed; while one is set the connection and the Kerberos client wait in the host's loop.
  void UseSocketHost(SocketHost* host);

  /// A caller's URL, or a redirect's Location read against the current target.
  Status SetUrl(std::string_view url, bool is_redirect);
  const ByteString& url() const { return url_; }
  const HttpTarget& target() const { return target_; }

  HttpRequestSettings& request() { return request_; }
  void SetUser(std::string_view user);
  void SetPassword(std::string_view password);
  void SetAuthScheme(HttpAuthScheme scheme);
  void SetAuthorization(std::string_view value);
  const ByteString& authorization() const { return authorization_; }
  void SetProxy(std::string_view server, int port);
  void SetProxyUser(std::string_view user);
  void SetProxyPassword(std::string_view password);
  void SetProxyAuthScheme(HttpAuthScheme scheme);
  const ByteString& proxy_authorization() const { return proxy_authorization_; }
  /// How connections are made: the settings that the client and its connection share, the
  /// connection's own until `UseConnectionSettings` lends others, borrowed until replaced (null
  /// returns to the own ones). Reset leaves borrowed settings alone.
  void UseConnectionSettings(ConnectionSettings* settings) {
    connection_->UseConnectionSettings(settings);
  }
  ConnectionSettings& connection_settings() { return connection_->connection_settings(); }
  const ConnectionSettings& connection_settings() const {
    return connection_->connection_settings();
  }
  /// The service principal for Negotiate; empty means "HTTP/" and the server's host.
  void set_kerberos_spn(std::string_view spn) { connection_settings().kerberos_spn.Assign(spn); }
  /// Negotiate tokens come from the embedded Kerberos client rather than the NTLM generator.
  void set_use_internal_kerberos(bool on) { use_internal_kerberos_ = on; }
  /// The KDC of the embedded Kerberos client; empty means the server's host.
  void set_kerberos_kdc(std::string_view host) { kerberos_kdc_.Assign(host); }
  KerberosClient& kerberos() { return kerberos_; }
  /// Whether the last Negotiate token built for the server carries the Kerberos 5 mechanism.
  bool negotiate_is_kerberos() const { return negotiate_is_kerberos_; }
  /// Whether the decoded token holds the DER of the Kerberos 5 mechanism OID 1.2.840.113554.1.2.2
  /// (RFC 1964) after its first byte.
  static bool IsKerberosToken(std::string_view base64_token);
  /// 0 by scheme, 1 TLS on, 2 TLS off, 3 TLS through a tunnel of the proxy.
  void set_ssl_mode(int mode) { connection_settings().proxy.ssl = mode; }
  void set_firewall(const FirewallSettings& firewall) { connection_settings().firewall = firewall; }
  void set_timeout_ms(int milliseconds) { connection_settings().timeout_ms = milliseconds; }
  /// The moment by which each request from now on ends, with its redirects, authentication rounds
  /// and connections, with kTimedOut and "Timeout." once it has passed; the default time point
  /// for none. With AbsoluteTimeout each request also ends within Timeout of its start.
  void set_final_deadline(std::chrono::steady_clock::time_point deadline) {
    final_deadline_ = deadline;
  }
  void set_client_certificate(const Certificate* certificate) { client_certificate_ = certificate; }

  /// 0 never, 1 always, 2 only to the same scheme, else as the Redirect event decides.
  void set_follow_redirects(int policy) { follow_redirects_ = policy; }
  void set_max_redirect_attempts(int count) { max_redirects_ = redirects_left_ = count; }
  void set_get_on_302(bool on) { get_on_302_ = on; }
  void set_allow_identical_redirect(bool on) { allow_identical_redirect_ = on; }
  void set_dont_clear_cookies(bool on) { dont_clear_cookies_ = on; }
  void set_max_transferred_data(int64_t limit) { max_transferred_data_ = limit; }
  /// The body of an answer outside 2xx is read and dropped as a followed redirect's, up to 65,536
  /// bytes, for a caller that never looks at it.
  void set_drop_error_bodies(bool on) { drop_error_bodies_ = on; }
  /// With HTTPVersion "2.0", whether a server without h2 is asked over HTTP/1.1 instead.
  void set_allow_http_fallback(bool on) { allow_http_fallback_ = on; }
  /// The version that the last request went out with.
  const ByteString& negotiated_version() const { return negotiated_version_; }
  void set_encoding(UrlEncoding caller, bool redirect) {
    encode_url_ = caller;
    encode_redirect_ = redirect;
  }

  /// The body of the next POST, PUT or PATCH.
  void SetPostData(std::string_view data) { post_data_.Assign(data); }
  /// A file whose contents follow the post data in that body, read as it is sent.
  void SetAttachedFile(std::string_view name) { attached_file_ = name; }
  /// A stream that follows the post data in place of the attached file; borrowed, null for none.
  /// Its size is announced when it can tell it; otherwise it goes in chunks when chunked coding is
  /// on, or is read whole first.
  void set_upload_stream(DataStream* stream) { upload_stream_ = stream; }
  /// A 2xx body goes to this stream in place of memory; borrowed, null for none.
  void set_response_stream(DataStream* stream) { response_stream_ = stream; }
  /// A 2xx body goes to this file in place of memory and of the stream, which a name clears. The
  /// file is created, or emptied, when the body's first bytes arrive.
  void SetLocalFile(std::string_view name);
  const ByteString& local_file() const { return local_file_; }
  /// Adds each body to the end of the local file.
  void set_append(bool on) { append_ = on; }

  HttpCookieList& cookies() { return cookies_; }
  const HeaderList& response_headers() const { return reader_.headers(); }
  const ByteString& transferred_headers() const { return reader_.raw_headers(); }
  ByteString& transferred_data() { return reader_.data(); }
  int status_code() const { return reader_.status_code(); }
  const ByteString& status_line() const { return reader_.status_line(); }
  const ByteString& sent_headers() const { return sent_headers_; }
  /// The body of the last request as sent, while capturing is on.
  const ByteString& transferred_request() const { return transferred_request_; }

  /// The request line and header block for the current target (RFC 9112 3).
  ByteString BuildRequestHead(std::string_view verb, bool has_body) const;
  /// The caller's OtherHeaders as they go to the current target: without the Authorization,
  /// Proxy-Authorization, Cookie and Host lines once a redirect has left the caller's origin.
  ByteString OtherHeaders() const;

 private:
  /// An action from its start to its end, with the interrupt's and the time-out's state.
  Status Run(int action);
  Status RunAction(int action);
  /// The asynchronous mode, which a negative Timeout selects.
  bool asynchronous() const { return connection_settings().timeout_ms < 0; }
  /// The deadline of a request that starts now: the caller's, or Timeout from now with
  /// AbsoluteTimeout when that is sooner.
  std::chrono::steady_clock::time_point RequestDeadline() const;
  /// Get and Post: the URL, then the action, within one deadline.
  Status SetUrlAndRun(std::string_view url, int action);
  /// Holds the connection and the embedded Kerberos client's to `deadline`.
  void SetFinalDeadline(std::chrono::steady_clock::time_point deadline);
  /// Action 4: forgets the target (unless PreserveConnection keeps it), the body, the request's
  /// headers and credentials, the cookies and the last response. The settings stay.
  void ResetRequest();
  Status SendRequest(std::string_view verb, bool has_body);
  Status SendRequestOnce(std::string_view verb, bool has_body);
  /// Whether the body of the request can go out again as it went the first time.
  bool BodyCanBeSentAgain() const;
  /// Whether the body goes with this request, or waits for the handshake to answer a challenge.
  /// Over HTTP/2 a Digest value set before a challenge does not count.
  bool BodyIsSent(bool http2) const;
  /// The gzip member (RFC 1952) of the whole body: the post data, then the stream, read to its
  /// end or for its size, or else the opened attached file.
  Status CompressBody(FileHandle& attached, bool until_end, ByteString& out);
  /// What follows the post data in a request body over HTTP/1.1, as the head announced it.
  struct UploadBody {
    /// The attached file, open, when no stream is given.
    FileHandle attached;
    /// A stream that cannot tell its size, read whole because the head announces a length.
    ByteString read_ahead;
    /// A stream of unknown size sent in chunks, read until it ends.
    bool until_end = false;
  };
  /// Over HTTP/1.1: the head, the body with its transfer events, then the response.
  Status SendHttp1(std::string_view verb, bool has_body);
  /// Decides whether the body goes now, and finds the length of what follows the post data.
  Status PrepareUpload(bool has_body, UploadBody& body);
  /// The request line and header block, logged with the credentials hidden.
  Status SendHead(std::string_view verb, bool has_body);
  /// Sends on the connection; its failure becomes the last error.
  Status Send(std::string_view data);
  Status SendBody(UploadBody& body, const std::function<Status(std::string_view)>& send);
  /// The body of a request over HTTP/2: the post data, then the caller's stream or the attached
  /// file, read as the windows take it, with the Transfer events of direction 0.
  class Http2Upload final : public Http2Body {
   public:
    explicit Http2Upload(HttpClient& client);
    /// Opens the attached file and takes the sizes.
    Status Open();
    /// The bytes of the whole body, -1 for a stream that cannot tell, 0 before Open.
    int64_t size() const;
    Status Next(size_t max, ByteString& piece, bool& last, ByteString& error_text) override;
    Status Sent(std::string_view data, ByteString& error_text) override;
    std::string_view label() const override;
    /// EndTransfer, once for a body that has started.
    Status Finish();

   private:
    enum class Source { kNone, kStream, kFile };
    HttpClient& client_;
    Source source_ = Source::kNone;
    FileHandle file_;
    std::string_view post_left_;
    /// What is left of a stream or file of known size.
    int64_t left_ = 0;
    /// A stream of unknown size, read until it delivers nothing.
    bool until_end_ = false;
    bool in_post_data_ = true;
    /// The post data and what follows it went into the client's compressed body, sent alone.
    bool compressed_ = false;
    bool opened_ = false;
    bool started_ = false;
    bool finished_ = false;
    /// The piece handed out last is the end of the body; what of it has not gone yet.
    bool last_ = false;
    size_t piece_left_ = 0;
    int64_t sent_ = 0;
  };
  /// Closes the caller's upload stream when CloseStreamAfterTransfer asks for it.
  void EndUploadStream();
  /// Body bytes at LogLevel 3, category "RequestBody".
  void LogRequestBody(std::string_view data);
  // The groups of the settings table, each of which sets `handled` when it knows the name.
  /// What the last exchange left, and the capture of the request's body.
  Status ConfigLastExchange(const ConfigRequest& request, bool& handled);
  Status ConfigText(const ConfigRequest& request, bool& handled);
  Status ConfigNumber(const ConfigRequest& request, bool& handled);
  /// The switches of the request and of the client.
  Status ConfigSwitch(const ConfigRequest& request, bool& handled);
  /// The embedded Kerberos client's settings.
  Status ConfigKerberos(const ConfigRequest& request, bool& handled);
  /// Settings that the connection shares: the line mode and NTLMv2.
  Status ConfigShared(const ConfigRequest& request, bool& handled);
  /// The embedded Kerberos client's answer to the query `name`.
  Status KerberosAnswer(std::string_view name);
  /// kNoServer or kInvalidScheme for a target that no request can reach.
  Status CheckTarget();
  /// Where the connection for the current target goes: to it, or to the proxy or tunnel.
  HttpEndpoint MakeEndpoint(bool http2) const;
  Status Connect(bool http2);
  /// The request through the platform's HTTP stack, whose response goes to the same reader.
  Status SendPlatformRequest(std::string_view verb, bool has_body);
  Status BuildPlatformMessage(bool has_body, PlatformHttpMessage& message);
  /// The stream's events, for the request whose state `context` holds.
  static void OnPlatformStreamEvent(PlatformHttpStream& stream, int event, void* context);
  HttpResponseOptions ResponseOptions() const;
  Status ReadResponse();
  Status SendHttp2(std::string_view verb, bool has_body);
  /// The request's header fields for HTTP/2: the pseudo-header fields, the request's own and the
  /// caller's lines that HTTP/2 allows, without the body's.
  std::vector<HeaderField> Http2Fields(std::string_view verb);
  /// After the HTTP/2 exchange: how a failure may be retried, the connection kept or closed.
  Status EndHttp2Request(Status status, bool reused, const ByteString& error_text);
  /// Opens the attached file and takes its size, for a request with a body.
  Status OpenAttachedFile(FileHandle& file);
  /// Judges the status: success, a challenge to answer, a redirect to follow, or a failure.
  /// `again` asks for the request to run once more, as `action`.
  Status CompleteResponse(int& action, bool& again);
  Status FollowRedirect(int& action, bool& again);
  /// Builds the Authorization value for the current target (RFC 7617, RFC 2617, RFC 4559);
  /// `log` writes what was chosen.
  Status PrepareAuthorization(bool log);
  Status PrepareProxyAuthorization(bool log);
  /// The next NTLM or Negotiate token for `server`, opening the exchange without a challenge.
  Status NextToken(std::string_view protocol, std::string_view server, std::string_view user,
                   std::string_view password, const ByteString& challenge, bool log,
                   ByteString& token);
  Status KerberosToken(ByteString& token);
  /// Takes the challenge of a WWW-Authenticate or Proxy-Authenticate field.
  Status TakeChallenge(std::string_view value, bool proxy);
  /// With UseIDNs, an internationalised host name in its ASCII form.
  static Status ToAsciiHost(ByteString& host);
  /// Forgets the challenges and the answers counted for them.
  void ResetAuthState();
  /// Whether the request goes by the proxy at all: one is set, not left to be detected, and the
  /// exceptions list does not exclude the target.
  bool ProxyApplies() const;
  bool UsesPlainProxy() const;
  /// The proxy or tunnel that a request goes through, for the log line that announces it.
  void AppendRouteToLog(const HttpEndpoint& endpoint, ByteString& line) const;
  ProxySettings& proxy() { return connection_settings().proxy; }
  const ProxySettings& proxy() const { return connection_settings().proxy; }
  HttpAuthScheme proxy_auth_scheme() const {
    return static_cast<HttpAuthScheme>(connection_settings().proxy.auth_scheme);
  }
  void Log(int level, std::string_view text, std::string_view category = "Info");
  friend class KerberosLogClient;

  // The response reader's events, passed on to the listener.
  Status OnStatus(std::string_view version, int code, std::string_view description) override;
  Status OnHeader(std::string_view name, std::string_view value) override;
  void OnHeaderText(std::string_view text) override;
  void OnBodyText(std::string_view data) override;
  Status OnStartTransfer() override;
  Status OnTransfer(int64_t bytes, int percent, std::string_view data) override;
  Status OnEndTransfer() override;
  Status OnError(Status code, std::string_view text) override;
  // The connection's events, passed on likewise.
  Status OnTlsStatus(std::string_view text) override;
  void OnLog(int level, std::string_view text, std::string_view category) override {
    Log(level, text, category);
  }
  void MaskSecrets(ByteString& data) const override;
  Status OnServerCertificate(std::string_view encoded, std::string_view subject,
                             std::string_view issuer, std::string_view status,
                             bool& accept) override;
  /// The end of a connect that the asynchronous mode began: the request goes now.
  void OnConnected(Status code, std::string_view text) override;

  std::unique_ptr<HttpConnection> connection_;
  HttpEventListener* listener_;
  HttpEndpoint endpoint_;
  HttpResponseReader reader_;
  HttpCookieList cookies_;

  HttpRequestSettings request_;
  ByteString url_;
  HttpTarget target_;
  /// The target of the caller's own URL, which redirects are measured against.
  HttpTarget caller_target_;
  ByteString current_method_;
  int current_action_ = 0;
  /// The action whose connection the asynchronous mode is making; 0 for none.
  int background_action_ = 0;
  /// That connection was up before SetAction returned: the request goes as SetAction ends.
  bool up_at_once_ = false;
  bool interrupted_ = false;
  std::chrono::steady_clock::time_point final_deadline_{};
  /// The deadline of the request that Get or Post began, before its URL was set.
  std::chrono::steady_clock::time_point started_deadline_{};
  /// A connection is being made or a body sent: an interrupt waits for the next wait to end it.
  bool request_in_progress_ = false;

  ByteString user_;
  ByteString password_;
  ByteString authorization_;
  HttpAuthScheme auth_scheme_ = HttpAuthScheme::kBasic;
  ByteString proxy_authorization_;
  HttpAuthExchange server_auth_;
  HttpAuthExchange proxy_auth_;
  bool negotiate_is_kerberos_ = false;
  ByteString kerberos_kdc_;
  bool use_internal_kerberos_ = false;
  KerberosLogClient kerberos_{this};
  /// Owns the token generator, which keeps the credentials of an exchange's first leg for the next.
  SocketBase token_socket_;
  AuthTokenGenerator* token_generator_ = nullptr;
  const Certificate* client_certificate_ = nullptr;

  int follow_redirects_ = 0;
  int max_redirects_ = 20;
  int redirects_left_ = 20;
  bool get_on_302_ = false;
  bool allow_identical_redirect_ = false;
  bool dont_clear_cookies_ = false;
  UrlEncoding encode_url_{.path = false};
  bool encode_redirect_ = false;
  int64_t max_transferred_data_ = 0;
  bool drop_error_bodies_ = false;
  bool allow_http_fallback_ = true;
  ByteString negotiated_version_;
  Http2Connection http2_;
  /// Whether the last HTTP/2 request failed on a kept connection in a way that leaves it untaken.
  enum class Http2Retry { kNone, kIfIdempotent, kAlways } http2_retry_ = Http2Retry::kNone;
  /// Bytes of the caller's upload stream went into the request under way.
  bool upload_stream_read_ = false;

  ByteString post_data_;
  ByteString attached_file_;
  DataStream* upload_stream_ = nullptr;
  /// What follows the post data in the body being sent.
  int64_t upload_size_ = 0;
  DataStream* response_stream_ = nullptr;
  ByteString local_file_;
  bool append_ = false;
  ByteString sent_headers_;
  ByteString transferred_request_;
  /// The body of the request being sent, when it is compressed.
  ByteString compressed_body_;
  /// Whether that request sends its body, or holds it back for the handshake.
  bool body_sent_ = true;
  HttpClientSwitches switches_;
};

}  // namespace vellumark
