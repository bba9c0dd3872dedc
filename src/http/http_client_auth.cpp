#include "core/credential_mask.h"
#include "core/string_util.h"
#include "http/errors.h"
#include "http/http_actions.h"
#include "http/http_client.h"

namespace vellumark {
namespace {

ByteString BasicValue(std::string_view user, std::string_view password) {
  ByteString value("Basic ");
  value.AppendBase64(Concat(user, ":", password));
  return value;
}

/// The service that Negotiate asks a ticket for: the one set, else HTTP at the URL's host, in
/// lower case as a URL's host is compared without case (RFC 3986 section 3.2.2) and services are
/// registered.
ByteString NegotiateServicePrincipal(const ByteString& configured, std::string_view host) {
  return configured.empty() ? Concat("HTTP/", StringUtil::ToLower(host).view()) : configured;
}

}  // namespace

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
  const ByteString service =
      NegotiateServicePrincipal(connection_settings().kerberos_spn, target_.host);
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
      // Under auth-int the digest is of the body that is sent: the post data, then the attached
      // file. A stream, read once as it is sent, and a body compressed on the way cannot be.
      if (server_auth_.digest.qop() == "auth-int" && (upload_stream_ || request_.compress)) {
        return SetError(
            error::kHttpProtocol,
            Concat("Digest authentication error: qop auth-int needs the body before "
                   "it is sent, which ",
                   upload_stream_ ? "an upload stream" : "a compressed body", " does not give."));
      }
      server_auth_.digest.SetRequest(current_method_, target_.path, post_data_,
                                     upload_stream_ ? std::string_view() : attached_file_.view());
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
        const ByteString spn =
            NegotiateServicePrincipal(connection_settings().kerberos_spn, target_.host);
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
  // Huffman-coded (RFC 7541 5.2). A session cookie is as good as a password (RFC 6265 8.4): the
  // Cookie values that a request may send are masked too.
  const ByteString secure_cookies = cookies_.CookieHeader(true);
  const ByteString plain_cookies = cookies_.CookieHeader(false);
  for (const ByteString* secret : {&authorization_, &proxy_authorization_, &request_.http_cookies,
                                   &secure_cookies, &plain_cookies}) {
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

}  // namespace vellumark
