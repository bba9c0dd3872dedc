#include <gtest/gtest.h>

#include <string>

#include "http/http_client.h"
#include "http/socket_connection.h"
#include "net/errors.h"
#include "support/expect.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

// The socket layer's CONNECT tunnel with Digest, NTLM and Negotiate proxy authentication, through
// squid to Python's http.server: set as the client's firewall for http, and chosen by the proxy
// settings for https, with nginx in front of the server for TLS.
class TunnelAuthentication : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    dir_.IssueCa("root");
    if (!test::StartWebPeer(web_, dir_.path(), {}, why) ||
        !test::StartTlsFront(dir_, "root", web_.port(), tls_front_, why)) {
      PEER_MISSING(why);
    }
  }

  /// Skips or fails the test, saying why, when squid does not start; a skip or failure here ends
  /// only this function, so the test returns after it when one came.
  void StartSquid(const std::string& scheme) {
    std::string why;
    int port = 0;
    if (!test::StartAuthSquid(dir_, scheme, squid_, port, why)) PEER_MISSING(why);
  }

  /// A GET through the tunnel; the error text when it fails.
  std::string Fetch(int type, const std::string& user, const std::string& password) {
    HttpClient client(std::make_unique<SocketConnection>());
    client.set_firewall({.type = type,
                         .host = "127.0.0.1",
                         .port = squid_.port(),
                         .user = ByteString(user),
                         .password = ByteString(password)});
    const Status status = client.Get("http://127.0.0.1:" + std::to_string(web_.port()) + "/text/5");
    if (!status.ok()) return "error " + std::string(client.last_error_text().view());
    return std::string(client.transferred_data().view());
  }

  /// An https GET with the proxy settings of `scheme`; the code and error text when it fails.
  std::string FetchTls(HttpAuthScheme scheme, const std::string& user,
                       const std::string& password) {
    auto connection = std::make_unique<SocketConnection>();
    connection->tls_settings().server_ca_certs = dir_.Path("root.pem");
    HttpClient client(std::move(connection));
    client.SetProxy("127.0.0.1", squid_.port());
    client.SetProxyAuthScheme(scheme);
    client.SetProxyUser(user);
    client.SetProxyPassword(password);
    const Status status =
        client.Get("https://127.0.0.1:" + std::to_string(tls_front_.port()) + "/text/6");
    if (!status.ok()) {
      return "error " + std::to_string(status.code()) + " " +
             std::string(client.last_error_text().view());
    }
    return std::string(client.transferred_data().view());
  }

  test::Pki dir_;
  test::PeerProcess web_;
  test::PeerProcess tls_front_;
  test::PeerProcess squid_;
};

TEST_F(TunnelAuthentication, AnswersSquidsDigestChallenge) {
  StartSquid("digest");
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_EQ(Fetch(6, "alice", "Open sesame"), "xxxxx");
  // The helper judges the digest: a wrong password meets a second challenge.
  EXPECT_EQ(Fetch(6, "alice", "Open sesam").substr(0, 43),
            "error Firewall Error: HTTP/1.1 407 Proxy Au");
  EXPECT_EQ(FetchTls(HttpAuthScheme::kDigest, "alice", "Open sesame"), "xxxxxx");
  EXPECT_EQ(FetchTls(HttpAuthScheme::kDigest, "alice", "Open sesam").substr(0, 47),
            "error 151 Firewall Error: HTTP/1.1 407 Proxy Au");
}

TEST_F(TunnelAuthentication, TakesBothNtlmLegsOnTheTunnelsConnection) {
  StartSquid("ntlm");
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_EQ(Fetch(4, "EXAMPLE\\alice", "Open sesame"), "xxxxx");
  EXPECT_EQ(FetchTls(HttpAuthScheme::kNtlm, "EXAMPLE\\alice", "Open sesame"), "xxxxxx");
}

TEST_F(TunnelAuthentication, TakesNtlmAfterDigestOnOneClient) {
  // One client, first through a Digest proxy (right and wrong password), then through an NTLM one.
  // Each squid keeps its configuration and pid file in a folder of its own.
  test::TempDir digest_dir;
  test::PeerProcess digest_squid;
  std::string why;
  int port = 0;
  if (!test::StartAuthSquid(digest_dir, "digest", digest_squid, port, why)) PEER_MISSING(why);
  StartSquid("ntlm");
  if (IsSkipped() || HasFatalFailure()) return;
  auto connection = std::make_unique<SocketConnection>();
  connection->tls_settings().server_ca_certs = dir_.Path("root.pem");
  HttpClient client(std::move(connection));
  const std::string url = "https://127.0.0.1:" + std::to_string(tls_front_.port()) + "/text/6";
  client.SetProxy("127.0.0.1", digest_squid.port());
  client.SetProxyAuthScheme(HttpAuthScheme::kDigest);
  client.SetProxyUser("alice");
  client.SetProxyPassword("Open sesame");
  ASSERT_OK(client.Get(url)) << client.last_error_text().view();
  // The wrong password fails at the proxy's second challenge, not on a closed connection.
  client.SetProxyPassword("Open sesam");
  EXPECT_FALSE(client.Get(url).ok());
  EXPECT_EQ(client.last_error_text().view().substr(0, 41),
            "Firewall Error: HTTP/1.1 407 Proxy Authen");
  client.SetProxy("127.0.0.1", squid_.port());
  client.SetProxyAuthScheme(HttpAuthScheme::kNtlm);
  client.SetProxyUser("EXAMPLE\\alice");
  client.SetProxyPassword("Open sesame");
  ASSERT_OK(client.Get(url)) << client.last_error_text().view();
  EXPECT_EQ(client.transferred_data(), "xxxxxx");
}

TEST_F(TunnelAuthentication, SendsNtlmUnderNegotiate) {
  // The wrapper hands an NTLM token under Negotiate to its NTLM helper.
  StartSquid("negotiate");
  if (IsSkipped() || HasFatalFailure()) return;
  EXPECT_EQ(Fetch(5, "EXAMPLE\\alice", "Open sesame"), "xxxxx");
  EXPECT_EQ(FetchTls(HttpAuthScheme::kNegotiate, "EXAMPLE\\alice", "Open sesame"), "xxxxxx");
}

TEST(TunnelClosed, FailsAtOnceWhenTheProxyClosesTheOpenedTunnel) {
  // A proxy that opens the tunnel and hangs up before TLS has begun: the connection ends with
  // what happened, not with the deadline's "Timeout.".
  test::TempDir dir;
  dir.Write("proxy.py", R"(
import socket
server = socket.socket()
server.bind(('127.0.0.1', 0))
server.listen(1)
print(server.getsockname()[1], flush=True)
while True:
    client, _ = server.accept()
    request = b''
    while b'\r\n\r\n' not in request:
        data = client.recv(4096)
        if not data:
            break
        request += data
    client.sendall(b'HTTP/1.1 200 Connection established\r\n\r\n')
    client.close()
)");
  test::PeerProcess proxy;
  std::string why;
  if (!proxy.StartPrintingPort({"/usr/bin/python3", "-u", dir.Path("proxy.py")}, dir.path(), why)) {
    PEER_MISSING(why);
  }
  HttpClient client(std::make_unique<SocketConnection>());
  client.set_timeout_ms(5000);
  client.set_firewall({.type = 1, .host = "127.0.0.1", .port = proxy.port()});
  EXPECT_FALSE(client.Get("https://127.0.0.1:9/").ok());
  EXPECT_NE(client.last_error_text(), "Timeout.");
}

TEST(TunnelNtlmVersion, FollowsTheClientsSetting) {
  // The client's own generator and the one of its connection, which the tunnel uses, go together.
  auto connection = std::make_unique<SocketConnection>();
  ConfigurableObject* link = connection->settings();
  HttpClient client(std::move(connection));
  ASSERT_OK(client.DoConfig("UseNTLMV2=0"));
  ASSERT_OK(client.DoConfig("UseNTLMV2"));
  EXPECT_EQ(client.config_answer(), "0");
  ASSERT_OK(link->DoConfig("UseNTLMV2"));
  EXPECT_EQ(link->config_answer(), "0");
  ASSERT_OK(client.DoConfig("UseNTLMV2=1"));
  ASSERT_OK(link->DoConfig("UseNTLMV2"));
  EXPECT_EQ(link->config_answer(), "1");
  // The connection is a line client, which keeps MaskSensitiveData (on by default).
  ASSERT_OK(client.DoConfig("MaskSensitiveData"));
  EXPECT_EQ(client.config_answer(), "True");
}

}  // namespace
}  // namespace vellumark
