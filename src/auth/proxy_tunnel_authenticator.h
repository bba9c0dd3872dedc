#pragma once

#include "auth/auth_token_generator.h"
#include "auth/digest_authenticator.h"
#include "net/firewall_tunnel.h"
#include "net/socket_base.h"

namespace vellumark {

/// The answers of a connection's proxy tunnel to Digest, NTLM and Negotiate challenges: Digest
/// from an authenticator of its own, NTLM and Negotiate from the socket's token generator, which
/// sends NTLM messages under either scheme.
class ProxyTunnelAuthenticator final : public TunnelAuthenticator {
 public:
  /// Installs a token generator in `socket`, which must outlive this object.
  explicit ProxyTunnelAuthenticator(SocketBase& socket);

  Status Answer(FirewallType type, std::string_view user, std::string_view password,
                std::string_view authority, std::string_view challenge, ByteString& value,
                ByteString& error_text) override;

  const DigestAuthenticator& digest() const { return digest_; }

 private:
  SocketBase& socket_;
  AuthTokenGenerator* generator_;
  DigestAuthenticator digest_;
};

}  // namespace vellumark
