#include "auth/proxy_tunnel_authenticator.h"

#include <memory>

#include "auth/errors.h"

namespace vellumark {

ProxyTunnelAuthenticator::ProxyTunnelAuthenticator(SocketBase& socket) : socket_(socket) {
  auto generator = std::make_unique<AuthTokenGenerator>();
  generator_ = generator.get();
  socket_.set_auth_token_generator(std::move(generator));
}

Status ProxyTunnelAuthenticator::Answer(FirewallType type, std::string_view user,
                                        std::string_view password, std::string_view authority,
                                        std::string_view challenge, ByteString& value,
                                        ByteString& error_text) {
  value.Clear();
  if (type == FirewallType::kTunnelDigest) {
    // The first CONNECT goes without credentials: the proxy's challenge brings the nonce.
    if (challenge.empty()) {
      digest_.Reset();
      return Status::Ok();
    }
    digest_.ResetChallenge();
    VM_TRY(digest_.ParseChallenge(challenge));
    digest_.SetCredentials(user, password);
    digest_.SetRequest("CONNECT", authority, "");
    // Squid refuses the quoted algorithm that a server's answer carries; proxies get none.
    if (const Status status = digest_.FormatAuthorization(value, false); !status.ok()) {
      error_text = digest_.error_text();
      return status;
    }
    return Status::Ok();
  }
  const std::string_view scheme = type == FirewallType::kTunnelNegotiate ? "Negotiate" : "NTLM";
  if (challenge.empty()) generator_->SetCredentials(scheme, user, password);
  ByteString token;
  if (const Status status = socket_.GetAuthToken(token, scheme, authority, challenge);
      !status.ok()) {
    error_text = socket_.last_error_text();
    return status;
  }
  value = Concat(scheme, " ", token.view());
  return Status::Ok();
}

}  // namespace vellumark
