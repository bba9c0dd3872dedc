/*
 * Turns a redirect answer into the client's next request. FollowRedirect decides whether the
 * answer may be followed and whether the action changes; SetUrl, which also takes the caller's own
 * URLs, resolves the address and settles which connection, credentials and cookies survive the
 * move. Both work on target_, and a URL set by the caller refills the redirects_left_ that each
 * redirect draws on.
 */
#include <algorithm>
#include <utility>

#include "core/punycode.h"
#include "core/string_util.h"
#include "http/errors.h"
#include "http/http_client.h"

namespace vellumark {

Status HttpClient::FollowRedirect(int& action, bool& again) {
  const int code = reader_.status_code();
  if (follow_redirects_ == 0) return error::kHttpProtocol;
  const bool redirectable = action == 1 || action == 2 || action == 3 || action == 7;
  // Mode 1 follows for whatever action; the other modes only for the four above.
  if (!redirectable && follow_redirects_ != 1) return error::kHttpProtocol;
  if (code < 300 || code > 399 || code == 304 || code == 305) return error::kHttpProtocol;
  const ByteString location = reader_.redirect_location();
  bool accept = follow_redirects_ == 1;
  if (follow_redirects_ == 2) {
    // Mode 2 accepts only a Location of the same scheme, tried on a copy so that target_ stays put
    // until SetUrl.
    HttpTarget next = target_;
    VM_TRY(ParseUrl(location, true, {}, next));
    accept = next.scheme.EqualsNoCase(target_.scheme);
  }
  if (location.empty()) {
    return SetError(error::kHttpProtocol,
                    "HTTP protocol error. Expected header 'redirectlocation' was not found.");
  }
  // Taken before SetUrl and the listener run, so that a refusal reports the text that stood when
  // the redirect came.
  const ByteString refused_text = last_error_text();
  // The target moves before the listener is asked, so a refused redirect has also used up one of
  // redirects_left_.
  VM_TRY(SetUrl(location, true));
  if (listener_) VM_TRY(listener_->FireRedirect(location, accept));
  if (!accept) return SetError(error::kHttpProtocol, refused_text);
  // Action 2 with a 303 goes on as action 1 without its body; with a 307 it stays 2 and keeps the
  // body.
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
    // url_ holds the last text as given, not resolved, so two relative Locations of "/a" in a row
    // count as identical.
    if (!allow_identical_redirect_ && url == url_.view()) {
      connection_->Close();
      return SetError(error::kHttpProtocol,
                      "Attempting to redirect to identical URL.  Aborting connection.");
    }
    // With max_redirects_ at 2, the third redirect in a row fails here.
    if (redirects_left_ <= 0) {
      connection_->Close();
      return SetError(error::kTooManyRedirects, "There were too many redirects.");
    }
    --redirects_left_;
    // A relative Location is resolved against the current target.
    next = target_;
  } else {
    redirects_left_ = max_redirects_;
  }
  const UrlEncoding encoding =
      is_redirect ? UrlEncoding{.path = encode_redirect_, .query = encode_url_.query} : encode_url_;
  // Parsed into next, so that a bad URL leaves target_ and the credentials as they were.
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
    // This matters when the Location names its own user; without one, authorization_ is cleared
    // below whatever the scheme.
    if (auth_scheme_ == HttpAuthScheme::kProprietary || auth_scheme_ == HttpAuthScheme::kOAuth) {
      authorization_.Clear();
    }
  } else if (carries_user || (is_redirect && follow_redirects_ != 1)) {
    // A URL without credentials otherwise leaves the earlier ones in place, as does a same-origin
    // redirect in mode 1.
    user_ = next.user;
    password_ = next.password;
  }
  // Compared before target_ is overwritten below.
  const bool host_changed = !next.host.EqualsNoCase(target_.host) || next.port != target_.port;
  url_.Assign(url);
  target_ = std::move(next);
  if (!is_redirect) caller_target_ = target_;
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
  // An ASCII name stays as written (DNS folds its case); an address literal is no name.
  const std::string_view text = host;
  if ((!Has8Bit(text) && text.find('%') == std::string_view::npos) || text.starts_with('['))
    return Status::Ok();
  // UTS 46: mapped, then each label beyond ASCII as "xn--" and its Punycode.
  ByteString ascii;
  // Built apart because text still views host, which thus stays unchanged on failure.
  VM_TRY(ascii.AppendIdnaHost(text));
  host = std::move(ascii);
  return Status::Ok();
}

}  // namespace vellumark
