#include <gtest/gtest.h>
#include <unistd.h>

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
    if (access("/usr/sbin/squid", X_OK) != 0) PEER_MISSING("squid is needed");
    dir_.IssueCa("root");
    if (!test::StartWebPeer(web_, dir_.path(), {}, why) ||
        !test::StartTlsFront(dir_, "root", web_.port(), tls_front_, why)) {
      PEER_MISSING(why);
    }
    dir_.Run("chmod 755 . && echo 'alice:Open sesame' > users && chmod 644 users");
  }

  /// Squid with one authentication scheme; its helper lines follow "auth_param ".
  void StartSquid(const std::string& helper_lines) {
    const int port = test::FreePort();
    dir_.Write("squid.conf", "http_port 127.0.0.1:" + std::to_string(port) + "\npid_filename " +
                                 dir_.Path("squid.pid") + "\ncache_log " + dir_.Path("cache.log") +
                                 "\naccess_log none\ncache deny all\nshutdown_lifetime 0 seconds\n"
                                 "pinger_enable off\n" +
                                 helper_lines +
                                 "acl users proxy_auth REQUIRED\nhttp_access allow users\n"
                                 "http_access deny all\n");
    std::string why;
    if (!squid_.StartOnPort({"/usr/sbin/squid", "-N", "-f", dir_.Path("squid.conf")}, dir_.path(),
                            port, why)) {
      PEER_MISSING(why);
    }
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
  if (access("/usr/lib/squid/digest_file_auth", X_OK) != 0) {
    PEER_MISSING("squid's digest_file_auth is needed");
  }
  StartSquid("auth_param digest program /usr/lib/squid/digest_file_auth " + dir_.Path("users") +
             "\nauth_param digest realm vm proxy\nauth_param digest children 1\n");
  EXPECT_EQ(Fetch(6, "alice", "Open sesame"), "xxxxx");
  // The helper judges the digest: a wrong password meets a second challenge.
  EXPECT_EQ(Fetch(6, "alice", "Open sesam").substr(0, 43),
            "error Firewall Error: HTTP/1.1 407 Proxy Au");
  EXPECT_EQ(FetchTls(HttpAuthScheme::kDigest, "alice", "Open sesame"), "xxxxxx");
  EXPECT_EQ(FetchTls(HttpAuthScheme::kDigest, "alice", "Open sesam").substr(0, 47),
            "error 151 Firewall Error: HTTP/1.1 407 Proxy Au");
}

TEST_F(TunnelAuthentication, TakesBothNtlmLegsOnTheTunnelsConnection) {
  if (access("/usr/lib/squid/ntlm_fake_auth", X_OK) != 0) {
    PEER_MISSING("squid's ntlm_fake_auth is needed");
  }
  StartSquid("auth_param ntlm program /usr/lib/squid/ntlm_fake_auth\nauth_param ntlm children 1\n");
  EXPECT_EQ(Fetch(4, "EXAMPLE\\alice", "Open sesame"), "xxxxx");
  EXPECT_EQ(FetchTls(HttpAuthScheme::kNtlm, "EXAMPLE\\alice", "Open sesame"), "xxxxxx");
}

TEST_F(TunnelAuthentication, SendsNtlmUnderNegotiate) {
  // The wrapper hands an NTLM token under Negotiate to its NTLM helper.
  if (access("/usr/lib/squid/negotiate_wrapper_auth", X_OK) != 0 ||
      access("/usr/lib/squid/ntlm_fake_auth", X_OK) != 0) {
    PEER_MISSING("squid's negotiate_wrapper_auth and ntlm_fake_auth are needed");
  }
  StartSquid(
      "auth_param negotiate program /usr/lib/squid/negotiate_wrapper_auth --ntlm "
      "/usr/lib/squid/ntlm_fake_auth --kerberos /usr/lib/squid/negotiate_kerberos_auth\n"
      "auth_param negotiate children 1\n");
  EXPECT_EQ(Fetch(5, "EXAMPLE\\alice", "Open sesame"), "xxxxx");
  EXPECT_EQ(FetchTls(HttpAuthScheme::kNegotiate, "EXAMPLE\\alice", "Open sesame"), "xxxxxx");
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
