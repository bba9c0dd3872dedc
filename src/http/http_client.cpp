#include "http/http_client.h"

#include <algorithm>
#include <utility>

#include "core/punycode.h"
#include "core/string_util.h"
#include "http/errors.h"
#include "net/authorization_mask.h"
#include "net/firewall_tunnel.h"

namespace vellumark {
namespace {

constexpr std::string_view kDefaultUserAgent =
    "Halvorn HTTP Component - https://vellumark.example/";

bool ValidHttpVersion(std::string_view version) {
  return EqualsNoCase(version, "1.0") || EqualsNoCase(version, "1.1") ||
         EqualsNoCase(version, "2.0");
}

std::string_view VerbOf(int action) {
  switch (action) {
    case 1:
      return "GET";
    case 2:
      return "POST";
    case 3:
      return "HEAD";
    case 5:
      return "PUT";
    case 6:
      return "DELETE";
    case 7:
      return "PATCH";
    default:
      return {};
  }
}

bool HasBody(int action) { return action == 2 || action == 5 || action == 7; }

// What a request of the asynchronous mode has, from its send to its response's end.
constexpr int kAsynchronousRequestTimeoutMs = 10000;

ByteString BasicValue(std::string_view user, std::string_view password) {
  ByteString value("Basic ");
  value.AppendBase64(Concat(user, ":", password));
  return value;
}

}  // namespace

HttpClient::HttpClient(std::unique_ptr<HttpConnection> connection, HttpEventListener* listener)
    : connection_(std::move(connection)), listener_(listener) {
  connection_->set_events(this);
  http2_.set_log([this](int level, std::string_view text, std::string_view category) {
    Log(level, text, category);
  });
  // The client's own LogDebugFile, until the settings of another owner are lent.
  connection_->connection_settings().debug_log = &debug_log();
  auto generator = std::make_unique<AuthTokenGenerator>();
  token_generator_ = generator.get();
  token_socket_.set_auth_token_generator(std::move(generator));
  Reset();
}

HttpClient::~HttpClient() {
  if (connection_) connection_->Close();
}

void HttpClient::Reset() {
  const HttpRequestSettings kept = request_;
  request_ = {};
  // What a request carries stays; only the settings return to their defaults.
  request_.accept = kept.accept;
  request_.from = kept.from;
  request_.if_modified_since = kept.if_modified_since;
  request_.referer = kept.referer;
  request_.pragma = kept.pragma;
  request_.range = kept.range;
  request_.other_headers = kept.other_headers;
  request_.content_type = kept.content_type;
  request_.http_cookies = kept.http_cookies;
  request_.user_agent.Assign(kDefaultUserAgent);
  switches_ = {};
  ConfigurableObject::SetLogLevel(1);
  http2_.set_keepalive_interval(0);
  auth_scheme_ = HttpAuthScheme::kBasic;
  allow_http_fallback_ = true;
  if (connection_->owns_settings()) {
    // Borrowed settings are their owner's to reset.
    ConnectionSettings& settings = connection_settings();
    settings.proxy.auth_scheme = static_cast<int>(HttpAuthScheme::kBasic);
    settings.proxy.port = 80;
    settings.proxy.ssl = 0;
    settings.firewall = {};
    settings.timeout_ms = 60000;
    settings.absolute_timeout = false;
  }
  final_deadline_ = {};
  follow_redirects_ = 0;
  max_redirects_ = redirects_left_ = 20;
  get_on_302_ = false;
  allow_identical_redirect_ = false;
  dont_clear_cookies_ = false;
  encode_url_ = {.path = false};
  encode_redirect_ = false;
  max_transferred_data_ = 0;
  // The caller's streams are let go; the files named for the request stay, as its headers do.
  response_stream_ = nullptr;
  append_ = false;
  upload_stream_ = nullptr;
  current_action_ = 0;
  // A connection that the asynchronous mode is making is no longer wanted.
  if (std::exchange(background_action_, 0) != 0) connection_->Close();
  up_at_once_ = false;
  server_auth_.digest.Reset();
  proxy_auth_.digest.Reset();
  server_auth_.handshake_state = proxy_auth_.handshake_state = 0;
  request_in_progress_ = false;
  use_internal_kerberos_ = false;
  // The Kerberos client returns to its defaults too; it keeps its keytab.
  kerberos_.Reset();
}

void HttpClient::SetLogLevel(int level) {
  ConfigurableObject::SetLogLevel(level);
  kerberos_.DoConfig(level >= 2 ? "LogKerberosPackets=1" : "LogKerberosPackets=0").Ignore();
}

Status HttpClient::SetHttpVersion(std::string_view version) {
  request_.http_version.Assign(version);
  if (!ValidHttpVersion(version)) {
    return SetError(error::kInvalidParameter,
                    "Invalid HTTP version. Please use a supported HTTP version (1.0, 1.1, 2.0).");
  }
  return Status::Ok();
}

void HttpClient::SetLocalFile(std::string_view name) {
  local_file_ = name;
  if (!local_file_.empty()) response_stream_ = nullptr;
}

void HttpClient::Log(int level, std::string_view text, std::string_view category) {
  if (level > log_level()) return;
  const DebugLog* borrowed = connection_settings().debug_log;
  const DebugLog& debug = borrowed ? *borrowed : debug_log();
  if (debug.active()) debug.Line(Concat('[', category, "] ", text));
  if (listener_) listener_->FireLog(level, text, category).Ignore();
}

Status HttpClient::Get(std::string_view url) { return SetUrlAndRun(url, 1); }

Status HttpClient::Post(std::string_view url) { return SetUrlAndRun(url, 2); }

Status HttpClient::SetUrlAndRun(std::string_view url, int action) {
  // The opening NTLM or Negotiate token is made as the URL is set, its tickets from a KDC that is
  // by default the server's own host: the request's deadline starts before it.
  started_deadline_ = RequestDeadline();
  SetFinalDeadline(started_deadline_);
  Status status = SetUrl(url, false);
  if (status.ok()) status = SetAction(action);
  started_deadline_ = {};
  if (current_action_ == 0 && background_action_ == 0) SetFinalDeadline({});
  return status;
}

Status HttpClient::Interrupt() { return SetAction(0); }

void HttpClient::UseSocketHost(SocketHost* host) {
  connection_->UseSocketHost(host);
  kerberos_.UseSocketHost(host);
}

Status HttpClient::SetAction(int action) {
  Log(2, Concat("URL: ", url_));
  if (action != 0 && (current_action_ != 0 || background_action_ != 0)) {
    return SetError(error::kHttpBusy, "Busy performing current action.");
  }
  ClearError();
  if (action == 0) {
    if (current_action_ != 0) {
      interrupted_ = true;
      connection_->Interrupt();
      // A connect or an upload under way ends at its next wait, leaving the connection in a state
      // that can be closed; otherwise the peer learns of it now.
      if (switches_.interrupt_immediately && !request_in_progress_) connection_->Close();
    } else if (background_action_ != 0) {
      // Nothing of the request has gone yet.
      background_action_ = 0;
      connection_->Close();
    }
    return Status::Ok();
  }
  // Each request of the asynchronous mode has a connection of its own.
  if (asynchronous()) connection_->Close();
  const Status status = Run(action);
  if (std::exchange(up_at_once_, false)) OnConnected(Status::Ok(), "OK");
  return status;
}

Status HttpClient::Run(int action) {
  current_action_ = action;
  interrupted_ = false;
  // Each request has the whole time-out, also on a connection kept from an earlier one, which
  // the server may have closed meanwhile.
  connection_->RestartTimeouts();
  // Redirects and authentication rounds run inside this call, on connections it may make anew:
  // the deadline holds them all.
  SetFinalDeadline(started_deadline_ != std::chrono::steady_clock::time_point{}
                       ? started_deadline_
                       : RequestDeadline());
  if (request_.keep_alive && connection_->IsOpen()) connection_->Poll();
  // NTLM authenticates the connection: its second leg must go on the first one's. The proxy's
  // scheme may have been set in shared settings, past SetProxyAuthScheme.
  if (proxy_auth_scheme() == HttpAuthScheme::kNtlm) request_.keep_alive = true;
  const Status status = RunAction(action);
  // A kept connection outlives the request, and its deadline with it.
  if (background_action_ == 0) SetFinalDeadline({});
  current_action_ = 0;
  if (interrupted_) {
    interrupted_ = false;
    if (connection_) connection_->Close();
    if (status.ok()) return SetError(error::kInterrupted, "Interrupted.");
  }
  return status;
}

void HttpClient::SetFinalDeadline(std::chrono::steady_clock::time_point deadline) {
  connection_->SetFinalDeadline(deadline);
  // The tickets of a Negotiate round come from a KDC, by default the server's own host.
  kerberos_.set_final_deadline(deadline);
  kerberos_.kdc_tcp().socket().set_final_deadline(deadline);
}

std::chrono::steady_clock::time_point HttpClient::RequestDeadline() const {
  const ConnectionSettings& settings = connection_settings();
  if (!settings.absolute_timeout || settings.timeout_ms <= 0) return final_deadline_;
  const auto own =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.timeout_ms);
  if (final_deadline_ == std::chrono::steady_clock::time_point{}) return own;
  return std::min(own, final_deadline_);
}

Status HttpClient::RunAction(int action) {
  for (;;) {
    if (action == 4) {
      ResetRequest();
      return Status::Ok();
    }
    const std::string_view verb = VerbOf(action);
    if (verb.empty()) return Status::Ok();
    current_method_.Assign(request_.http_method.empty() ? verb : request_.http_method.view());
    VM_TRY(SendRequest(current_method_, HasBody(action)));
    // Begun in the background: the rest follows the connection's event.
    if (background_action_ != 0) return Status::Ok();
    bool again = false;
    VM_TRY(CompleteResponse(action, again));
    if (!again) return Status::Ok();
    current_action_ = action;
  }
}

void HttpClient::ResetRequest() {
  // The last response goes: its body, header block, status line and header list.
  reader_.Start({}, nullptr);
  get_on_302_ = false;
  url_.Clear();
  if (switches_.preserve_connection) {
    target_.path = "/";
    target_.user.Clear();
    target_.password.Clear();
  } else {
    target_ = {};
  }
  post_data_.Clear();
  compressed_body_.Clear();
  attached_file_.Clear();
  local_file_.Clear();
  for (ByteString* value :
       {&request_.content_type, &request_.other_headers, &request_.accept, &request_.from,
        &request_.if_modified_since, &request_.referer, &request_.pragma}) {
    value->Clear();
  }
  user_.Clear();
  password_.Clear();
  authorization_.Clear();
  proxy().user.Clear();
  proxy().password.Clear();
  proxy_authorization_.Clear();
  ResetAuthState();
  cookies_.Clear();
}

bool HttpClient::ProxyApplies() const {
  const ProxySettings& settings = proxy();
  // A proxy to be found automatically is not looked up: the request goes direct.
  if (settings.server.empty() || settings.auto_detect) return false;
  return !FirewallTunnel::ProxyBypass(settings.exceptions, target_.host, target_.port,
                                      target_.scheme);
}

bool HttpClient::UsesPlainProxy() const {
  return ProxyApplies() && proxy().ssl != 3 && !(proxy().ssl == 0 && target_.IsHttps());
}

Status HttpClient::CheckTarget() {
  if (target_.host.empty()) return SetError(error::kNoServer, "No server specified in URL");
  if (!target_.scheme.EqualsNoCase("http") && !target_.scheme.EqualsNoCase("https")) {
    return SetError(error::kInvalidScheme,
                    Concat("Specified URLScheme (", target_.scheme, ") is invalid."));
  }
  return Status::Ok();
}

HttpEndpoint HttpClient::MakeEndpoint(bool http2) const {
  HttpEndpoint endpoint;
  endpoint.tls = proxy().ssl == 1 || (proxy().ssl != 2 && target_.IsHttps());
  endpoint.server_name = target_.host;
  endpoint.client_certificate = client_certificate_;
  // HTTP/1.1 is offered too, so that a server without h2 can say so (RFC 7301 3.2).
  if (http2) endpoint.alpn = "h2,http/1.1";
  endpoint.host = target_.host;
  endpoint.port = target_.port;
  if (UsesPlainProxy()) {
    endpoint.via_proxy = true;
    endpoint.tls = proxy().ssl == 1;
  } else if (ProxyApplies()) {
    endpoint.tunnel_type = 1;
    endpoint.tunnel_through_proxy = true;
  }
  // The addresses of the proxy and the tunnel stay in the settings, where the connection reads
  // them.
  const FirewallSettings& firewall = connection_settings().firewall;
  if (firewall.type != 0 && endpoint.tunnel_type == 0) endpoint.tunnel_type = firewall.type;
  return endpoint;
}

Status HttpClient::Connect(bool http2) {
  VM_TRY(CheckTarget());
  HttpEndpoint endpoint = MakeEndpoint(http2);
  if (endpoint.tunnel_through_proxy) {
    // The proxy's tunnel answers the proxy's scheme; Basic credentials never go to a proxy that
    // was set to another scheme.
    switch (proxy_auth_scheme()) {
      case HttpAuthScheme::kBasic:
      case HttpAuthScheme::kNone:
        break;
      case HttpAuthScheme::kNtlm:
        endpoint.tunnel_type = 4;
        break;
      case HttpAuthScheme::kNegotiate:
        endpoint.tunnel_type = 5;
        break;
      case HttpAuthScheme::kDigest:
        endpoint.tunnel_type = 6;
        break;
      default:
        return SetError(error::kInvalidScheme, "Unknown proxy authentication scheme.");
    }
  }
  Log(2, Concat("HTTP Method: ", current_method_));
  Log(2, Concat("HTTP Version: ", request_.http_version));
  ByteString line =
      Concat("Sending Request: ", current_method_, " (HTTP ", request_.http_version, ") to ", url_);
  if (ProxyApplies()) {
    line.Append(Concat(" via proxy server '", proxy().server, ":", proxy().port, "'"));
    if (!proxy().user.empty()) {
      line.Append(Concat(" with credentials '", proxy().user, "\\",
                         proxy().password.empty() ? "" : "******", "'"));
    }
  }
  Log(1, line);
  if (connection_->IsOpen() && endpoint == endpoint_ && connection_->Reaches(endpoint) &&
      !http2_.going_away()) {
    return Status::Ok();
  }
  connection_->Close();
  http2_.Reset();
  endpoint_ = std::move(endpoint);
  ByteString error_text;
  if (asynchronous()) {
    if (const Status status = connection_->Start(endpoint_, error_text); !status.ok()) {
      return SetError(status, error_text);
    }
    background_action_ = current_action_;
    up_at_once_ = connection_->IsOpen();
    return Status::Ok();
  }
  request_in_progress_ = true;
  const Status status = connection_->Open(endpoint_, error_text);
  request_in_progress_ = false;
  if (!status.ok()) return SetError(status, error_text);
  return Status::Ok();
}

ByteString HttpClient::BuildRequestHead(std::string_view verb, bool has_body) const {
  const bool override_method =
      request_.http_method_override && request_.http_version.view() != "2.0";
  ByteString head(override_method ? std::string_view("POST") : verb);
  head.AppendChar(' ');
  if (UsesPlainProxy()) head.Append(target_.Origin());
  head.Append(request_.absolute_uri ? url_.view() : target_.path.view());
  head.Append(" HTTP/");
  head.Append(negotiated_version_.empty() ? request_.http_version : negotiated_version_);
  if (override_method) head.Append(Concat("\r\nX-HTTP-Method-Override: ", verb));
  if (!request_.other_headers.StartsWith("Host:") && !request_.absolute_uri) {
    head.Append(Concat("\r\nHost: ", target_.Authority()));
  }
  const auto line = [&head](std::string_view name, std::string_view value) {
    if (!value.empty()) head.Append(Concat("\r\n", name, ": ", value));
  };
  line("Authorization", authorization_);
  if (UsesPlainProxy()) line("Proxy-Authorization", proxy_authorization_);
  line("Accept", request_.accept);
  if (request_.allow_compression) line("Accept-Encoding", request_.accept_encoding);
  line("From", request_.from);
  line("User-Agent", request_.user_agent);
  line("If-Modified-Since", request_.if_modified_since);
  line("Referer", request_.referer);
  line("Pragma", request_.pragma);
  if (!request_.range.empty()) line("Range", Concat("bytes=", request_.range));
  line("Cookie", request_.http_cookies.empty() ? cookies_.CookieHeader(target_.IsHttps())
                                               : request_.http_cookies);
  if (!request_.keep_alive) {
    head.Append("\r\nConnection: close");
  } else if (request_.http_version.view() == "1.0") {
    head.Append("\r\nConnection: Keep-Alive");
  }
  head.Append("\r\n");
  if (!request_.other_headers.empty()) {
    // Exactly one line end after the caller's lines.
    std::string_view other = request_.other_headers.view();
    while (other.ends_with("\r\n")) other.remove_suffix(2);
    if (other.ends_with('\n')) other.remove_suffix(1);
    head.Append(other);
    head.Append("\r\n");
  }
  if (has_body) {
    if (!request_.content_type.empty()) {
      head.Append(Concat("Content-Type: ", request_.content_type, "\r\n"));
    }
    // A body held back for the handshake announces no bytes.
    if (body_sent_ && request_.compress) head.Append("Content-encoding: gzip\r\n");
    if (body_sent_ && request_.use_chunked_encoding) {
      head.Append("Transfer-Encoding: chunked\r\n");
    } else {
      const int64_t length = !body_sent_ ? 0
                             : request_.compress
                                 ? static_cast<int64_t>(compressed_body_.size())
                                 : static_cast<int64_t>(post_data_.size()) + upload_size_;
      head.Append(Concat("Content-Length: ", length, "\r\n"));
    }
  }
  head.Append("\r\n");
  return head;
}

Status HttpClient::SendRequest(std::string_view verb, bool has_body) {
  http2_retry_ = Http2Retry::kNone;
  upload_stream_read_ = false;
  const Status status = SendRequestOnce(verb, has_body);
  if (status.ok() || status == error::kInterrupted || interrupted_) return status;
  // A server that ends a kept connection, after a number of requests or when idle, may do so
  // while our next request is under way. What it never took goes again, once, on a new
  // connection: a request it refused by GOAWAY (RFC 9113 6.8), or one that heard nothing back if
  // repeating it is harmless (RFC 9110 9.2.2).
  const bool idempotent = verb != "POST" && verb != "PATCH";
  if (http2_retry_ == Http2Retry::kNone ||
      (http2_retry_ == Http2Retry::kIfIdempotent && !idempotent) || !BodyCanBeSentAgain()) {
    return status;
  }
  Log(2,
      "The server ended the HTTP/2 connection before it took the request; sending it on a "
      "new connection.");
  connection_->Close();
  http2_.Reset();
  ClearError();
  return SendRequestOnce(verb, has_body);
}

bool HttpClient::BodyCanBeSentAgain() const {
  // The post data and an attached file are read afresh; a caller's stream cannot be rewound.
  return !upload_stream_read_;
}

Status HttpClient::SendRequestOnce(std::string_view verb, bool has_body) {
  if (!ValidHttpVersion(request_.http_version)) {
    return SetError(error::kInvalidParameter,
                    "Invalid HTTP version. Please use a supported HTTP version (1.0, 1.1, 2.0).");
  }
  if (switches_.use_platform_client) return SendPlatformRequest(verb, has_body);
  const bool http2 = request_.http_version.view() == "2.0";
  negotiated_version_ = request_.http_version;
  if (http2 && !target_.IsHttps()) {
    return SetError(error::kHttp2Refused,
                    allow_http_fallback_
                        ? "Plaintext URLs are not supported over HTTP/2."
                        : "Server does not support HTTP/2 and AllowHTTPFallback is False.");
  }
  VM_TRY(Connect(http2));
  if (background_action_ != 0) return Status::Ok();
  if (!connection_->alpn().empty()) Log(2, Concat("Received ALPN: ", connection_->alpn()));
  if (http2) {
    if (connection_->alpn() == "h2") {
      // The connection carries frames now, not lines.
      connection_->set_single_line_mode(false);
      return SendHttp2(verb, has_body);
    }
    if (!allow_http_fallback_) {
      return SetError(error::kHttp2Refused,
                      "Server does not support HTTP/2 and AllowHTTPFallback is False.");
    }
    if (listener_) {
      VM_TRY(listener_->FireSSLStatus(
          "Server does not support ALPN protocol h2. Falling back to HTTP/1.1"));
    }
    negotiated_version_ = "1.1";
  }
  return SendHttp1(verb, has_body);
}

Status HttpClient::SendHttp1(std::string_view verb, bool has_body) {
  UploadBody body;
  VM_TRY(PrepareUpload(has_body, body));
  VM_TRY(SendHead(verb, has_body));
  if (switches_.capture_request) transferred_request_.Clear();
  const bool something = !post_data_.empty() || upload_size_ > 0 || body.until_end ||
                         !compressed_body_.empty() || request_.use_chunked_encoding;
  if (body_sent_ && something) {
    Log(2, "Preparing PostData");
    if (listener_) VM_TRY(listener_->FireStartTransfer(0));
    Log(2, "Sending Body");
    request_in_progress_ = true;
    const Status status = SendBody(body, [this](std::string_view data) { return Send(data); });
    request_in_progress_ = false;
    EndUploadStream();
    VM_TRY(status);
    if (listener_) VM_TRY(listener_->FireEndTransfer(0));
  } else if (switches_.always_fire_start_transfer && listener_) {
    VM_TRY(listener_->FireStartTransfer(0));
    VM_TRY(listener_->FireEndTransfer(0));
  }
  Log(2, "Request Sent");
  return ReadResponse();
}

Status HttpClient::PrepareUpload(bool has_body, UploadBody& body) {
  // What follows the post data: the caller's stream, else the attached file. A stream that cannot
  // tell its size is read ahead when the head must announce a length.
  upload_size_ = 0;
  compressed_body_.Clear();
  body_sent_ = has_body && BodyIsSent(false);
  if (!body_sent_) return Status::Ok();
  if (upload_stream_) {
    if (const int64_t size = upload_stream_->GetSize(); size > 0) {
      upload_size_ = size;
    } else if (request_.use_chunked_encoding || request_.compress) {
      body.until_end = true;
    } else {
      VM_TRY(upload_stream_->ReadAll(body.read_ahead));
      upload_size_ = static_cast<int64_t>(body.read_ahead.size());
    }
  } else if (!attached_file_.empty()) {
    VM_TRY(OpenAttachedFile(body.attached));
  }
  if (request_.compress) {
    // The whole body is compressed first, so that its length can be announced.
    if (const Status status = CompressBody(body.attached, body.until_end, compressed_body_);
        !status.ok()) {
      compressed_body_.Clear();
      return status;
    }
  }
  return Status::Ok();
}

Status HttpClient::SendHead(std::string_view verb, bool has_body) {
  const ByteString head = BuildRequestHead(verb, has_body);
  // A ready Cookie value goes with one request only.
  request_.http_cookies.Clear();
  sent_headers_ = head;
  ByteString logged = head;
  MaskAuthorization(authorization_, logged);
  MaskAuthorization(proxy_authorization_, logged);
  if (!connection_->remote_address().empty()) {
    Log(3, Concat("Remote Host IP: ", connection_->remote_address()));
  }
  Log(3, "Sending Headers");
  Log(3, logged, "RequestHeaders");
  if (switches_.debug_trace && listener_) {
    VM_TRY(listener_->FireTransfer(0, static_cast<int64_t>(head.size()), -1, head));
  }
  return Send(head);
}

Status HttpClient::Send(std::string_view data) {
  ByteString error_text;
  if (const Status status = connection_->Send(data, error_text); !status.ok()) {
    return SetError(status, error_text);
  }
  return Status::Ok();
}

HttpResponseOptions HttpClient::ResponseOptions() const {
  HttpResponseOptions options;
  options.head = current_method_.view() == "HEAD";
  options.follow_redirects = follow_redirects_ != 0;
  options.decompress = request_.allow_compression;
  options.max_data = max_transferred_data_;
  options.output = response_stream_;
  options.local_file = local_file_;
  options.append = append_;
  options.close_output = switches_.close_stream_after_transfer;
  return options;
}

Status HttpClient::OpenAttachedFile(FileHandle& file) {
  if (!file.OpenRead(attached_file_).ok() || (upload_size_ = file.GetSize()) < 0) {
    upload_size_ = 0;
    return SetError(error::kCannotOpenFile, "Can't open AttachedFile.");
  }
  return Status::Ok();
}

Status HttpClient::SendHttp2(std::string_view verb, bool has_body) {
  // RFC 9113 8.3.1; the authority always names the port.
  ByteString authority = target_.Authority();
  if (target_.port == target_.DefaultPort()) authority.Append(Concat(":", target_.port));
  std::vector<HeaderField> fields{{":method", ByteString(verb)},
                                  {":scheme", StringUtil::ToLower(target_.scheme)},
                                  {":authority", authority},
                                  {":path", target_.path}};
  const auto add = [&fields](std::string_view name, std::string_view value) {
    if (!value.empty()) fields.push_back({ByteString(name), ByteString(value)});
  };
  add("authorization", authorization_);
  add("accept", request_.accept);
  if (request_.allow_compression) add("accept-encoding", request_.accept_encoding);
  add("from", request_.from);
  add("user-agent", request_.user_agent);
  add("if-modified-since", request_.if_modified_since);
  add("referer", request_.referer);
  add("pragma", request_.pragma);
  if (!request_.range.empty()) add("range", Concat("bytes=", request_.range));
  add("cookie", cookies_.CookieHeader(true));
  // The caller's lines, with the names in lower case (RFC 9113 8.2.1); those of the connection
  // itself have no place in HTTP/2 (8.2.2).
  HeaderList other;
  other.Parse(request_.other_headers);
  for (const HeaderList::Field& field : other.fields()) {
    const ByteString name = StringUtil::ToLower(field.name);
    if (name.view() == "connection" || name.view() == "keep-alive" || name.view() == "host" ||
        name.view() == "transfer-encoding" || name.view() == "upgrade") {
      continue;
    }
    add(name, field.value);
  }
  body_sent_ = has_body && BodyIsSent(true);
  Http2Upload upload(*this);
  if (body_sent_) VM_TRY(upload.Open());
  if (has_body) {
    add("content-type", request_.content_type);
    if (body_sent_ && request_.compress) add("content-encoding", "gzip");
    // A stream that cannot tell its size ends with the stream's END_STREAM alone; a body held
    // back for the handshake announces none.
    if (const int64_t size = upload.size(); size >= 0) add("content-length", Concat(size));
  }
  if (switches_.capture_request) transferred_request_.Clear();
  const bool something = body_sent_ && upload.size() != 0;
  if (has_body && (!body_sent_ || !something) && switches_.always_fire_start_transfer &&
      listener_) {
    VM_TRY(listener_->FireStartTransfer(0));
    VM_TRY(listener_->FireEndTransfer(0));
  }
  reader_.Start(ResponseOptions(), this);
  const bool reused = http2_.started();
  ByteString error_text;
  const Status status =
      http2_.Request(*connection_, fields, something ? &upload : nullptr, reader_, error_text);
  // A server that answered before the whole body went has ended the upload.
  const Status finished = upload.Finish();
  EndUploadStream();
  if (const ByteString goaway = http2_.TakeGoAwayText(); !goaway.empty()) Log(1, goaway);
  if (!status.ok()) {
    if (reused && http2_.request_refused()) {
      http2_retry_ = Http2Retry::kAlways;
    } else if (reused && !http2_.stream_heard() && !connection_->IsOpen()) {
      http2_retry_ = Http2Retry::kIfIdempotent;
    }
    if (!connection_->IsOpen()) http2_.Reset();
    return SetError(status, error_text);
  }
  VM_TRY(finished);
  if (!request_.keep_alive) {
    connection_->Close();
    http2_.Reset();
  }
  return Status::Ok();
}

Status HttpClient::ReadResponse() {
  reader_.Start(ResponseOptions(), this);
  ByteString error_text;
  bool closed = false;
  Status fed;
  const HttpConnection::Consumer feed = [&](std::string_view data) {
    // The response's head is read by lines, all of them.
    if (!reader_.head_done()) connection_->set_single_line_mode(false);
    // Bytes past the end of the response belong to nobody; they are dropped, as before.
    if (fed.ok() && !reader_.ended()) fed = reader_.Feed(data);
    return fed;
  };
  while (!reader_.ended()) {
    const Status status = connection_->ReceiveInto(feed, closed, error_text);
    if (!fed.ok()) {
      connection_->Close();
      return SetError(fed, reader_.error_text());
    }
    if (!status.ok()) {
      connection_->Close();
      return SetError(status, error_text);
    }
    if (closed) break;
  }
  // Asked before the close, which starts the connection's next life.
  const bool truncated = closed && connection_->truncated();
  if (closed) connection_->Close();
  if (!reader_.ended()) {
    if (const Status status = reader_.Finish(truncated); !status.ok()) {
      if (truncated) Log(1, "The server closed the connection without TLS close_notify.");
      return SetError(status, reader_.error_text());
    }
  }
  if (request_.keep_alive && EqualsNoCase(reader_.headers().Get("Connection"), "close")) {
    Log(1, "Received header 'Connection: close', waiting for the connection to close.");
  }
  if (!request_.keep_alive || EqualsNoCase(reader_.headers().Get("Connection"), "close")) {
    connection_->Close();
  }
  return Status::Ok();
}

Status HttpClient::CompleteResponse(int& action, bool& again) {
  again = false;
  const int code = reader_.status_code();
  if (reader_.status_line().empty()) return SetError(error::kNotConnected, "Connection closed.");
  Log(2, "Transfer Complete");
  Log(1, Concat("Response: ", reader_.status_line(), ", ", reader_.bytes_transferred(),
                " Bytes Transferred"));
  if (code == 101 || (code >= 200 && code <= 299)) {
    // A body that waited for a challenge that never came has not reached the server.
    const bool held_back = HasBody(action) && !body_sent_ &&
                           (!post_data_.empty() || upload_stream_ || !attached_file_.empty());
    if (code != 101 && held_back) {
      return SetError(error::kHttpProtocol,
                      "The server answered before the request body, held back for "
                      "authentication, was sent.");
    }
    return Status::Ok();
  }
  ByteString text = code == 407 ? ByteString("Proxy error: ") : ByteString();
  text.Append(Concat("HTTP protocol error. ", code, " ", reader_.description()));
  if (!text.EndsWith(".")) text.AppendChar('.');
  SetErrorText(text);
  const auto answers = [](HttpAuthScheme scheme) {
    return scheme == HttpAuthScheme::kDigest || scheme == HttpAuthScheme::kNtlm ||
           scheme == HttpAuthScheme::kNegotiate;
  };
  if (code == 407 && answers(proxy_auth_scheme())) {
    if (proxy_auth_.handshake_state > 0) {
      proxy_auth_.handshake_state = 0;
      return error::kProxyAuthRefused;
    }
    ++proxy_auth_.handshake_state;
    VM_TRY(PrepareProxyAuthorization(true));
    again = true;
    ClearError();
    return Status::Ok();
  }
  if (code == 401 && answers(auth_scheme_)) {
    // Digest and NTLM answer one challenge; Negotiate goes on while the server sends a token
    // (RFC 4559 5), five times at most.
    if (server_auth_.handshake_state >= 1 &&
        (auth_scheme_ != HttpAuthScheme::kNegotiate || server_auth_.handshake_state > 4 ||
         server_auth_.challenge.empty())) {
      server_auth_.handshake_state = 0;
      return error::kHttpProtocol;
    }
    ++server_auth_.handshake_state;
    VM_TRY(PrepareAuthorization(true));
    server_auth_.challenge.Clear();
    again = true;
    ClearError();
    return Status::Ok();
  }
  if (code == 407 || code == 401) return error::kHttpProtocol;
  return FollowRedirect(action, again);
}

Status HttpClient::FollowRedirect(int& action, bool& again) {
  const int code = reader_.status_code();
  if (follow_redirects_ == 0) return error::kHttpProtocol;
  const bool redirectable = action == 1 || action == 2 || action == 3 || action == 7;
  if (!redirectable && follow_redirects_ != 1) return error::kHttpProtocol;
  if (code < 300 || code > 399 || code == 304 || code == 305) return error::kHttpProtocol;
  const ByteString location = reader_.redirect_location();
  bool accept = follow_redirects_ == 1;
  if (follow_redirects_ == 2) {
    HttpTarget next = target_;
    VM_TRY(ParseUrl(location, true, {}, next));
    accept = next.scheme.EqualsNoCase(target_.scheme);
  }
  if (location.empty()) {
    return SetError(error::kHttpProtocol,
                    "HTTP protocol error. Expected header 'redirectlocation' was not found.");
  }
  const ByteString refused_text = last_error_text();
  VM_TRY(SetUrl(location, true));
  if (listener_) VM_TRY(listener_->FireRedirect(location, accept));
  if (!accept) return SetError(error::kHttpProtocol, refused_text);
  const bool to_get = (action == 2 || action == 7) && (code == 303 || (code == 302 && get_on_302_));
  if (to_get) {
    action = 1;
    post_data_.Clear();
    attached_file_.Clear();
    if (upload_stream_ && switches_.close_stream_after_transfer) upload_stream_->Close().Ignore();
    upload_stream_ = nullptr;
    if (!request_.http_method.EqualsNoCase("GET")) request_.http_method.Clear();
  }
  again = true;
  ClearError();
  return Status::Ok();
}

Status HttpClient::SetUrl(std::string_view url, bool is_redirect) {
  if (url.empty()) {
    url_.Clear();
    target_ = {};
    user_.Clear();
    password_.Clear();
    return Status::Ok();
  }
  HttpTarget next;
  if (is_redirect) {
    if (!allow_identical_redirect_ && url == url_.view()) {
      connection_->Close();
      return SetError(error::kHttpProtocol,
                      "Attempting to redirect to identical URL.  Aborting connection.");
    }
    if (redirects_left_ <= 0) {
      connection_->Close();
      return SetError(error::kTooManyRedirects, "There were too many redirects.");
    }
    --redirects_left_;
    next = target_;
  } else {
    redirects_left_ = max_redirects_;
  }
  const UrlEncoding encoding =
      is_redirect ? UrlEncoding{.path = encode_redirect_, .query = encode_url_.query} : encode_url_;
  if (const Status status = ParseUrl(url, is_redirect, encoding, next); !status.ok()) {
    return SetError(status, Concat("Invalid URL: ", url));
  }
  if (next.host.empty()) next.host = target_.host;
  if (switches_.use_idns) {
    if (const Status status = ToAsciiHost(next.host); !status.ok()) {
      return SetError(status, Concat("Invalid URL: ", url));
    }
  }
  const bool same_origin = next.SameOrigin(target_);
  if (!same_origin) connection_->Close();
  const bool carries_user = !next.user.empty() || !next.password.empty();
  bool credentials_dropped = false;
  if (is_redirect && !same_origin) {
    // Credentials are meant for the origin they were given for; another scheme, host or port gets
    // them only from its own Location (RFC 9110 11.6.2, 15.4), whatever the scheme.
    user_ = next.user;
    password_ = next.password;
    credentials_dropped = !carries_user;
    if (auth_scheme_ == HttpAuthScheme::kProprietary || auth_scheme_ == HttpAuthScheme::kOAuth) {
      authorization_.Clear();
    }
  } else if (carries_user || (is_redirect && follow_redirects_ != 1)) {
    user_ = next.user;
    password_ = next.password;
  }
  const bool host_changed = !next.host.EqualsNoCase(target_.host) || next.port != target_.port;
  url_.Assign(url);
  target_ = std::move(next);
  ResetAuthState();
  if (credentials_dropped) {
    // Not even an opening NTLM or Negotiate token goes unasked to the new origin.
    authorization_.Clear();
  } else {
    VM_TRY(PrepareAuthorization(true));
  }
  VM_TRY(PrepareProxyAuthorization(false));
  // A cookie goes only back to the host that set it.
  if (host_changed && !dont_clear_cookies_) cookies_.Prune();
  return Status::Ok();
}

Status HttpClient::ToAsciiHost(ByteString& host) {
  const auto plain = [](std::string_view label) {
    return std::ranges::none_of(label, [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
  };
  const std::string_view text = host;
  if (plain(text)) return Status::Ok();
  // RFC 3490 4.1 ToASCII: each label with a character beyond ASCII becomes "xn--" and its
  // Punycode (RFC 3492); the others stay as they are.
  ByteString ascii;
  std::string_view rest = text;
  for (bool first = true; first || !rest.empty(); first = false) {
    const std::string_view label = CutAtChar(rest, '.');
    if (!first) ascii.AppendChar('.');
    if (plain(label)) {
      ascii.Append(label);
    } else {
      ascii.Append("xn--");
      VM_TRY(PunycodeEncode(StringUtil::ToLower(label), ascii));
    }
  }
  if (text.ends_with('.')) ascii.AppendChar('.');
  host = std::move(ascii);
  return Status::Ok();
}

void HttpClient::ResetAuthState() {
  server_auth_.Reset();
  proxy_auth_.Reset();
}

Status HttpClient::TakeChallenge(std::string_view value, bool proxy) {
  const size_t blank = value.find(' ');
  const std::string_view scheme = value.substr(0, blank);
  const std::string_view parameters =
      blank == std::string_view::npos ? std::string_view() : value.substr(blank + 1);
  if (proxy) {
    if (proxy_auth_scheme() != HttpAuthScheme::kProprietary) proxy_authorization_.Clear();
    // A proxy's NTLM is matched as written, and its Negotiate is not answered.
    if (scheme == "NTLM") {
      proxy_auth_.challenge.Assign(parameters);
    } else if (EqualsNoCase(scheme, "Digest")) {
      return proxy_auth_.digest.ParseChallenge(parameters);
    }
    return Status::Ok();
  }
  if (auth_scheme_ != HttpAuthScheme::kProprietary && auth_scheme_ != HttpAuthScheme::kOAuth) {
    authorization_.Clear();
  }
  if ((EqualsNoCase(scheme, "NTLM") && auth_scheme_ == HttpAuthScheme::kNtlm) ||
      (EqualsNoCase(scheme, "Negotiate") && auth_scheme_ == HttpAuthScheme::kNegotiate)) {
    server_auth_.challenge.Assign(parameters);
  } else if (EqualsNoCase(scheme, "Digest")) {
    return server_auth_.digest.ParseChallenge(parameters);
  }
  return Status::Ok();
}

Status HttpClient::NextToken(std::string_view protocol, std::string_view server,
                             std::string_view user, std::string_view password,
                             const ByteString& challenge, bool log, ByteString& token) {
  if (challenge.empty()) token_generator_->SetCredentials(protocol, user, password);
  const Status status = token_socket_.GetAuthToken(token, protocol, server, challenge);
  if (log) {
    // The answer to a challenge carries responses derived from the password, which stay out of
    // the log as the Authorization value does; the opening message holds no secret.
    std::string_view text = token_generator_->log().view();
    if (!challenge.empty()) text = text.substr(0, text.find("Generated token"));
    ByteString logged(text);
    if (!token.empty()) logged.ReplaceAll(token, "******");
    Log(2, logged);
  }
  if (!status.ok()) return SetError(status, token_socket_.last_error_text());
  return Status::Ok();
}

Status HttpClient::KerberosToken(ByteString& token) {
  const ByteString service = connection_settings().kerberos_spn.empty()
                                 ? Concat("HTTP/", target_.host)
                                 : connection_settings().kerberos_spn;
  if (kerberos_.keytab().path().empty()) {
    kerberos_.SetPassword(password_);
    kerberos_.SetServicePrincipal(service);
  }
  kerberos_.SetUserPrincipal(user_);
  if (const Status status = kerberos_.SetRemoteHost(kerberos_kdc_.empty() ? target_.host.view()
                                                                          : kerberos_kdc_.view());
      !status.ok()) {
    return SetError(status, kerberos_.last_error_text());
  }
  kerberos_.set_encode_auth_token(true);
  if (const Status status = kerberos_.Authenticate(); !status.ok()) {
    return SetError(status, kerberos_.last_error_text());
  }
  token = kerberos_.GetToken();
  return Status::Ok();
}

Status HttpClient::PrepareAuthorization(bool log) {
  negotiate_is_kerberos_ = false;
  if (auth_scheme_ == HttpAuthScheme::kProprietary || auth_scheme_ == HttpAuthScheme::kOAuth) {
    return Status::Ok();
  }
  authorization_.Clear();
  const bool token_scheme =
      auth_scheme_ == HttpAuthScheme::kNtlm || auth_scheme_ == HttpAuthScheme::kNegotiate;
  if (user_.empty() && password_.empty() && !token_scheme) {
    if (log) Log(2, "Authorization: ");
    return Status::Ok();
  }
  ByteString token;
  switch (auth_scheme_) {
    case HttpAuthScheme::kBasic:
      if (log) Log(2, "AuthScheme: Basic");
      authorization_ = BasicValue(user_, password_);
      break;
    case HttpAuthScheme::kDigest:
      if (log) Log(2, "AuthScheme: Digest");
      server_auth_.digest.SetCredentials(user_, password_);
      server_auth_.digest.SetRequest(current_method_, target_.path, post_data_);
      if (!server_auth_.digest.FormatAuthorization(authorization_, true).ok()) {
        authorization_.Clear();
        return SetError(error::kHttpProtocol, server_auth_.digest.error_text());
      }
      break;
    case HttpAuthScheme::kNtlm:
      if (log) Log(2, "AuthScheme: NTLM");
      VM_TRY(NextToken("NTLM", target_.host, user_, password_, server_auth_.challenge, log, token));
      authorization_ = Concat("NTLM ", token);
      break;
    case HttpAuthScheme::kNegotiate: {
      if (log) Log(2, "AuthScheme: Negotiate");
      if (!use_internal_kerberos_ && kerberos_.keytab().path().empty()) {
        const ByteString spn = connection_settings().kerberos_spn.empty()
                                   ? Concat("HTTP/", target_.host)
                                   : connection_settings().kerberos_spn;
        VM_TRY(NextToken("Negotiate", spn, user_, password_, server_auth_.challenge, log, token));
      } else {
        VM_TRY(KerberosToken(token));
      }
      negotiate_is_kerberos_ = IsKerberosToken(token);
      authorization_ = Concat("Negotiate ", token);
      break;
    }
    default:
      break;
  }
  if (log) {
    ByteString text = Concat("Authorization: ", authorization_);
    MaskAuthorization(authorization_, text);
    Log(2, text);
  }
  return Status::Ok();
}

Status HttpClient::PrepareProxyAuthorization(bool log) {
  if (proxy_auth_scheme() == HttpAuthScheme::kProprietary) return Status::Ok();
  proxy_authorization_.Clear();
  std::string_view name;
  ByteString token;
  switch (proxy_auth_scheme()) {
    case HttpAuthScheme::kBasic:
      name = "Basic";
      if (!proxy().user.empty() || !proxy().password.empty()) {
        proxy_authorization_ = BasicValue(proxy().user, proxy().password);
      }
      break;
    case HttpAuthScheme::kDigest:
      name = "Digest";
      proxy_auth_.digest.SetCredentials(proxy().user, proxy().password);
      proxy_auth_.digest.SetRequest(current_method_, target_.path, post_data_);
      if (!proxy_auth_.digest.FormatAuthorization(proxy_authorization_, false).ok()) {
        proxy_authorization_.Clear();
        return SetError(error::kHttpProtocol, proxy_auth_.digest.error_text());
      }
      break;
    case HttpAuthScheme::kNtlm:
      name = "NTLM";
      VM_TRY(NextToken("NTLM", proxy().server, proxy().user, proxy().password,
                       proxy_auth_.challenge, log, token));
      proxy_authorization_ = Concat("NTLM ", token);
      break;
    default:
      return Status::Ok();
  }
  if (log) {
    Log(2, Concat("Proxy AuthScheme: ", name));
    ByteString text = Concat("Authorization: ", proxy_authorization_);
    MaskAuthorization(proxy_authorization_, text);
    Log(2, text);
    Log(2, Concat("Authenticating to Proxy: Server '", proxy().server, "' on port ", proxy().port,
                  " with AuthScheme ", name, ". User:'", proxy().user, "', Password:'",
                  proxy().password.empty() ? "" : "******", "'"));
  }
  return Status::Ok();
}

void HttpClient::MaskSecrets(ByteString& data) const {
  // A head as HTTP/1.1 sends it, and the header block of HTTP/2, whose literals may be
  // Huffman-coded (RFC 7541 5.2).
  for (const ByteString* secret : {&authorization_, &proxy_authorization_}) {
    if (secret->empty()) continue;
    MaskAuthorization(*secret, data);
    ByteString coded;
    HpackCodec::HuffmanEncode(*secret, coded);
    data.ReplaceAll(coded, "******");
  }
}

bool HttpClient::IsKerberosToken(std::string_view base64_token) {
  ByteString token(base64_token);
  token.DecodeBase64().Ignore();
  static constexpr std::string_view kKerberos5Oid("\x2A\x86\x48\x86\xF7\x12\x01\x02\x02", 9);
  return token.size() > 1 && token.view().find(kKerberos5Oid, 1) != std::string_view::npos;
}

void HttpClient::SetUser(std::string_view user) {
  user_.Assign(user);
  if (auth_scheme_ != HttpAuthScheme::kNtlm && auth_scheme_ != HttpAuthScheme::kNegotiate) {
    PrepareAuthorization(false).Ignore();
  }
}

void HttpClient::SetPassword(std::string_view password) {
  password_.Assign(password);
  if (auth_scheme_ != HttpAuthScheme::kNtlm && auth_scheme_ != HttpAuthScheme::kNegotiate) {
    PrepareAuthorization(false).Ignore();
  }
}

void HttpClient::SetAuthScheme(HttpAuthScheme scheme) {
  if (scheme != auth_scheme_) {
    user_.Clear();
    password_.Clear();
    authorization_.Clear();
  }
  auth_scheme_ = scheme;
  if (scheme == HttpAuthScheme::kNtlm || scheme == HttpAuthScheme::kNegotiate) {
    request_.keep_alive = true;
  }
}

void HttpClient::SetAuthorization(std::string_view value) {
  if (auth_scheme_ != HttpAuthScheme::kProprietary && auth_scheme_ != HttpAuthScheme::kOAuth) {
    auth_scheme_ = HttpAuthScheme::kProprietary;
  }
  authorization_.Assign(value);
}

void HttpClient::SetProxy(std::string_view server, int port) {
  proxy().auto_detect = false;
  proxy().server.Assign(server);
  proxy().port = port > 0 ? port : 80;
}

void HttpClient::SetProxyUser(std::string_view user) {
  proxy().user.Assign(user);
  PrepareProxyAuthorization(false).Ignore();
}

void HttpClient::SetProxyPassword(std::string_view password) {
  proxy().password.Assign(password);
  PrepareProxyAuthorization(false).Ignore();
}

void HttpClient::SetProxyAuthScheme(HttpAuthScheme scheme) {
  if (scheme != proxy_auth_scheme() && scheme == HttpAuthScheme::kNone) {
    proxy().user.Clear();
    proxy().password.Clear();
  }
  if (scheme != proxy_auth_scheme()) proxy_authorization_.Clear();
  proxy().auth_scheme = static_cast<int>(scheme);
  // NTLM authenticates the connection: its second leg must go on the first one's.
  if (scheme == HttpAuthScheme::kNtlm) request_.keep_alive = true;
}

Status HttpClient::OnStatus(std::string_view version, int code, std::string_view description) {
  Log(2, "Response Received");
  Log(2, Concat("Status Line: ", reader_.status_line()));
  if (listener_) return listener_->FireStatus(version, code, description);
  return Status::Ok();
}

void HttpClient::OnHeaderText(std::string_view text) { Log(3, text, "ResponseHeaders"); }

Status HttpClient::OnHeader(std::string_view name, std::string_view value) {
  if (EqualsNoCase(name, "WWW-Authenticate")) VM_TRY(TakeChallenge(value, false));
  if (EqualsNoCase(name, "Proxy-Authenticate")) VM_TRY(TakeChallenge(value, true));
  if (EqualsNoCase(name, "Set-Cookie")) {
    const HttpCookie& cookie = cookies_.AddFromHeader(value);
    if (listener_) VM_TRY(listener_->FireSetCookie(cookie));
  }
  if (listener_) return listener_->FireHeader(name, value);
  return Status::Ok();
}

Status HttpClient::OnStartTransfer() {
  if (listener_) return listener_->FireStartTransfer(1);
  return Status::Ok();
}

Status HttpClient::OnTransfer(int64_t bytes, int percent, std::string_view data) {
  if (listener_) return listener_->FireTransfer(1, bytes, percent, data);
  return Status::Ok();
}

Status HttpClient::OnEndTransfer() {
  if (listener_) return listener_->FireEndTransfer(1);
  return Status::Ok();
}

Status HttpClient::OnError(Status code, std::string_view text) {
  if (listener_) return listener_->FireError(code, text);
  return Status::Ok();
}

}  // namespace vellumark

namespace vellumark {

void HttpClient::OnConnected(Status code, std::string_view text) {
  const int action = std::exchange(background_action_, 0);
  if (action == 0) return;
  if (!code.ok()) {
    // The call that began the request has returned: only the event can tell of the failure.
    SetError(code, text).Ignore();
    if (listener_) listener_->FireError(code, text).Ignore();
    return;
  }
  // The request has ten seconds from its send to its response's end, and to each step between,
  // whatever the negative Timeout; then the caller's Timeout returns.
  ConnectionSettings& settings = connection_settings();
  const int timeout_ms = std::exchange(settings.timeout_ms, kAsynchronousRequestTimeoutMs);
  const Status status = Run(action);
  connection_->Close();
  settings.timeout_ms = timeout_ms;
  if (!status.ok() && listener_) listener_->FireError(status, last_error_text()).Ignore();
}

Status HttpClient::DoEvents() {
  // A request running in a call of the caller handles its events in its own waits.
  if (current_action_ != 0) return Status::Ok();
  return connection_->DoEvents();
}

Status HttpClient::OnTlsStatus(std::string_view text) {
  if (listener_) return listener_->FireSSLStatus(text);
  return Status::Ok();
}

Status HttpClient::OnServerCertificate(std::string_view encoded, std::string_view subject,
                                       std::string_view issuer, std::string_view status,
                                       bool& accept) {
  if (listener_)
    return listener_->FireSSLServerAuthentication(encoded, subject, issuer, status, accept);
  return Status::Ok();
}

}  // namespace vellumark
