#pragma once

#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

enum class FirewallType : int;

/// What the proxy tunnel needs to answer a proxy's Digest, NTLM or Negotiate challenge. The
/// answers are made in a layer above the sockets, which installs its implementation in the tunnel.
class TunnelAuthenticator {
 public:
  virtual ~TunnelAuthenticator() = default;

  /// The Proxy-Authorization value of the next CONNECT request for `authority` (host:port):
  /// `challenge` is what the proxy's Proxy-Authenticate header holds after the scheme word, empty
  /// for the first request. An empty value sends no header. A failure leaves its reason in
  /// `error_text`.
  virtual Status Answer(FirewallType type, std::string_view user, std::string_view password,
                        std::string_view authority, std::string_view challenge, ByteString& value,
                        ByteString& error_text) = 0;
};

}  // namespace vellumark
