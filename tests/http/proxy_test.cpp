#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/errors.h"
#include "http/http_client.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/socks4_server.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

// The client through squid, as a plain proxy and as a CONNECT tunnel, both with Basic proxy
// authentication, and through dante as a SOCKS 5 tunnel; behind them Python's http.server, and
// nginx in front of it for TLS.
class Proxies : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    pki_.IssueCa("root");
    if (!test::StartWebPeer(web_, pki_.path(), {}, why) ||
        !test::StartTlsFront(pki_, "root", web_.port(), tls_front_, why)) {
      PEER_MISSING(why);
    }
    auto connection = std::make_unique<SocketConnection>();
    connection->tls_settings().server_ca_certs = pki_.Path("root.pem");
    client_ = std::make_unique<HttpClient>(std::move(connection), &log_);
  }

  /// The lines of the proxy tunnel's exchange.
  struct TunnelLog : HttpEventListener {
    Status FireLog(int level, std::string_view message, std::string_view type) override {
      if (type.starts_with("Firewall")) lines.push_back(Concat(level, ' ', type, ' ', message));
      return Status::Ok();
    }
    std::vector<ByteString> lines;
  } log_;

  /// Skips or fails the test, saying why, when squid does not start; a skip or failure here ends
  /// only this function, so the test returns after it when one came.
  void StartSquid() {
    const int port = test::FreePort();
    pki_.Run("chmod 755 . && printf 'u:%s\\n' \"$(openssl passwd -apr1 p)\" > passwd");
    pki_.Write("squid.conf", "http_port 127.0.0.1:" + std::to_string(port) + "\npid_filename " +
                                 pki_.Path("squid.pid") +
                                 "\ncache deny all\naccess_log none\nshutdown_lifetime 0 seconds\n"
                                 "cache_store_log none\ncache_log " +
                                 pki_.Path("cache.log") +
                                 "\nauth_param basic program /usr/lib/squid/basic_ncsa_auth " +
                                 pki_.Path("passwd") +
                                 "\nacl authed proxy_auth REQUIRED\nhttp_access allow authed\n"
                                 "http_access deny all\n");
    std::string why;
    if (!test::StartSquid(proxy_, pki_.path(), pki_.Path("squid.conf"), port, why,
                          pki_.Path("cache.log"))) {
      PEER_MISSING(why);
    }
  }

  std::string Web(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(web_.port()) + path;
  }
  std::string Tls(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(tls_front_.port()) + path;
  }

  test::Pki pki_;
  test::PeerProcess web_;
  test::PeerProcess tls_front_;
  test::PeerProcess proxy_;
  std::unique_ptr<HttpClient> client_;
};

TEST_F(Proxies, GoesDirectToTheExceptionsAndWhileTheProxyIsToBeDetected) {
  StartSquid();
  if (IsSkipped() || HasFatalFailure()) return;
  // Squid wants credentials that the client lacks: a 407 shows the request went by it.
  client_->SetProxy("127.0.0.1", proxy_.port());
  EXPECT_EQ(client_->Get(Web("/text/3")), error::kHttpProtocol);
  EXPECT_EQ(client_->status_code(), 407);

  const struct {
    const char* name;
    std::string exceptions;
    bool auto_detect;
    bool direct;
  } kCases[] = {
      {"the target's address", "example.org;127.0.0.1", false, true},
      {"its address and port", "127.0.0.1:" + std::to_string(web_.port()), false, true},
      {"another port only", "127.0.0.1:1", false, false},
      {"names without a dot", "<local>", false, false},
      {"a proxy to be detected", "", true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_OK(client_->DoConfig(Concat("ProxyExceptionsList=", c.exceptions)));
    client_->connection_settings().proxy.auto_detect = c.auto_detect;
    const Status status = client_->Get(Web("/text/3"));
    if (c.direct) {
      ASSERT_OK(status) << client_->last_error_text().view();
      EXPECT_EQ(client_->transferred_data(), "xxx");
      EXPECT_TRUE(client_->sent_headers().StartsWith("GET /text/3 HTTP/1.1"));
    } else {
      EXPECT_EQ(client_->status_code(), 407);
    }
  }
}

TEST_F(Proxies, GoesThroughSquidWithBasicAuthentication) {
  StartSquid();
  if (IsSkipped() || HasFatalFailure()) return;
  client_->SetProxy("127.0.0.1", proxy_.port());
  EXPECT_EQ(client_->Get(Web("/text/5")), error::kHttpProtocol);
  EXPECT_EQ(client_->status_code(), 407);
  EXPECT_TRUE(client_->last_error_text().StartsWith("Proxy error: HTTP protocol error. 407"));

  client_->SetProxyUser("u");
  client_->SetProxyPassword("p");
  ASSERT_OK(client_->Get(Web("/text/5"))) << client_->last_error_text().view();
  EXPECT_EQ(client_->transferred_data(), "xxxxx");
  EXPECT_TRUE(client_->sent_headers().StartsWith("GET http://127.0.0.1:"));

  // https goes through a CONNECT tunnel, and the request inside it names only the path.
  EXPECT_TRUE(log_.lines.empty());
  ASSERT_OK(client_->Get(Tls("/text/6"))) << client_->last_error_text().view();
  EXPECT_EQ(client_->transferred_data(), "xxxxxx");
  EXPECT_TRUE(client_->sent_headers().StartsWith("GET /text/6 HTTP/1.1"));
  // The tunnel's request and squid's answer are logged, the credentials ("u:p" is "dTpw" in
  // base64) masked.
  ASSERT_EQ(log_.lines.size(), 2U);
  const std::string authority = "127.0.0.1:" + std::to_string(tls_front_.port());
  EXPECT_EQ(log_.lines[0], "1 FirewallRequest CONNECT " + authority + " HTTP/1.1\r\nHost: " +
                               authority + "\r\nProxy-Authorization: Basic ******\r\n\r\n");
  EXPECT_TRUE(log_.lines[1].StartsWith("1 FirewallResponse HTTP/1.1 200 ")) << log_.lines[1].view();

  // Below LogLevel 1 nothing is logged.
  log_.lines.clear();
  client_->SetLogLevel(0);
  ASSERT_OK(client_->Get(Tls("/text/6"))) << client_->last_error_text().view();
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(Proxies, GoesThroughASocks5Tunnel) {
  const int port = test::FreePort();
  test::Socks5Server socks;
  std::string why;
  if (!socks.Start(proxy_, pki_, port, 0, why)) PEER_MISSING(why);
  client_->set_firewall({.type = 3, .host = "127.0.0.1", .port = port});
  ASSERT_OK(client_->Get(Web("/text/7"))) << client_->last_error_text().view();
  EXPECT_EQ(client_->transferred_data(), "xxxxxxx");
  ASSERT_OK(client_->Get(Tls("/gzip"))) << client_->last_error_text().view();
  EXPECT_TRUE(client_->transferred_data().StartsWith("compressed body"));
}

// SOCKS 4 carries an IPv4 address alone: a target given by name is resolved by the client, and
// one that does not resolve is refused in words.
TEST_F(Proxies, ResolvesANameForASocks4Tunnel) {
  const int port = test::FreePort();
  test::Socks4Server socks;
  std::string why;
  if (!socks.Start(pki_, port, why)) PEER_MISSING(why);
  client_->set_firewall({.type = 2, .host = "127.0.0.1", .port = port});
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    ASSERT_OK(
        client_->Get("http://" + std::string(host) + ":" + std::to_string(web_.port()) + "/text/4"))
        << client_->last_error_text().view();
    EXPECT_EQ(client_->transferred_data(), "xxxx");
  }
  EXPECT_FALSE(client_->Get("http://nowhere.invalid/").ok());
  EXPECT_TRUE(client_->last_error_text().StartsWith(
      "SOCKS 4 needs an IPv4 address for nowhere.invalid: Could not resolve host name"))
      << client_->last_error_text().view();
}

}  // namespace
}  // namespace vellumark
