#pragma once

#include "core/inline_string.h"

namespace vellumark {

/// A tunnel through which connections are made. The numbers are those of the C interface.
struct FirewallSettings {
  int type = 0;
  bool auto_detect = false;
  ByteString host;
  int port = 0;
  ByteString user;
  ByteString password;
  /// The URI that a Digest answer of the tunnel names; empty for the target's host and port.
  ByteString digest_uri;
};

/// An HTTP proxy. The numbers are those of the C interface.
struct ProxySettings {
  int auth_scheme = 0;
  /// The proxy is to be found rather than set: no lookup is made, so requests go direct.
  bool auto_detect = false;
  ByteString server;
  int port = 80;
  /// 0 by scheme, 1 TLS on, 2 TLS off, 3 TLS through a tunnel of the proxy.
  int ssl = 0;
  ByteString user;
  ByteString password;
  /// Hosts reached without the proxy, in the form of FirewallTunnel::SetExceptions.
  ByteString exceptions;
};

}  // namespace vellumark
