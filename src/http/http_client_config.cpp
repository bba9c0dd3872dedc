#include "core/string_util.h"
#include "http/http_client.h"

namespace vellumark {
namespace {

constexpr BoolWords kAsNumber{"1", "0"};

}  // namespace

Status HttpClient::KerberosAnswer(std::string_view name) {
  VM_TRY(kerberos_.DoConfig(name));
  return ReturnConfigText(kerberos_.config_answer());
}

Status HttpClient::Config(const ConfigRequest& request) {
  bool handled = false;
  using Step = Status (HttpClient::*)(const ConfigRequest&, bool&);
  // Each group answers the names it knows and says so; the first that does ends the search.
  for (const Step step :
       {&HttpClient::ConfigLastExchange, &HttpClient::ConfigText, &HttpClient::ConfigNumber,
        &HttpClient::ConfigSwitch, &HttpClient::ConfigKerberos, &HttpClient::ConfigShared}) {
    if (const Status status = (this->*step)(request, handled); handled) return status;
  }
  // The root's names first, then those of the connection's TLS and socket layers.
  const Status root = ConfigurableObject::Config(request);
  ConfigurableObject* settings = connection_->settings();
  if (root.ok() || !settings) return root;
  settings->ClearErrorText();
  if (const Status status = settings->Config(request); !status.ok()) {
    return SetError(status, settings->last_error_text());
  }
  ClearErrorText();
  return request.query ? ReturnConfigText(settings->config_answer()) : Status::Ok();
}

Status HttpClient::ConfigLastExchange(const ConfigRequest& request, bool& handled) {
  handled = true;
  if (request.query) {
    // What the last exchange left, answered and never written.
    if (request.NameIs("TransferredData")) return ReturnConfigText(reader_.data());
    if (request.NameIs("TransferredHeaders")) return ReturnConfigText(reader_.raw_headers());
    if (request.NameIs("StatusLine")) return ReturnConfigText(reader_.status_line());
    if (request.NameIs("StatusCode")) return ReturnConfigInt(reader_.status_code());
    if (request.NameIs("SentHeaders")) return ReturnConfigText(sent_headers_);
    if (request.NameIs("NegotiatedHTTPVersion")) return ReturnConfigText(negotiated_version_);
    if (request.NameIs("BytesTransferred")) {
      return ReturnConfigInt(
          static_cast<int32_t>(static_cast<uint32_t>(reader_.bytes_transferred())));
    }
    if (request.NameIs("ResetTransferredData")) {
      reader_.data().Clear();
      return ReturnConfigText("");
    }
  }
  if (request.NameIs("TransferredRequest")) {
    if (request.query) return ReturnConfigText(transferred_request_);
    switches_.capture_request = request.value.EqualsNoCase("on");
    return Status::Ok();
  }
  handled = false;
  return Status::Ok();
}

Status HttpClient::ConfigSwitch(const ConfigRequest& request, bool& handled) {
  // The request's own switches, then the client's.
  handled =
      ApplySetting(request, {{"HTTPMethodOverride", &request_.http_method_override},
                             {"KeepAlive", &request_.keep_alive},
                             {"AbsoluteURI", &request_.absolute_uri},
                             {"UseChunkedEncoding", &request_.use_chunked_encoding},
                             {"PostDataAfterNegotiate", &request_.post_data_after_negotiate},
                             {"EncodeURL", &encode_url_.path},
                             {"EncodeQueryString", &encode_url_.query},
                             {"EncodeRedirectLocation", &encode_redirect_},
                             {"Append", &append_},
                             {"DontClearCookiesOnUrlChange", &dont_clear_cookies_},
                             {"AllowIdenticalRedirectURL", &allow_identical_redirect_},
                             {"AllowHTTPFallback", &allow_http_fallback_}}) ||
      ApplySetting(request, {{"DebugTrace", &switches_.debug_trace},
                             {"UsePlatformHTTPClient", &switches_.use_platform_client},
                             {"AlwaysFireStartTransfer", &switches_.always_fire_start_transfer},
                             {"InterruptImmediately", &switches_.interrupt_immediately},
                             {"PreserveConnection", &switches_.preserve_connection},
                             {"CloseStreamAfterTransfer", &switches_.close_stream_after_transfer},
                             {"UseWinInet", &switches_.use_win_inet},
                             {"UseWinInetCookies", &switches_.use_win_inet_cookies},
                             {"ReadContentLength", &switches_.read_content_length},
                             {"FallBackToHTTPProxy", &switches_.fall_back_to_http_proxy},
                             {"UseProxyAutoConfigURL", &switches_.use_proxy_auto_config_url}}) ||
      ApplySetting(request,
                   {{"AllowHTTPCompression", &request_.allow_compression},
                    {"GetOn302Redirect", &get_on_302_},
                    {"UseInternalKerberos", &use_internal_kerberos_},
                    {"UseIDNs", &switches_.use_idns},
                    {"ReuseDigest", &request_.reuse_digest},
                    {"CompressHTTPRequest", &request_.compress}},
                   kAsNumber);
  return Status::Ok();
}

Status HttpClient::ConfigKerberos(const ConfigRequest& request, bool& handled) {
  handled = true;
  if (request.NameIs("KerberosToken") && !request.query) {
    SetAuthScheme(HttpAuthScheme::kProprietary);
    SetAuthorization(Concat("Negotiate ", request.value));
    return Status::Ok();
  }
  if (request.NameIs("KerberosKeytabFile")) {
    const Status status = kerberos_.Config(request);
    if (request.query) return ReturnConfigText(kerberos_.config_answer());
    if (!status.ok()) return SetError(status, kerberos_.last_error_text());
    return Status::Ok();
  }
  if (request.NameIs("KerberosIncludePAC")) {
    if (request.query) return KerberosAnswer("IncludePAC");
    use_internal_kerberos_ = true;
    // The Kerberos client's own setting refuses TCP while its UDP port is open, and keeps its text.
    kerberos_.SetUseTcp(true).Ignore();
    kerberos_.set_include_pac(request.ValueIsTrue());
    return Status::Ok();
  }
  handled = false;
  return Status::Ok();
}

Status HttpClient::ConfigShared(const ConfigRequest& request, bool& handled) {
  handled = true;
  if (request.NameIs("SingleLineMode")) {
    // The line client's, under the connection.
    if (request.query) return ReturnConfigInt(connection_->single_line_mode() ? 1 : 0);
    connection_->set_single_line_mode(request.ValueIsTrue());
    return Status::Ok();
  }
  if (request.NameIs("UseNTLMV2")) {
    // One setting for every NTLM response of this client: its own generator answers servers and
    // plain proxies, the connection's answers a proxy tunnel.
    if (request.query) return ReturnConfigInt(token_socket_.use_ntlmv2());
    token_socket_.set_use_ntlmv2(request.GetIntValue());
    if (ConfigurableObject* settings = connection_->settings()) {
      if (const Status status = settings->Config(request); !status.ok()) {
        return SetError(status, settings->last_error_text());
      }
    }
    return Status::Ok();
  }
  handled = false;
  return Status::Ok();
}

Status HttpClient::ConfigText(const ConfigRequest& request, bool& handled) {
  using Setter = void (HttpClient::*)(std::string_view);
  const struct {
    std::string_view name;
    ByteString* value;
    Setter set;
  } kTexts[] = {
      {"UserAgent", &request_.user_agent, nullptr},
      {"AcceptEncoding", &request_.accept_encoding, nullptr},
      {"IfModifiedSince", &request_.if_modified_since, nullptr},
      {"OtherHeaders", &request_.other_headers, nullptr},
      {"HttpCookies", &request_.http_cookies, nullptr},
      {"KerberosKDC", &kerberos_kdc_, nullptr},
      {"Authorization", &authorization_, &HttpClient::SetAuthorization},
      {"ProxyServer", &proxy().server, nullptr},
      {"ProxyUser", &proxy().user, &HttpClient::SetProxyUser},
      {"ProxyPassword", &proxy().password, &HttpClient::SetProxyPassword},
      {"ProxyAuthorization", &proxy_authorization_, nullptr},
      {"LocalFile", &local_file_, &HttpClient::SetLocalFile},
      {"HTTP2HeadersWithoutIndexing", &http2_.headers_without_indexing(), nullptr},
  };
  handled = true;
  if (request.NameIs("HTTPVersion")) {
    if (request.query) return ReturnConfigText(request_.http_version);
    return SetHttpVersion(request.value);
  }
  for (const auto& row : kTexts) {
    if (!request.NameIs(row.name)) continue;
    if (request.query) return ReturnConfigText(*row.value);
    if (row.set) {
      (this->*row.set)(request.value);
    } else {
      row.value->Assign(request.value);
    }
    return Status::Ok();
  }
  handled = false;
  return Status::Ok();
}

Status HttpClient::ConfigNumber(const ConfigRequest& request, bool& handled) {
  handled = true;
  const int value = request.GetIntValue();
  int bound = 0;
  if (request.NameIs("MaxTransferredData") || request.NameIs("TransferredDataLimit")) {
    if (request.query) return ReturnConfigInt(max_transferred_data_);
    VM_TRY(SetCostBound(request, bound));
    max_transferred_data_ = bound;
  } else if (request.NameIs("MaxRedirectAttempts")) {
    if (request.query) return ReturnConfigInt(max_redirects_);
    VM_TRY(SetCostBound(request, bound));
    set_max_redirect_attempts(bound);
  } else if (request.NameIs("ProxyAuthScheme")) {
    if (request.query) return ReturnConfigInt(static_cast<int>(proxy_auth_scheme()));
    SetProxyAuthScheme(static_cast<HttpAuthScheme>(value));
  } else if (request.NameIs("Loglevel")) {
    if (request.query) return ReturnConfigInt(log_level());
    SetLogLevel(value);
  } else if (request.NameIs("KerberosMaxAuthRetryCount")) {
    if (request.query) return KerberosAnswer("MaxAuthRetryCount");
    VM_TRY(SetCostBound(request, bound));
    kerberos_.set_max_auth_retry_count(bound);
  } else if (request.NameIs("HTTP2LocalWindowSize")) {
    if (request.query) return ReturnConfigInt(http2_.local_window_size());
    return http2_.SetLocalWindowSize(value);
  } else if (request.NameIs("HTTP2KeepaliveInterval")) {
    if (request.query) return ReturnConfigInt(http2_.keepalive_interval());
    http2_.set_keepalive_interval(value);
  } else {
    handled = ApplySetting(request,
                           {{"ProxyPort", &proxy().port},
                            {"FollowRedirects", &follow_redirects_},
                            {"ChunkSize", &request_.chunk_size},
                            {"CreateLocalFileAttributes", &switches_.create_local_file_attributes}})
                  .has_value();
  }
  return Status::Ok();
}

}  // namespace vellumark
