#include "http/http_client.h"

#include <algorithm>
#include <utility>

#include "core/string_util.h"
#include "crypto/provider/provider_settings.h"
#include "http/errors.h"
#include "http/http_actions.h"

namespace vellumark {
namespace {

constexpr std::string_view kDefaultUserAgent =
    "Halvorn HTTP Component - https://vellumark.example/";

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
  drop_error_bodies_ = false;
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
  Log(3, Concat("UseFIPSCompliantAPI: ", FipsMode.load() ? "True" : "False"));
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

Status HttpClient::OnStatus(std::string_view version, int code, std::string_view description) {
  Log(2, "Response Received");
  Log(2, Concat("Status Line: ", reader_.status_line()));
  if (listener_) return listener_->FireStatus(version, code, description);
  return Status::Ok();
}

void HttpClient::OnHeaderText(std::string_view text) { Log(3, text, "ResponseHeaders"); }

void HttpClient::OnBodyText(std::string_view data) { Log(3, data, "ResponseBody"); }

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
