#include "http/url.h"

#include <algorithm>

#include "core/string_util.h"
#include "http/errors.h"

namespace vellumark {
namespace {

// The bytes that a path keeps as they are; any other goes out percent-encoded, so that a sequence
// already encoded is encoded again.
bool KeptInPath(char c) {
  return IsLetter(c) || IsDigit(c) || c == '&' || c == '*' || c == '-' || c == '.' || c == '/' ||
         c == '@' || c == '_';
}

bool KeptInQuery(char c) { return c == '=' || (c != '/' && KeptInPath(c)); }

void EncodePath(ByteString& path, UrlEncoding encoding) {
  if (!encoding.path) return;
  std::string_view rest = path.view();
  const std::string_view before = CutAtChar(rest, '?');
  const bool has_query = before.size() < path.size();
  ByteString encoded;
  encoded.AppendPercentEncoded(before, KeptInPath);
  if (has_query && !rest.empty()) {
    encoded.AppendChar('?');
    if (encoding.query) {
      encoded.AppendPercentEncoded(rest, KeptInQuery);
    } else {
      encoded.Append(rest);
    }
  }
  path.Assign(encoded);
}

// RFC 3986 3.1: a letter, then letters, digits, "+", "-" and ".".
bool IsScheme(std::string_view text) {
  if (text.empty() || !IsLetter(text[0])) return false;
  for (const char c : text) {
    if (!IsLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Decimal digits up to the first other byte; a port of 0 or past 65535 leaves the current one.
void ReadPort(std::string_view text, int& port) {
  int value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) break;
    value = value * 10 + (c - '0');
    if (value > 65535) return;
  }
  if (value > 0) port = value;
}

// host[:port][/path], with user information before an '@' (RFC 3986 3.2).
Status ReadAuthority(std::string_view text, HttpTarget& target, ByteString& path) {
  const size_t path_start = text.find_first_of("/?");
  if (path_start == std::string_view::npos) {
    path.Append("/");
  } else {
    path.Append(text.substr(path_start));
    text = text.substr(0, path_start);
  }
  std::string_view user_info;
  if (const size_t at = text.rfind('@'); at != std::string_view::npos) {
    user_info = text.substr(0, at);
    text = text.substr(at + 1);
  }
  std::string_view host = text;
  std::string_view port_text;
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return error::kNoServer;
    host = text.substr(1, close - 1);
    std::string_view after = text.substr(close + 1);
    if (after.starts_with(':')) port_text = after.substr(1);
    target.ipv6 = true;
  } else if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port_text = text.substr(colon + 1);
  }
  ReadPort(port_text, target.port);
  target.host.Assign(host);
  if (!user_info.empty()) {
    std::string_view password = user_info;
    const std::string_view user = CutAtChar(password, ':');
    target.user.Assign(user);
    target.password.Assign(user.size() < user_info.size() ? password : std::string_view());
  }
  return Status::Ok();
}

// RFC 3986 2 has no place for a control byte in a URL; left in the host or the path it would end
// the request line (RFC 9112 3) and start a header of the sender's choosing.
bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) == 0x7F;
  });
}

}  // namespace

bool HttpTarget::IsHttps() const { return scheme.EqualsNoCase("https"); }

ByteString HttpTarget::Authority() const {
  ByteString text;
  if (host.Contains(":")) {
    std::string_view address = host.view();
    text.AppendChar('[');
    text.Append(CutAtChar(address, '%'));
    text.AppendChar(']');
  } else {
    text.Assign(host);
  }
  if (port != DefaultPort()) {
    text.AppendChar(':');
    text.AppendInt(port);
  }
  return text;
}

ByteString HttpTarget::Origin() const { return Concat(scheme, "://", Authority()); }

bool HttpTarget::SameOrigin(const HttpTarget& other) const {
  return scheme.EqualsNoCase(other.scheme) && host.EqualsNoCase(other.host) && port == other.port;
}

Status ParseUrl(std::string_view url, bool is_redirect, UrlEncoding encoding, HttpTarget& target) {
  HttpTarget parsed = target;
  parsed.user.Clear();
  parsed.password.Clear();
  ByteString path;
  std::string_view rest = url;
  // A caller's URL without "//" is still host[:port][/path].
  bool authority = !is_redirect;
  if (!rest.starts_with('/')) {
    const size_t colon = rest.find(':');
    const size_t slash = rest.find_first_of("/?#");
    if (colon != std::string_view::npos && colon < slash && IsScheme(rest.substr(0, colon))) {
      const std::string_view scheme = rest.substr(0, colon);
      rest = rest.substr(colon + 1);
      // "host:port" without a scheme is a caller's host, not a scheme named host.
      if (!is_redirect && !rest.starts_with("//") && !rest.empty() && IsDigit(rest[0])) {
        rest = url;
      } else {
        parsed.scheme.Assign(scheme);
        parsed.port = parsed.DefaultPort();
      }
    }
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    authority = true;
  } else if (is_redirect && rest.starts_with('/')) {
    path.Assign(rest);
  } else if (is_redirect) {
    // A reference relative to the current path (RFC 3986 5.2.3).
    if (rest.starts_with("./")) rest.remove_prefix(2);
    const std::string_view current = target.path.view().substr(0, target.path.view().find('?'));
    const size_t last_slash = current.rfind('/');
    path.Assign(last_slash == std::string_view::npos ? std::string_view("/")
                                                     : current.substr(0, last_slash + 1));
    path.Append(rest);
  }
  if (authority) {
    parsed.host.Clear();
    parsed.ipv6 = false;
    VM_TRY(ReadAuthority(rest, parsed, path));
  }
  if (path.empty()) path.Assign("/");
  if (path[0] == '?') path.Insert(0, "/");
  EncodePath(path, encoding);
  if (parsed.host.empty()) parsed.host.Assign(target.host);
  // What path encoding did not take away is refused, whoever gave the URL: a redirect, a
  // certificate's distribution point or the caller.
  if (HasControl(parsed.host) || HasControl(path)) return error::kHttpProtocol;
  parsed.path = std::move(path);
  target = std::move(parsed);
  return Status::Ok();
}

}  // namespace vellumark
