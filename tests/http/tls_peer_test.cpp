#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "http/errors.h"
#include "http/http_client.h"
#include "http/pki_http_client.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/peer_process.h"
#include "support/pki.h"
#include "support/web_peers.h"
#include "tls/errors.h"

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

constexpr std::string_view kIncomplete =
    "Connection was closed before all data was received. Http response data is incomplete.";
// The platform's HTTP path names the part it had when the close came, the head or more, which
// depends on how the bytes arrived.
constexpr std::string_view kPlatformIncomplete = "Server disconnected ";

// RFC 8446 6.1 and RFC 9112 9.8: only the peer's close_notify ends a body that the close delimits;
// a close without it may be an attacker's, cutting the body short. A body framed by its length
// or by chunks ends by that framing, however the connection closes.
TEST(TlsClose, TakesABodyThatEndsWithTheConnectionOnlyAfterCloseNotify) {
  test::Pki pki;
  pki.IssueCa("root");
  pki.Issue("server", {.key = test::KeyKind::kP256,
                       .issuer = "root",
                       .extensions = "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"});
  const struct {
    const char* version;
    const char* framing;
    const char* ending;
    const char* setting;
    bool complete;
    Status code = error::kIncompleteBody;
    std::string_view text = kIncomplete;
  } kCases[] = {
      {"1.2", "close", "cut", "", false},
      {"1.2", "close", "notify", "", true},
      {"1.2", "length", "cut", "", true},
      {"1.2", "chunked", "cut", "", true},
      {"1.3", "close", "cut", "SSLEnabledProtocols=12288", false},
      {"1.3", "close", "notify", "SSLEnabledProtocols=12288", true},
      {"1.3", "length", "cut", "SSLEnabledProtocols=12288", true},
      // The provider behind the platform's interface tells the two closes apart as well.
      {"1.2", "close", "cut", "UseInternalSecurityAPI=false", false},
      {"1.2", "close", "notify", "UseInternalSecurityAPI=false", true},
      {"1.2", "close", "cut", "UsePlatformHTTPClient=true", false, error::kHttpProtocol,
       kPlatformIncomplete},
      {"1.2", "close", "notify", "UsePlatformHTTPClient=true", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.framing + " " + c.ending + " " + c.setting);
    test::PeerProcess peer;
    std::string why;
    ASSERT_TRUE(peer.StartPrintingPort(
        {"/usr/bin/python3", std::string(VELLUMARK_SOURCE_DIR) + "/tests/http/tls_closing_peer.py",
         pki.Path("server.pem"), pki.Path("server.key"), c.version, c.framing, c.ending},
        pki.path(), why))
        << why;
    auto connection = std::make_unique<SocketConnection>();
    // The first for the library's engine, the second for the platform's trust evaluation.
    connection->tls_settings().server_ca_certs = pki.Path("root.pem");
    connection->tls_settings().ca_cert_file_paths = pki.Path("root.pem");
    HttpClient client(std::move(connection));
    ASSERT_OK(client.DoConfig("Timeout=5"));
    if (*c.setting) {
      ASSERT_OK(client.DoConfig(c.setting));
    }
    const Status status = client.Get("https://127.0.0.1:" + std::to_string(peer.port()) + "/");
    if (c.complete) {
      ASSERT_OK(status) << client.last_error_text().view();
      EXPECT_EQ(client.transferred_data(), "the whole body\n");
    } else {
      EXPECT_EQ(status, c.code);
      EXPECT_TRUE(client.last_error_text().view().starts_with(c.text))
          << client.last_error_text().view();
    }
  }
}

// openssl's -www server answers without a length and ends with close_notify: the page is whole,
// and taken as soon as the server closes rather than at the time-out.
TEST(TlsClose, TakesAPageThatOpensslEndsWithCloseNotify) {
  if (!test::HaveProgram("openssl")) {
    PEER_MISSING("openssl is needed");
  }
  test::Pki pki;
  pki.IssueCa("root");
  pki.Issue("server", {.key = test::KeyKind::kP256,
                       .issuer = "root",
                       .extensions = "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"});
  for (const char* version : {"-tls1_2", "-tls1_3"}) {
    SCOPED_TRACE(version);
    test::PeerProcess server;
    const int port = test::FreePort();
    std::string why;
    ASSERT_TRUE(server.StartOnPort(
        {"openssl", "s_server", "-quiet", "-accept", std::to_string(port), "-cert",
         pki.Path("server.pem"), "-key", pki.Path("server.key"), "-www", version},
        pki.path(), port, why))
        << why;
    auto connection = std::make_unique<SocketConnection>();
    connection->tls_settings().server_ca_certs = pki.Path("root.pem");
    HttpClient client(std::move(connection));
    ASSERT_OK(client.DoConfig("Timeout=5"));
    ASSERT_OK(client.DoConfig("SSLEnabledProtocols=16320"));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_OK(client.Get("https://127.0.0.1:" + std::to_string(port) + "/"))
        << client.last_error_text().view();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(client.status_code(), 200);
    EXPECT_NE(client.transferred_data().view().find("</HTML>"), std::string_view::npos);
  }
}

// RFC 8446 4.6.3 bounds no KeyUpdates, but each costs a key derivation and carries nothing: a peer
// that sends them on and on is ended, and the request says why. openssl s_server sends one for
// each "k" on its standard input (unless -quiet), once our request is in.
TEST(TlsKeyUpdate, SaysWhyAFloodOfKeyUpdatesEndsTheRequest) {
  if (!test::HaveProgram("openssl")) {
    PEER_MISSING("openssl is needed");
  }
  test::Pki pki;
  pki.IssueCa("root");
  pki.Issue("server", {.key = test::KeyKind::kP256,
                       .issuer = "root",
                       .extensions = "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"});
  // Over HTTP/1.1, and over HTTP/2, which openssl offers by ALPN without speaking it.
  for (const char* version : {"1.1", "2.0"}) {
    SCOPED_TRACE(version);
    test::PeerProcess server;
    const int port = test::FreePort();
    std::string why;
    ASSERT_TRUE(server.StartOnPort(
        {"sh", "-c",
         test::FedOnceSeen("openssl s_server -tls1_3 -alpn h2 -accept " + std::to_string(port) +
                               " -cert server.pem -key server.key",
                           // The request line of HTTP/1.1, or the preface of HTTP/2.
                           "HTTP/", "for i in $(seq 40); do echo k; sleep 0.05; done; sleep 10")},
        pki.path(), port, why))
        << why;
    auto connection = std::make_unique<SocketConnection>();
    connection->tls_settings().server_ca_certs = pki.Path("root.pem");
    HttpClient client(std::move(connection));
    ASSERT_OK(client.DoConfig("Timeout=8"));
    ASSERT_OK(client.DoConfig("SSLEnabledProtocols=16320"));
    ASSERT_OK(client.DoConfig(std::string("HTTPVersion=") + version));
    EXPECT_EQ(client.Get("https://127.0.0.1:" + std::to_string(port) + "/"), Status(276));
    EXPECT_EQ(client.last_error_text(), "The peer sent too many records that carry nothing.");
  }
}

// A handshake that the client refuses reaches the host with the TLS layer's code and the
// refusal in words, and leaves nothing of the request before it to be read as its answer. The
// server, of tlslite-ng, serves one page, then answers the next hello with TLS 1.2 and the
// downgrade sentinel of RFC 8446 section 4.1.3 in its random.
class TlsRefusal : public testing::Test {
 protected:
  void SetUp() override {
    judges_ = std::getenv("VELLUMARK_JUDGES") ? std::getenv("VELLUMARK_JUDGES") : "";
    if (judges_.empty()) PEER_MISSING("VELLUMARK_JUDGES names no folder of tlslite-ng");
    pki_.IssueCa("root");
    pki_.Issue("server",
               {.key = test::KeyKind::kRsa,
                .issuer = "root",
                .extensions = "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"});
  }
  void StartServer(test::PeerProcess& server) {
    std::string why;
    ASSERT_TRUE(server.StartPrintingPort(
        {"env", "PYTHONPATH=" + judges_ + "/tlslite-ng", "/usr/bin/python3",
         std::string(VELLUMARK_SOURCE_DIR) + "/tests/tls/handshake/resuming_tls12_server.py",
         "server.pem", "server.key", "sentinel", "report.txt"},
        pki_.path(), why))
        << why;
    url_ = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
  }
  std::unique_ptr<SocketConnection> Connection() const {
    auto connection = std::make_unique<SocketConnection>();
    connection->tls_settings().server_ca_certs = pki_.Path("root.pem");
    return connection;
  }
  static void ExpectRefusalInWords(std::string_view text) {
    EXPECT_NE(text.find("downgrade sentinel"), std::string_view::npos) << text;
    EXPECT_NE(text.find("Sent fatal alert: ILLEGAL_PARAMETER."), std::string_view::npos) << text;
  }

  std::string judges_;
  test::Pki pki_;
  std::string url_;
};

TEST_F(TlsRefusal, ReachesTheHttpClientInWordsWithNoEarlierResponseLeft) {
  test::PeerProcess server;
  StartServer(server);
  HttpClient client(Connection());
  ASSERT_OK(client.DoConfig("SSLEnabledProtocols=16320"));
  ASSERT_OK(client.Get(url_)) << client.last_error_text().view();
  EXPECT_EQ(client.status_code(), 200);
  EXPECT_EQ(client.transferred_data(), "connection");

  EXPECT_EQ(client.Get(url_), error::kTlsProtocol);
  ExpectRefusalInWords(client.last_error_text().view());
  EXPECT_EQ(client.status_code(), 0);
  EXPECT_TRUE(client.status_line().empty());
  EXPECT_TRUE(client.transferred_data().empty());
  EXPECT_TRUE(client.transferred_headers().empty());
}

TEST_F(TlsRefusal, ReachesADownloadOfTheValidationServicesInWords) {
  test::PeerProcess server;
  StartServer(server);
  PkiHttpClient downloader(Connection(), nullptr);
  // One attempt each: the server serves two connections.
  downloader.Configure({.retry_count = 0});
  ASSERT_OK(downloader.client().DoConfig("SSLEnabledProtocols=16320"));
  ByteString response;
  ByteString error_text;
  ASSERT_OK(downloader.Request({.url = url_}, response, error_text)) << error_text.view();
  EXPECT_EQ(response, "connection");
  EXPECT_EQ(downloader.Request({.url = url_}, response, error_text), error::kHttpRequestFailed);
  EXPECT_TRUE(error_text.view().starts_with("Failed to download from \"" + url_ +
                                            "\". Error code: 276. Error message: "))
      << error_text.view();
  ExpectRefusalInWords(error_text.view());
}

}  // namespace
}  // namespace vellumark
