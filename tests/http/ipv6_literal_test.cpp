/*
 * Starts openssl servers on the IPv6 loopback and sends HTTPS requests to them by bracketed
 * address, checking certificate matching and the proxy exceptions list. The fixture issues two
 * server certificates under one root, serves either of them on request, and builds clients that
 * trust that root. The first test asks both servers with and without a proxy between, then reads
 * the proxy's log. The second sets a dead proxy and tells from success or failure whether an
 * exception matched. A new client per request keeps settings and connections from carrying over.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/string_util.h"
#include "http/http_client.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/peer_process.h"
#include "support/pki.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

// IPv6 literals as URLs write them, https://[::1]:P/, against servers on ::1: openssl s_server
// with a certificate whose iPAddress is ::1 (16 octets, RFC 5280 4.2.1.6), directly and through
// squid's CONNECT, which takes the authority in brackets alone (RFC 9110 9.3.6, RFC 3986 3.2.2).
class Ipv6Literals : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("openssl")) PEER_MISSING("openssl is needed");
    pki_.IssueCa("root");
    pki_.Issue("v6", {.key = test::KeyKind::kP256,
                      .issuer = "root",
                      .extensions = "subjectAltName=IP:::1\nextendedKeyUsage=serverAuth\n"});
    // Same root, key kind and usage as "v6": only the address differs, so a refusal of this one
    // comes from the name check and not from the chain.
    pki_.Issue("v4", {.key = test::KeyKind::kP256,
                      .issuer = "root",
                      .extensions = "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"});
  }

  /// openssl s_server on [::1] with the certificate `name`; false with `why`.
  bool StartServer(test::PeerProcess& server, const std::string& name, std::string& why) {
    const int port = test::FreePort();
    // With -www, s_server answers a GET with a status page, so the client receives a whole HTTP
    // response. It prints ACCEPT once it listens, and that is the text awaited here.
    return server.StartAwaiting(
        {"openssl", "s_server", "-6", "-accept", "[::1]:" + std::to_string(port), "-cert",
         pki_.Path(name + ".pem"), "-key", pki_.Path(name + ".key"), "-www"},
        pki_.path(), port, "ACCEPT", why);
  }

  std::unique_ptr<HttpClient> Client() {
    auto connection = std::make_unique<SocketConnection>();
    // The root is set while this pointer still owns the connection; the move below leaves it null.
    connection->tls_settings().server_ca_certs = pki_.Path("root.pem");
    auto client = std::make_unique<HttpClient>(std::move(connection));
    EXPECT_OK(client->DoConfig("Timeout=10"));
    return client;
  }

  test::Pki pki_;
};

TEST_F(Ipv6Literals, VerifiesTheAddressDirectlyAndThroughSquid) {
  test::PeerProcess right;
  test::PeerProcess wrong;
  std::string why;
  ASSERT_TRUE(StartServer(right, "v6", why)) << why;
  ASSERT_TRUE(StartServer(wrong, "v4", why)) << why;
  const int squid_port = test::FreePort();
  pki_.Write("squid.conf", "http_port 127.0.0.1:" + std::to_string(squid_port) + "\npid_filename " +
                               pki_.Path("squid.pid") +
                               "\ncache deny all\naccess_log stdio:" + pki_.Path("access.log") +
                               "\nshutdown_lifetime 0 seconds\ncache_store_log none\ncache_log " +
                               pki_.Path("cache.log") + "\nhttp_access allow all\n");
  // The log must exist and belong to the user proxy before squid starts, and that user must be
  // able to enter the directory.
  pki_.Run("chmod 755 . && touch access.log && chown proxy access.log");
  test::PeerProcess squid;
  if (!test::StartSquid(squid, pki_.path(), pki_.Path("squid.conf"), squid_port, why,
                        pki_.Path("cache.log"))) {
    PEER_MISSING(why);
  }
  for (const bool tunnel : {false, true}) {
    SCOPED_TRACE(tunnel ? "through squid" : "directly");
    const auto get = [&](const test::PeerProcess& server) {
      auto client = Client();
      if (tunnel) client->set_firewall({.type = 1, .host = "127.0.0.1", .port = squid_port});
      const Status status = client->Get("https://[::1]:" + std::to_string(server.port()) + "/");
      // The text is copied into a string because the client that holds it ends with this lambda.
      return std::make_pair(status, std::string(client->last_error_text().view()));
    };
    const auto [reached, text] = get(right);
    EXPECT_OK(reached) << text;
    // The twin: a certificate for 127.0.0.1 alone does not name ::1.
    const auto [refused, refused_text] = get(wrong);
    EXPECT_FALSE(refused.ok());
    // The text tells a certificate refusal from a connection that merely failed.
    EXPECT_NE(refused_text.find("certificate"), std::string::npos) << refused_text;
  }
  squid.Stop();
  // Shows that the tunnelled round did pass through squid, and in which form: for port 4433 the
  // log must hold "CONNECT [::1]:4433".
  EXPECT_NE(pki_.Read("access.log").find("CONNECT [::1]:" + std::to_string(right.port())),
            std::string::npos)
      << pki_.Read("access.log");
}

TEST_F(Ipv6Literals, GoesDirectToAnExceptionWrittenInBrackets) {
  test::PeerProcess server;
  std::string why;
  ASSERT_TRUE(StartServer(server, "v6", why)) << why;
  const std::string port = std::to_string(server.port());
  // With the server on port 4433, "[::1]:4433" matches and "[::1]:1" names another port.
  // "[0:0::1]" spells the same address differently, so comparing text would not do. "[::1]4433"
  // lacks the colon and must match nothing.
  const struct {
    std::string exceptions;
    bool direct;
  } kCases[] = {
      {"[::1]", true},    {"[::1]:" + port, true}, {"::1", true},           {"[0:0::1]", true},
      {"[::1]:1", false}, {"[::2]", false},        {"[::1]" + port, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.exceptions);
    auto client = Client();
    // Nothing listens on the proxy's port: only a request that goes direct succeeds.
    client->SetProxy("127.0.0.1", 9);
    // The entry under test comes second, so the match must look past example.org.
    ASSERT_OK(client->DoConfig("ProxyExceptionsList=example.org;" + c.exceptions));
    const Status status = client->Get("https://[::1]:" + port + "/");
    EXPECT_EQ(status.ok(), c.direct) << client->last_error_text().view();
  }
}

}  // namespace
}  // namespace vellumark
