#include <utility>

#include "core/string_util.h"
#include "http/errors.h"
#include "http/http_actions.h"
#include "http/http_client.h"
#include "net/firewall_tunnel.h"

namespace vellumark {
namespace {

std::string_view AuthSchemeName(HttpAuthScheme scheme) {
  static constexpr std::string_view kNames[] = {"Basic", "Digest",    "Proprietary", "None",
                                                "NTLM",  "Negotiate", "OAuth",       "Automatic"};
  const auto code = static_cast<size_t>(scheme);
  return code < std::size(kNames) ? kNames[code] : std::string_view();
}

}  // namespace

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

void HttpClient::AppendRouteToLog(const HttpEndpoint& endpoint, ByteString& line) const {
  const auto credentials = [&](std::string_view user, std::string_view password) {
    line.Append(Concat(" with credentials '", user, "\\", password.empty() ? "" : "******", "' (",
                       AuthSchemeName(proxy_auth_scheme()), ")"));
  };
  if (UsesPlainProxy()) {
    line.Append(Concat(" via proxy server '", proxy().server, ":", proxy().port, "'"));
    if (!proxy().user.empty()) credentials(proxy().user, proxy().password);
  } else if (endpoint.tunnel_through_proxy) {
    // A tunnel names its credentials, empty or not: the proxy's own, for the CONNECT it sends.
    line.Append(Concat(" via proxy server '", proxy().server, ":", proxy().port, "'"));
    credentials(proxy().user, proxy().password);
  } else if (endpoint.tunnel_type != 0) {
    const FirewallSettings& firewall = connection_settings().firewall;
    line.Append(Concat(" via proxy server '", firewall.host, ":", firewall.port, "'"));
    credentials(firewall.user, firewall.password);
  }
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
  AppendRouteToLog(endpoint, line);
  Log(1, line);
  // Bytes that came on a kept HTTP/1.x connection while no request was out answer none; the
  // next response must not begin with them (RFC 9112 section 9.3). HTTP/2 frames come any time.
  const bool unasked = connection_->alpn() != "h2" && connection_->HoldsUnreadData();
  if (unasked && connection_->IsOpen()) {
    Log(1, "The server sent bytes that no request asked for; the connection is not kept.");
  }
  if (connection_->IsOpen() && endpoint == endpoint_ && connection_->Reaches(endpoint) &&
      !http2_.going_away() && !unasked) {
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

Status HttpClient::SendRequest(std::string_view verb, bool has_body) {
  http2_retry_ = Http2Retry::kNone;
  upload_stream_read_ = false;
  const ByteString ready_cookies = request_.http_cookies;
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
  request_.http_cookies = ready_cookies;
  return SendRequestOnce(verb, has_body);
}

bool HttpClient::BodyCanBeSentAgain() const {
  // The post data and an attached file are read afresh; a caller's stream cannot be rewound.
  return !upload_stream_read_;
}

Status HttpClient::SendRequestOnce(std::string_view verb, bool has_body) {
  // The last response goes before anything of this one can fail: a request refused on its way,
  // by a TLS server for one, must not leave that response's status and body to be read as its.
  reader_.Start({}, nullptr);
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

}  // namespace vellumark
