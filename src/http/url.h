#pragma once

#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// Where a request goes: the parts of a URL that the client connects to and asks for.
struct HttpTarget {
  ByteString scheme = "http";
  ByteString host;
  int port = 80;
  /// The path with its query; "/" at least.
  ByteString path = "/";
  ByteString user;
  ByteString password;
  /// The host was an IPv6 literal in brackets.
  bool ipv6 = false;

  bool IsHttps() const;
  /// The port that a URL of this scheme leaves out: 443 for https, else 80.
  int DefaultPort() const { return IsHttps() ? 443 : 80; }
  /// For the Host header and :authority: an IPv6 literal in brackets without its zone, and the port
  /// when it is not the scheme's (RFC 9110 7.2, RFC 3986 3.2.2).
  ByteString Authority() const;
  /// scheme://authority, for a request through a proxy.
  ByteString Origin() const;
  /// Whether `other` is reached over the same connection: same scheme, host and port.
  bool SameOrigin(const HttpTarget& other) const;
};

struct UrlEncoding {
  /// Percent-encode the path.
  bool path = false;
  /// With `path`, percent-encode the query too.
  bool query = true;
};

/// Reads `url` into `target`, whose values stand for the parts that the URL leaves out. A caller's
/// URL may lack the scheme ("host/path"); a redirect's Location may be a path or a reference
/// relative to the current path (RFC 9110 10.2.2). Fails with kNoServer for an IPv6 literal whose
/// bracket is never closed, and with kHttpProtocol for a control byte in the host or in the path
/// as it will be sent.
Status ParseUrl(std::string_view url, bool is_redirect, UrlEncoding encoding, HttpTarget& target);

}  // namespace vellumark
