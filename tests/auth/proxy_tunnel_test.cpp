/*
 * Plays the proxy's side of a CONNECT handshake by passing hand-written replies to a
 * FirewallTunnel and comparing the requests and error texts it produces. Begin writes the first
 * CONNECT into `request`; Consume then takes the reply in one or more pieces and writes the next
 * request, hands back tunnelled bytes in `rest`, or returns kTunnelRefused with the reason in
 * `why`. The last test leaves the tunnel aside and follows the UseNTLMV2 setting from a client's
 * configuration to its token generator.
 */
#include <gtest/gtest.h>

#include <string>

#include "auth/proxy_tunnel_authenticator.h"
#include "net/errors.h"
#include "net/firewall_tunnel.h"
#include "tls/line_client.h"

namespace vellumark {
namespace {

// The tunnel's exchange with a proxy that challenges, fed by hand; squid judges the answers in
// the HTTP client's tunnel tests.
class ProxyTunnel : public testing::Test {
 protected:
  void SetUp() override {
    tunnel_.SetHost("proxy");
    tunnel_.SetUser("alice");
    tunnel_.SetPassword("Open sesame");
    tunnel_.set_authenticator(&authenticator_);
  }

  // The order of these members matters: authenticator_ is constructed from socket_, and tunnel_ is
  // destroyed before the authenticator it points to.
  SocketBase socket_;
  ProxyTunnelAuthenticator authenticator_{socket_};
  FirewallTunnel tunnel_;
};

// Ends after a header line, without the blank line, so that the tests can append headers. The
// length of 5 matches the `body!` they send.
const std::string k407 = "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 5\r\n";

TEST_F(ProxyTunnel, AnswersADigestChallengeOnTheSameConnection) {
  tunnel_.SetType(FirewallType::kTunnelDigest);
  ByteString request;
  ByteString rest;
  ByteString why;
  ASSERT_TRUE(tunnel_.Begin("example.org", 443, request, why).ok());
  EXPECT_EQ(request, "CONNECT example.org:443 HTTP/1.1\r\nHost: example.org:443\r\n\r\n");
  request.Clear();
  // Basic is listed before Digest, so the tunnel cannot just take the first challenge; it has to
  // find the scheme it is set to.
  const std::string answer = k407 +
                             "Proxy-Authenticate: Basic realm=\"x\"\r\n"
                             "Proxy-Authenticate: Digest realm=\"vm proxy\", nonce=\"abc\", "
                             "qop=\"auth\"\r\n\r\nbody!";
  // The body comes in a second piece; the next request waits for it.
  ASSERT_TRUE(tunnel_.Consume(answer.substr(0, answer.size() - 2), request, rest, why).ok());
  EXPECT_TRUE(request.empty());
  // The first piece held the headers and `bod`, three of the five body bytes. Answering before
  // `y!` arrives would leave those two bytes to be read as the start of the next reply.
  ASSERT_TRUE(tunnel_.Consume(answer.substr(answer.size() - 2), request, rest, why).ok())
      << why.view();
  EXPECT_TRUE(request.StartsWith("CONNECT example.org:443 HTTP/1.1\r\n"));
  EXPECT_NE(
      request.view().find("Proxy-Authorization: Digest username=\"alice\", realm=\"vm proxy\", "
                          "nonce=\"abc\", uri=\"example.org:443\""),
      std::string_view::npos)
      << request.view();
  // A second challenge is a refusal.
  request.Clear();
  EXPECT_EQ(tunnel_.Consume(answer, request, rest, why), error::kTunnelRefused);
  EXPECT_EQ(why, "Firewall Error: HTTP/1.1 407 Proxy Authentication Required");
}

TEST_F(ProxyTunnel, SendsTheNtlmMessagesUnderItsScheme) {
  // With NTLM the client speaks first, so the opening CONNECT already carries a token, unlike with
  // Digest. The second round reuses tunnel_, so Begin must also start over after a finished
  // exchange.
  for (const auto type : {FirewallType::kTunnelNtlm, FirewallType::kTunnelNegotiate}) {
    const std::string scheme = type == FirewallType::kTunnelNtlm ? "NTLM" : "Negotiate";
    SCOPED_TRACE(scheme);
    tunnel_.SetType(type);
    ByteString request;
    ByteString rest;
    ByteString why;
    ASSERT_TRUE(tunnel_.Begin("example.org", 443, request, why).ok()) << why.view();
    EXPECT_NE(request.view().find("Proxy-Authorization: " + scheme + " TlRMTVNTUAAB"),
              std::string_view::npos);
    // The MS-NLMP 4.2 Challenge, without its target information.
    const std::string challenge =
        "TlRMTVNTUAACAAAADAAMADgAAAAzgoriASNFZ4mrze8AAAAAAAAAAAAAAAAAAAAABgBwFwAAAA9TAGUAcgB2AGUA"
        "cgA=";
    request.Clear();
    ASSERT_TRUE(
        tunnel_
            .Consume(k407 + "Proxy-Authenticate: " + scheme + " " + challenge + "\r\n\r\nbody!",
                     request, rest, why)
            .ok())
        << why.view();
    EXPECT_NE(request.view().find("Proxy-Authorization: " + scheme + " TlRMTVNTUAAD"),
              std::string_view::npos);
    // Bytes behind the blank line of the 200 reply belong to the tunnelled stream. They must come
    // back in `rest`, or the caller would lose its beginning.
    request.Clear();
    ASSERT_TRUE(
        tunnel_.Consume("HTTP/1.1 200 Connection established\r\n\r\ntarget", request, rest, why)
            .ok());
    EXPECT_TRUE(tunnel_.done());
    EXPECT_EQ(rest, "target");
  }
}

TEST_F(ProxyTunnel, RefusesChallengesItCannotAnswer) {
  tunnel_.SetType(FirewallType::kTunnelNtlm);
  const struct {
    const char* name;
    std::string answer;
    const char* text;
  } kCases[] = {
      {"another scheme", k407 + "Proxy-Authenticate: Basic realm=\"x\"\r\n\r\nbody!",
       "Firewall Error: HTTP/1.1 407 Proxy Authentication Required"},
      {"connection closed", k407 + "Proxy-Authenticate: NTLM\r\nConnection: close\r\n\r\nbody!",
       "The proxy closes the connection after its challenge."},
      {"huge body",
       "HTTP/1.1 407 No\r\nContent-Length: 99999999\r\nProxy-Authenticate: NTLM x\r\n\r\n",
       "The proxy's challenge has too long a body."},
  };
  // Begin succeeds in each case; the refusal comes from Consume. NTLM needs the same connection
  // for its next message, so `Connection: close` ends the exchange, and the huge body is refused
  // on its announced length, before a byte of it has arrived.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ByteString request;
    ByteString rest;
    ByteString why;
    ASSERT_TRUE(tunnel_.Begin("example.org", 443, request, why).ok());
    EXPECT_EQ(tunnel_.Consume(c.answer, request, rest, why), error::kTunnelRefused);
    EXPECT_EQ(why, c.text);
  }
  // Without an authenticator the authenticated kinds are not begun at all.
  FirewallTunnel bare;
  bare.SetHost("proxy");
  bare.SetType(FirewallType::kTunnelDigest);
  ByteString request;
  ByteString why;
  EXPECT_EQ(bare.Begin("example.org", 443, request, why), error::kTunnelRefused);
}

TEST(UseNtlmV2, ReachesTheSocketsTokenGenerator) {
  LineClient client;
  ASSERT_TRUE(client.DoConfig("UseNTLMV2").ok());
  EXPECT_EQ(client.config_answer(), "1");
  ASSERT_TRUE(client.DoConfig("UseNTLMV2=0").ok());
  // A generator installed later takes the value, and the generator's value is what is answered.
  ProxyTunnelAuthenticator authenticator(client);
  auto* generator = static_cast<AuthTokenGenerator*>(client.auth_token_generator());
  EXPECT_EQ(generator->use_ntlmv2(), 0);
  ASSERT_TRUE(client.DoConfig("UseNTLMV2=1").ok());
  EXPECT_EQ(generator->use_ntlmv2(), 1);
  // This change bypasses DoConfig, so answering with the `1` configured above would fail the check
  // below.
  generator->set_use_ntlmv2(0);
  ASSERT_TRUE(client.DoConfig("UseNTLMV2").ok());
  EXPECT_EQ(client.config_answer(), "0");
}

}  // namespace
}  // namespace vellumark
