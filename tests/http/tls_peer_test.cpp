#include <gtest/gtest.h>

#include <string>

#include "http/errors.h"
#include "http/http_client.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

class TlsFront : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    pki_.IssueCa("root");
    if (!test::StartWebPeer(web_, pki_.path(), {}, why) ||
        !test::StartTlsFront(pki_, "root", web_.port(), nginx_, why)) {
      PEER_MISSING(why);
    }
    port_ = nginx_.port();
    auto connection = std::make_unique<SocketConnection>();
    connection_ = connection.get();
    client_ = std::make_unique<HttpClient>(std::move(connection));
  }
  std::string Url(const std::string& host, const std::string& path) const {
    return "https://" + host + ":" + std::to_string(port_) + path;
  }

  test::Pki pki_;
  test::PeerProcess web_;
  test::PeerProcess nginx_;
  int port_ = 0;
  SocketConnection* connection_ = nullptr;
  std::unique_ptr<HttpClient> client_;
};

TEST_F(TlsFront, FetchesOverTlsFromATrustedServer) {
  connection_->tls_settings().server_ca_certs = pki_.Path("root.pem");
  for (const char* path : {"/text/70000", "/chunked", "/gzip"}) {
    SCOPED_TRACE(path);
    ASSERT_OK(client_->Get(Url("127.0.0.1", path))) << client_->last_error_text().view();
    EXPECT_EQ(client_->status_code(), 200);
    EXPECT_FALSE(client_->transferred_data().empty());
  }
  client_->set_follow_redirects(1);
  ASSERT_OK(client_->Get(Url("localhost", "/redirect/307?to=/text/4")));
  EXPECT_EQ(client_->transferred_data(), "xxxx");
}

TEST_F(TlsFront, GoesThroughThePlatformAtTheLevelItNames) {
  connection_->tls_settings().server_ca_certs = pki_.Path("root.pem");
  ASSERT_OK(client_->DoConfig("UsePlatformHTTPClient=true"));
  // TLS 1.0 to 1.2, the default, and TLS 1.2 alone are levels of the platform.
  for (const char* protocols : {"4032", "3072"}) {
    SCOPED_TRACE(protocols);
    ASSERT_OK(client_->DoConfig(std::string("SSLEnabledProtocols=") + protocols));
    ASSERT_OK(client_->Get(Url("localhost", "/text/70000"))) << client_->last_error_text().view();
    EXPECT_EQ(client_->transferred_data(), std::string(70000, 'x'));
    ASSERT_OK(client_->DoConfig("SSLNegotiatedVersion"));
    EXPECT_EQ(client_->config_answer(), "TLS1.2");
  }
}

TEST_F(TlsFront, RefusesAServerItCannotTrust) {
  EXPECT_FALSE(client_->Get(Url("127.0.0.1", "/text/3")).ok());
  EXPECT_TRUE(client_->transferred_data().empty());
}

}  // namespace
}  // namespace vellumark
